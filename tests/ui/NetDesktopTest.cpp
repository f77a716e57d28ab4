// The desktop program reaching the simulator through the real ser2net over telnet with
// the Com Port Control option: "Соединение" with rfc2217://127.0.0.1:PORT fills the
// lists; ser2net stopping shows the lost connection as the port's failure; a server that
// is not there refuses the connection with the port failure's message; ser2net started
// again is reached again. Screenshots go to $KESTRAVA_SCREENSHOT_DIR.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "DesktopFixture.h"
#include "net/Ser2netProcess.h"
#include "SimProcess.h"
#include "UiTestSupport.h"
#include "monitor/CMainDialog.h"
#include "ui/ConnectionDialogWidget.h"
#include "ui/DesktopProgram.h"
#include "ui/MainWindow.h"

using kestrava::MainControl;
using kestrava::test::Ser2netProcess;

class NetDesktopTest : public QObject, public DesktopFixture {
  Q_OBJECT

 private:
  // "Соединение" with `port` that fails: the message box's text, or empty when none came.
  QString RefusedConnection(const QString& port) {
    WhenModalOpens<kestrava::ConnectionDialogWidget>([port](kestrava::ConnectionDialogWidget* dialog) {
      dialog->portEdit()->setText(port);
      dialog->confirmButton()->click();
    });
    QString text;
    WhenModalOpens<QMessageBox>([&text](QMessageBox* box) {
      text = box->text();
      box->close();
    });
    CloseModalsAfter(30000);
    window()->button(MainControl::ConnectButton)->click();
    return QTest::qWaitFor([&] { return !text.isEmpty(); }, 30000) ? text : QString();
  }

 private slots:
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void connectsOverRfc2217AndShowsTheLostConnection() {
    if (Ser2netProcess::Program().empty()) QSKIP("ser2net is not installed (apt-get install ser2net)");
    SimProcess sim({"--modules", "2", "--seed", "4", "--event-interval", "0", "--baud", "4800"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    Ser2netProcess server(Ser2netProcess::Form::Rfc2217, sim.PortName().toStdString(), 4800);
    const QString port = QString::fromStdString(server.PortName());
    QVERIFY(ConnectTo(port));
    QVERIFY(WaitForLists(2));
    QVERIFY(SaveScreenshot(window(), QStringLiteral("main-window-over-rfc2217")));

    server.Stop();
    QVERIFY(QTest::qWaitFor([&] { return program().Core().MainDialog().ConnectionPhase() == 0; }, 60000));
    const QString lost = StateText();
    const QString expected = QStringLiteral("Состояние: Ошибка последовательного порта (connection to 127.0.0.1:%1 lost: ")
                                 .arg(server.Port());
    QVERIFY2(lost.startsWith(expected), qPrintable(lost));
    QVERIFY(SaveScreenshot(window(), QStringLiteral("main-window-rfc2217-server-gone")));

    const QString refused = RefusedConnection(port);
    QVERIFY2(refused.startsWith(QStringLiteral("Невозможно открыть последовательный порт")), qPrintable(refused));
    QCOMPARE(program().Core().MainDialog().ConnectionPhase(), 0);

    QVERIFY(server.Start());
    QVERIFY(ConnectTo(port));
    QVERIFY(WaitForLists(2));
  }
};

QTEST_MAIN(NetDesktopTest)
#include "NetDesktopTest.moc"
