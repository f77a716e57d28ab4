// The desktop program when the port vanishes under it: kestrava-sim as a process is
// killed while the main window polls, a parameter window and the system's log window are
// open. The main window shows the port's failure with the system's reason, the open
// windows stand without the link, and "Соединение" to a new simulator brings the lists and
// the windows back. Screenshots go to $KESTRAVA_SCREENSHOT_DIR.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include "DesktopFixture.h"
#include "SimProcess.h"
#include "UiTestSupport.h"
#include "eventlog/CEventLogWindow.h"
#include "monitor/CMainDialog.h"
#include "params/CParameterBar.h"
#include "ui/DesktopProgram.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"
#include "ui/ParameterSheet.h"

using kestrava::CEventLogWindow;
using kestrava::CParameterBar;
using kestrava::LogButton;
using kestrava::LogWindow;
using kestrava::MainControl;

class PortVanishTest : public QObject, public DesktopFixture {
  Q_OBJECT

 private:
  // The message boxes seen so far: no window raises one for a lost link that was idle.
  static QStringList MessageBoxes() { return SeenModals().filter(QStringLiteral("QMessageBox")); }

 private slots:
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void theWindowsStandWithoutTheLinkAndComeBackWithANewSimulator() {
    const QStringList options = {"--modules", "2", "--seed", "4", "--event-interval", "0", "--log-entries", "20"};
    auto first = std::make_unique<SimProcess>(options);
    QVERIFY2(!first->PortName().isEmpty(), qPrintable(first->Output()));
    QVERIFY(ConnectTo(first->PortName()));
    QVERIFY(WaitForLists(2));
    kestrava::ParameterSheet* sheet = program().InverterSheet();
    CParameterBar& bar = program().Core().InverterBar();
    window()->button(MainControl::InverterParametersButton)->click();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QVERIFY(ReadWhole(bar));
    LogWindow* log = OpenLogOf(QStringLiteral("Система"));
    QVERIFY(log != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return Tracing(log); }, 60000));

    // The terminal goes with the simulator.
    first.reset();
    QVERIFY(QTest::qWaitFor([&] { return program().Core().MainDialog().ConnectionPhase() == 0; }, 60000));
    const QString failed = StateText();
    QVERIFY2(failed.startsWith(QStringLiteral("Состояние: Ошибка последовательного порта (")), qPrintable(failed));
    QVERIFY2(failed.endsWith(QStringLiteral(": Input/output error)")), qPrintable(failed));
    // The label may be too narrow for the reason: it shows the text's start up to an
    // ellipsis, and its tooltip holds the whole text.
    QCOMPARE(window()->control(MainControl::StatusText)->toolTip(), failed);
    const QString shown = qobject_cast<QLabel*>(window()->control(MainControl::StatusText))->text();
    QVERIFY2(shown.startsWith(QStringLiteral("Состояние: ")), qPrintable(shown));
    QVERIFY(SaveScreenshot(window(), QStringLiteral("main-window-port-vanished")));
    QVERIFY(window()->button(MainControl::ConnectButton)->isEnabled());
    QVERIFY(sheet->windowTitle().endsWith(QStringLiteral(" - Нет соединения")));
    const auto* logLogic = dynamic_cast<CEventLogWindow*>(program().Core().MainDialog().LogWindows().Find(25));
    QVERIFY(logLogic != nullptr);
    QCOMPARE(logLogic->State(), kestrava::LogWindowState::Stopped);
    QVERIFY(!Tracing(log));
    QVERIFY(!log->button(LogButton::ReadAgain)->isEnabled());  // not without a link
    QVERIFY2(MessageBoxes().isEmpty(), qPrintable(MessageBoxes().join(QStringLiteral("; "))));

    // "Соединение" to a new simulator: the lists fill again, the sheet reads at link-up
    // and the log is read again on request.
    SimProcess second(options);
    QVERIFY2(!second.PortName().isEmpty(), qPrintable(second.Output()));
    QVERIFY(ConnectTo(second.PortName()));
    QVERIFY(WaitForLists(2));
    QVERIFY(ReadWhole(bar));
    QVERIFY(!sheet->windowTitle().endsWith(QStringLiteral(" - Нет соединения")));
    QVERIFY(QTest::qWaitFor([&] { return log->button(LogButton::ReadAgain)->isEnabled(); }, 10000));
    log->button(LogButton::ReadAgain)->click();
    QVERIFY(QTest::qWaitFor([&] { return Tracing(log); }, 60000));
    QVERIFY(SaveScreenshot(window(), QStringLiteral("main-window-after-port-vanished")));
    QVERIFY2(MessageBoxes().isEmpty(), qPrintable(MessageBoxes().join(QStringLiteral("; "))));
  }
};

QTEST_MAIN(PortVanishTest)
#include "PortVanishTest.moc"
