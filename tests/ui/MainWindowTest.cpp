// The main window on screen, each test with a fresh program: its controls and layout,
// the keys and the close box, the about box, and, connected to the simulator, the
// status lists filling and updating, the state text through connect and "Выход", the
// buttons following the selection, and the sorting by header click.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "DesktopFixture.h"
#include "SimProcess.h"
#include "UiTestSupport.h"
#include "monitor/CMainDialog.h"
#include "params/CParameterBar.h"
#include "ui/AboutBox.h"
#include "ui/ConnectionDialogWidget.h"
#include "ui/DesktopProgram.h"
#include "ui/ListHeader.h"
#include "ui/MainWindow.h"
#include "ui/PhaseDialogWidget.h"

using kestrava::CMainDialog;
using kestrava::ConnectionDialogWidget;
using kestrava::DesktopProgram;
using kestrava::MainControl;
using kestrava::MainWindow;
using kestrava::StatusList;

namespace {

// A main window that also keeps every state text it was given and how it was ended.
class RecordingWindow : public MainWindow {
 public:
  explicit RecordingWindow(CMainDialog& logic) : MainWindow(logic) {}

  void SetControlText(MainControl control, const std::string& text) override {
    if (control == MainControl::StatusText) stateTexts << QString::fromStdString(text);
    MainWindow::SetControlText(control, text);
  }
  void EndDialog(int result) override {
    endResults << result;
    MainWindow::EndDialog(result);
  }

  QStringList stateTexts;
  QList<int> endResults;
};

const QString kNotConnected = QStringLiteral("Состояние: Не подключен");
const QString kConnected = QStringLiteral("Состояние: Соединен");
const QString kClosing = QStringLiteral("Состояние: Разрыв соединения");

QStringList Column(QTreeWidget* list, int column) {
  QStringList texts;
  for (int row = 0; row < list->topLevelItemCount(); ++row) texts << list->topLevelItem(row)->text(column);
  return texts;
}

void ClickRow(QTreeWidget* list, int row) {
  QTreeWidgetItem* item = list->topLevelItem(row);
  QVERIFY(item != nullptr);
  list->scrollToItem(item);
  list->horizontalScrollBar()->setValue(0);
  // In the first column: the row's rectangle may be wider than the visible part.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->visualItemRect(item).center().y()));
}

// Scrolls the list to its last column, once its scroll range has followed the columns'
// widths (which the list lays out later).
void ScrollToTheRight(QTreeWidget* list) {
  QScrollBar* bar = list->horizontalScrollBar();
  QVERIFY(QTest::qWaitFor([&] { return bar->maximum() >= list->header()->length() - list->viewport()->width(); }, 5000));
  bar->setValue(bar->maximum());
}

void ClickHeader(QTreeWidget* list, int column) {
  QHeaderView* header = list->header();
  list->horizontalScrollBar()->setValue(column == 0 ? 0 : list->horizontalScrollBar()->maximum());
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

}  // namespace

class MainWindowTest : public QObject, public DesktopFixture {
  Q_OBJECT

 public:
  MainWindowTest()
      : DesktopFixture([](CMainDialog& logic) -> std::unique_ptr<MainWindow> {
          return std::make_unique<RecordingWindow>(logic);
        }) {}

 private:
  // The main window, made a recording one by this test.
  RecordingWindow* window() const { return static_cast<RecordingWindow*>(DesktopFixture::window()); }
  QPushButton* Button(MainControl control) { return window()->button(control); }
  QTreeWidget* Modules() { return window()->list(StatusList::Modules); }
  QTreeWidget* Bypass() { return window()->list(StatusList::Bypass); }

 private slots:
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void startsUnconnected() {
    QCOMPARE(window()->windowTitle(), QStringLiteral("Kestrava"));
    QCOMPARE(StateText(), kNotConnected);
    QCOMPARE(Column(Modules(), 0), QStringList{QStringLiteral("Система")});
    QCOMPARE(Bypass()->topLevelItemCount(), 0);
    QCOMPARE(Modules()->headerItem()->text(0), QStringLiteral("Номер устройства (отсортирован)"));
    QCOMPARE(Modules()->headerItem()->text(22), QStringLiteral("Серийный номер"));
    QCOMPARE(Modules()->columnCount(), 23);
    QCOMPARE(Bypass()->columnCount(), 24);
    QVERIFY(!Button(MainControl::CalibrationButton)->isVisible());

    const struct {
      MainControl control;
      const char* text;
      bool enabled;
    } buttons[] = {
        {MainControl::RefreshButton, "Обновить лист", false},
        {MainControl::PasswordButton, "Пароль", false},
        {MainControl::ConnectButton, "Соединение", true},
        {MainControl::DisconnectButton, "Разъединить", false},
        {MainControl::LogButton, "Журнал", false},
        {MainControl::ModuleControlButton, "Упр. модулем", false},
        {MainControl::FirmwareUpdateButton, "Обновление...", false},
        {MainControl::SystemParametersButton, "Параметры системы", true},
        {MainControl::InverterParametersButton, "Параметры инвертора", true},
        {MainControl::BypassParametersButton, "Параметры обв. цепи", true},
        {MainControl::ExitButton, "Выход", true},
    };
    for (const auto& expected : buttons) {
      QPushButton* button = Button(expected.control);
      QCOMPARE(button->text(), QString::fromUtf8(expected.text));
      QVERIFY2(button->isVisible(), expected.text);
      QCOMPARE(button->isEnabled(), expected.enabled);
    }
  }

  // Every shown button says in its tooltip what it does; the headers of the indicator
  // columns explain "X", "F" and "_" and name their indicator, those of the flag columns
  // what their flag means, and the other headers repeat themselves whole.
  void buttonsAndFlagColumnsExplainThemselves() {
    for (QPushButton* button : window()->findChildren<QPushButton*>()) {
      if (button->isVisible()) QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->text()));
    }
    const struct {
      StatusList list;
      int column;
      const char* contains;  // besides the header itself
    } cases[] = {
        {StatusList::Modules, 14, "X — горит, F — мигает, _ — не горит"},
        {StatusList::Modules, 17, "Четыре индикатора"},
        {StatusList::Modules, 18, "X — горит, F — мигает, _ — не горит"},
        {StatusList::Modules, 19, "нажата кнопка включения"},
        {StatusList::Modules, 21, "синхронизирован"},
        {StatusList::Bypass, 14, "на панели обводной цепи"},
        {StatusList::Bypass, 21, "X — горит, F — мигает, _ — не горит"},
        {StatusList::Bypass, 22, "обводная цепь синхронизирована"},
        {StatusList::Modules, 4, ""},
    };
    for (const auto& c : cases) {
      const QTreeWidgetItem* header = window()->list(c.list)->headerItem();
      const QString tip = header->toolTip(c.column);
      QVERIFY2(tip.contains(header->text(c.column)), qPrintable(tip));
      QVERIFY2(tip.contains(QString::fromUtf8(c.contains)), qPrintable(tip));
      if (*c.contains == '\0') QCOMPARE(tip, header->text(c.column));
    }
  }

  void layoutFollowsTheSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("control");
    QTest::addColumn<QRect>("expected");
    const QSize large(800, 500), smallest(590, 270);
    QTest::newRow("800x500 module list") << large << int(MainControl::ModuleList) << QRect(6, 6, 788, 310);
    QTest::newRow("800x500 bypass list") << large << int(MainControl::BypassList) << QRect(6, 326, 788, 54);
    QTest::newRow("800x500 refresh") << large << int(MainControl::RefreshButton) << QRect(6, 390, 124, 22);
    QTest::newRow("800x500 disconnect") << large << int(MainControl::DisconnectButton) << QRect(6, 474, 124, 22);
    QTest::newRow("800x500 log") << large << int(MainControl::LogButton) << QRect(140, 418, 124, 22);
    QTest::newRow("800x500 state text") << large << int(MainControl::StatusText) << QRect(274, 390, 510, 22);
    QTest::newRow("800x500 bypass parameters") << large << int(MainControl::BypassParametersButton)
                                               << QRect(274, 474, 160, 22);
    QTest::newRow("800x500 exit") << large << int(MainControl::ExitButton) << QRect(670, 474, 124, 22);
    QTest::newRow("590x270 module list") << smallest << int(MainControl::ModuleList) << QRect(6, 6, 578, 80);
    QTest::newRow("590x270 bypass list") << smallest << int(MainControl::BypassList) << QRect(6, 96, 578, 54);
    QTest::newRow("590x270 state text") << smallest << int(MainControl::StatusText) << QRect(274, 160, 300, 22);
    QTest::newRow("590x270 exit") << smallest << int(MainControl::ExitButton) << QRect(460, 244, 124, 22);
  }

  // The layout as given at the default font, except that the bypass list is as high as
  // its headers need (ExtraBypassHeight), taken from the module list above it; the
  // window's minimum height grows by as much.
  int ExtraBypassHeight() { return program().Core().MainDialog().BypassListHeight() - 54; }

  void layoutFollowsTheSize() {
    QFETCH(QSize, size);
    QFETCH(int, control);
    QFETCH(QRect, expected);
    QCOMPARE(program().Core().MainDialog().LayoutScale(), 1.0);
    const int extra = ExtraBypassHeight();
    QVERIFY(extra >= 0);
    // The smallest window is higher by the extra; the controls under the module list
    // move down with its bottom.
    const int taller = size.height() == 270 ? extra : 0;
    size.rheight() += taller;
    if (control == int(MainControl::ModuleList)) {
      expected.setHeight(expected.height() + taller - extra);
    } else {
      expected.translate(0, taller);
      if (control == int(MainControl::BypassList)) expected.setTop(expected.top() - extra);
    }
    window()->resize(size);
    QTRY_COMPARE_WITH_TIMEOUT(window()->size(), size, 10000);
    QCOMPARE(window()->control(static_cast<MainControl>(control))->geometry(), expected);
  }

  void cannotBeMadeSmallerThanTheMinimum() {
    const int extra = ExtraBypassHeight();
    QCOMPARE(window()->minimumSize(), QSize(590, 270 + extra));
    window()->resize(300, 100);
    QCOMPARE(window()->size(), QSize(590, 270 + extra));
    QCOMPARE(window()->control(MainControl::ExitButton)->geometry(), QRect(460, 244 + extra, 124, 22));
    // The module list keeps the height it has at the given minimum size.
    QCOMPARE(window()->control(MainControl::ModuleList)->geometry(), QRect(6, 6, 578, 80));
    SaveScreenshot(window(), QStringLiteral("main-window-minimum-size"));
  }

  void enterAndEscapeDoNothing() {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(window(), key);
      Button(MainControl::ConnectButton)->setFocus();
      QTest::keyClick(window(), key);
    }
    QVERIFY(window()->isVisible());
    QVERIFY(window()->endResults.isEmpty());
    QCOMPARE(StateText(), kNotConnected);
  }

  void exitWithoutConnectionEndsAtOnce_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Выход") << false;
    QTest::newRow("close box") << true;
  }

  void exitWithoutConnectionEndsAtOnce() {
    QFETCH(bool, closeBox);
    if (closeBox) {
      window()->close();
    } else {
      Button(MainControl::ExitButton)->click();
    }
    QCOMPARE(window()->endResults, QList<int>{0});
    QVERIFY(!window()->isVisible());
    QVERIFY(program().Core().MainDialog().Ended());
  }

  void aboutBoxFromF1AndTheContextMenu_data() {
    QTest::addColumn<bool>("contextMenu");
    QTest::newRow("F1") << false;
    QTest::newRow("context menu") << true;
  }

  void aboutBoxFromF1AndTheContextMenu() {
    QFETCH(bool, contextMenu);
    QStringList texts;
    QString title;
    WhenModalOpens<kestrava::AboutBox>([&](kestrava::AboutBox* box) {
      title = box->windowTitle();
      for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
      }
      for (QPushButton* button : box->findChildren<QPushButton*>()) texts << button->text();
      SaveScreenshot(box, QStringLiteral("about-box"));
      box->findChildren<QPushButton*>().front()->click();
    });
    CloseModalsAfter(30000);
    if (contextMenu) {
      bool menuSeen = false;
      WhenTrue([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
               [&] {
                 if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                   // The desktop program offers its trend window there too.
                   menuSeen = menu->actions().size() == 2 && menu->actions().front()->text() == "Тренды" &&
                              menu->actions().back()->text() == "О программе";
                   menu->setActiveAction(menu->actions().back());
                   QTest::keyClick(menu, Qt::Key_Return);
                 }
               });
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(300, 5), window()->mapToGlobal(QPoint(300, 5)));
      QApplication::sendEvent(Modules()->viewport(), &event);
      QVERIFY(menuSeen);
    } else {
      QTest::keyClick(window(), Qt::Key_F1);
    }
    QCOMPARE(title, QStringLiteral("Kestrava"));
    QCOMPARE(texts, (QStringList{"Kestrava версия 2.6", "Для систем бесперебойного питания ЮРМ", "2014 год", "Да"}));
  }

  // Cell changes come to the screen together, at most one repaint of the list per
  // refresh period however many replies arrive meanwhile, and texts that come back
  // unchanged cost none.
  void cellChangesAreDrawnTogether() {
    std::vector<std::vector<std::string>> rows(21, std::vector<std::string>(23));
    for (size_t row = 0; row < rows.size(); ++row) rows[row][0] = "row " + std::to_string(row);
    window()->SetRows(StatusList::Modules, rows);
    const auto settled = [&] {
      int paints = -1;
      while (paints != window()->ListPaintCount()) {
        paints = window()->ListPaintCount();
        QTest::qWait(3 * MainWindow::kCellRefreshMs);
      }
      return paints;
    };
    // One reply after the other, each in an event loop pass of its own, as they come.
    const auto changeAll = [&](const std::string& prefix, int pauseMs) {
      for (int row = 1; row < 21; ++row) {
        for (int column = 4; column <= 11; ++column) {
          window()->SetCell(StatusList::Modules, row, column, prefix + std::to_string(column));
        }
        if (pauseMs > 0) QTest::qWait(pauseMs);
      }
    };

    int before = settled();
    QElapsedTimer elapsed;
    elapsed.start();
    changeAll("1", 20);
    QTRY_COMPARE_WITH_TIMEOUT(Modules()->topLevelItem(20)->text(11), QStringLiteral("111"), 10000);
    const qint64 periods = elapsed.elapsed() / MainWindow::kCellRefreshMs;
    QCOMPARE(Modules()->topLevelItem(1)->text(4), QStringLiteral("14"));
    const int paints = settled() - before;
    QVERIFY2(paints >= 1 && paints <= periods + 2, qPrintable(QStringLiteral("%1 repaints in %2 periods").arg(paints).arg(periods)));

    before = settled();
    changeAll("1", 0);
    QCOMPARE(settled() - before, 0);

    // Only the last of several texts for one cell is drawn.
    before = settled();
    changeAll("2", 0);
    changeAll("3", 0);
    QTRY_COMPARE_WITH_TIMEOUT(Modules()->topLevelItem(20)->text(11), QStringLiteral("311"), 10000);
    QCOMPARE(settled() - before, 1);
  }

  // Connected, at the default font and at 1.5 times it: every header of both lists
  // shows whole within its three lines, the bypass list is as high as its headers and
  // row need, and every button and the state text show their texts whole.
  void everyTextShowsWhole_data() { AddFontFactorRows(); }

  void everyTextShowsWhole() {
    QFETCH(double, fontFactor);
    QVERIFY(StartAtFontScale(fontFactor));
    SimProcess sim({"--modules", "3", "--seed", "5"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    QVERIFY(WaitForLists(3));
    QVERIFY(QTest::qWaitFor([&] { return !Bypass()->topLevelItem(0)->text(5).isEmpty(); }, 30000));

    for (QTreeWidget* list : {Modules(), Bypass()}) {
      const auto* header = static_cast<const kestrava::ListHeader*>(list->header());
      QVERIFY(header->height() >= 3 * header->fontMetrics().lineSpacing());
      for (int column = 0; column < list->columnCount(); ++column) {
        const QString text = list->headerItem()->text(column);
        QVERIFY2(header->ShowsWhole(text, list->columnWidth(column)), qPrintable(text));
      }
    }
    const QRect bypass = Bypass()->geometry();
    QCOMPARE(bypass.height(), program().Core().MainDialog().BypassListHeight());
    // Header and row inside the list, above its scroll bar.
    QVERIFY(Bypass()->visualItemRect(Bypass()->topLevelItem(0)).bottom() < Bypass()->viewport()->height());
    QVERIFY(Modules()->geometry().bottom() < bypass.top());
    for (QPushButton* button : window()->findChildren<QPushButton*>()) {
      if (!button->isVisible()) continue;
      const QFontMetrics metrics = button->fontMetrics();
      QVERIFY2(metrics.horizontalAdvance(button->text()) + 8 <= button->width(), qPrintable(button->text()));
      QVERIFY2(metrics.height() <= button->height(), qPrintable(button->text()));
    }
    auto* state = qobject_cast<QLabel*>(window()->control(MainControl::StatusText));
    QVERIFY(state->fontMetrics().horizontalAdvance(state->text()) <= state->width());
    QVERIFY(state->fontMetrics().height() <= state->height());

    const QString name = fontFactor == 1.0 ? QStringLiteral("main-window-bypass-headers")
                                           : QStringLiteral("main-window-bypass-headers-font-150");
    SaveScreenshot(window(), name);
    for (QTreeWidget* list : {Modules(), Bypass()}) ScrollToTheRight(list);
    SaveScreenshot(window(), name + QStringLiteral("-right-columns"));
  }

  void rowsFillAndUpdateWhileConnected() {
    SimProcess sim({"--modules", "5", "--seed", "7"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    QVERIFY(WaitForLists(5));

    QCOMPARE(Column(Modules(), 0).first(), QStringLiteral("Система"));
    QCOMPARE(Column(Bypass(), 0), QStringList{QStringLiteral("Обводная цепь")});
    // Live values: some measurement of the system row changes as polls arrive.
    const QStringList first = QStringList{Column(Modules(), 4).first(), Column(Modules(), 6).first(),
                                          Column(Modules(), 10).first()};
    QVERIFY(QTest::qWaitFor(
        [&] {
          const QStringList now{Column(Modules(), 4).first(), Column(Modules(), 6).first(),
                                Column(Modules(), 10).first()};
          return now != first && !now.contains(QString());
        },
        30000));
    // Every module row gets its measurements too.
    QVERIFY(QTest::qWaitFor(
        [&] {
          const QStringList power = Column(Modules(), 4);
          return !power.mid(1).contains(QString());
        },
        30000));
    window()->resize(1200, 560);
    SaveScreenshot(window(), QStringLiteral("main-window-connected"));
    for (QTreeWidget* list : {Modules(), Bypass()}) ScrollToTheRight(list);
    SaveScreenshot(window(), QStringLiteral("main-window-connected-right-columns"));
  }

  void stateTextThroughConnectAndExit() {
    SimProcess sim({"--modules", "2"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    QVERIFY(Button(MainControl::DisconnectButton)->isEnabled());
    QVERIFY(Button(MainControl::RefreshButton)->isEnabled());
    QVERIFY(Button(MainControl::PasswordButton)->isEnabled());

    window()->stateTexts.clear();
    Button(MainControl::ExitButton)->click();
    QVERIFY(QTest::qWaitFor([&] { return !window()->endResults.isEmpty(); }, 20000));
    QCOMPARE(window()->endResults, QList<int>{0});
    QVERIFY(!window()->isVisible());
    // Closing shows first, then the closed link; the window ends only after that.
    const qsizetype closing = window()->stateTexts.indexOf(kClosing);
    QVERIFY2(closing >= 0, qPrintable(window()->stateTexts.join(" | ")));
    QCOMPARE(window()->stateTexts.last(), kNotConnected);
  }

  // Started to connect at once (--connect): the program connects with the connection
  // dialog's settings, the port it was given included, and polls as after the two
  // buttons; no dialog is left open.
  void connectsAtStartWithTheDialogsSettings() {
    SimProcess sim({"--modules", "2"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    CloseModalsAfter(30000);
    QVERIFY(Start([&](DesktopProgram& fresh) {
      fresh.SetDefaultPortName(sim.PortName().toStdString());
      fresh.ConnectAtStart();
    }));
    QVERIFY(QTest::qWaitFor([&] { return StateText() == kConnected; }, 20000));
    QVERIFY(WaitForLists(2));
    QCOMPARE(QString::fromStdString(program().Core().Settings().portName), sim.PortName());
    QCOMPARE(program().Core().Settings().timeoutMs, program().Core().Connection().Values().timeoutMs);
    QCOMPARE(program().Core().MainDialog().ConnectionPhase(), 2);
    QVERIFY(Button(MainControl::DisconnectButton)->isEnabled());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // A port that cannot be opened: the message with an exclamation icon, and the window
  // stays unconnected.
  void portThatCannotBeOpened() {
    QString text;
    int icon = -1;
    WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      icon = box->icon();
      SaveScreenshot(box, QStringLiteral("main-window-port-failure"));
      box->buttons().front()->click();
    });
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* dialog) {
      dialog->portEdit()->setText(QStringLiteral("/nonexistent/kestrava-port"));
      dialog->confirmButton()->click();
    });
    CloseModalsAfter(30000);
    Button(MainControl::ConnectButton)->click();
    // The message, and below it the port and the system's reason.
    QCOMPARE(text, QStringLiteral("Невозможно открыть последовательный порт\n"
                                  "cannot open /nonexistent/kestrava-port: No such file or directory"));
    QCOMPARE(icon, int(QMessageBox::Warning));
    QCOMPARE(window()->windowTitle(), QStringLiteral("Kestrava"));
    QCOMPARE(StateText(), kNotConnected);
    QCOMPARE(program().Core().MainDialog().ConnectionPhase(), 0);
    QVERIFY(!Button(MainControl::DisconnectButton)->isEnabled());
  }

  // "Соединение" while connected offers only the time-out ("Использовать") and changes
  // nothing else; the link stays up.
  void connectWhileConnectedChangesOnlyTheTimeout() {
    SimProcess sim({"--modules", "1"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    QString confirm;
    bool portEnabled = true;
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* dialog) {
      confirm = dialog->confirmButton()->text();
      portEnabled = dialog->portEdit()->isEnabled();
      dialog->timeoutEdit()->setText(QStringLiteral("2000"));
      dialog->confirmButton()->click();
    });
    CloseModalsAfter(30000);
    Button(MainControl::ConnectButton)->click();
    QCOMPARE(confirm, QStringLiteral("Использовать"));
    QVERIFY(!portEnabled);
    QCOMPARE(program().Core().Settings().timeoutMs, 2000);
    QCOMPARE(QString::fromStdString(program().Core().Settings().portName), sim.PortName());
    QCOMPARE(StateText(), kConnected);
    QCOMPARE(program().Core().MainDialog().ConnectionPhase(), 2);
  }

  // "Разъединить" closes the link and leaves the window open for the next connection.
  // While connected the title names the port.
  void disconnectKeepsTheWindow() {
    SimProcess sim({"--modules", "1"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QCOMPARE(window()->windowTitle(), QStringLiteral("Kestrava"));
    QVERIFY(ConnectTo(sim.PortName()));
    QCOMPARE(window()->windowTitle(), QStringLiteral("Kestrava — ") + sim.PortName());
    Button(MainControl::DisconnectButton)->click();
    QVERIFY(QTest::qWaitFor([&] { return program().Core().MainDialog().ConnectionPhase() == 0; }, 20000));
    QCOMPARE(StateText(), kNotConnected);
    QCOMPARE(window()->windowTitle(), QStringLiteral("Kestrava"));
    QVERIFY(!Button(MainControl::DisconnectButton)->isEnabled());
    QVERIFY(Button(MainControl::ConnectButton)->isEnabled());
    QVERIFY(window()->isVisible());
    QVERIFY(window()->endResults.isEmpty());
  }

  // The close box while connected behaves like "Выход": the window stays until the link
  // is closed.
  void closeBoxWhileConnectedWaitsForTheLink() {
    SimProcess sim({"--modules", "1"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    window()->close();
    QVERIFY(window()->endResults.isEmpty() || StateText() == kNotConnected);
    QVERIFY(QTest::qWaitFor([&] { return !window()->endResults.isEmpty(); }, 20000));
    QCOMPARE(StateText(), kNotConnected);
  }

  // "Выход" or "Разъединить" while the parameter windows still read, from a system whose
  // modules leave parameter reads unanswered: every window ends its read without a
  // message box, whether the read was the windows' own at link-up or asked for at
  // start, and "Выход" ends the program as soon as the link is closed.
  void closingWhileTheParameterWindowsReadIsSilent_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("readAtStart");
    QTest::newRow("Выход, read asked for at start") << int(MainControl::ExitButton) << true;
    QTest::newRow("Разъединить, the windows' own read") << int(MainControl::DisconnectButton) << false;
  }

  void closingWhileTheParameterWindowsReadIsSilent() {
    QFETCH(int, button);
    QFETCH(bool, readAtStart);
    SimProcess sim({"--modules", "2", "--unanswered", "0x3C,0x3D"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    // Every message box is noted and dismissed at once, so that one fails the test
    // instead of holding it up.
    QStringList boxes;
    auto* dismiss = new QTimer(&PendingAnswers());
    connect(dismiss, &QTimer::timeout, [&boxes] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
        box->close();
      }
    });
    dismiss->start(10);
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* dialog) {
      dialog->portEdit()->setText(sim.PortName());
      dialog->timeoutEdit()->setText(QStringLiteral("1000"));  // every unanswered read waits this long
      dialog->checkBox(ConnectionDialogWidget::CheckBox::ReadParametersAtStart)->setChecked(readAtStart);
      dialog->confirmButton()->click();
    });
    CloseModalsAfter(30000);
    Button(MainControl::ConnectButton)->click();
    const kestrava::BarState reading = readAtStart ? kestrava::BarState::UserRead : kestrava::BarState::SilentRead;
    kestrava::SupervisorCore& core = program().Core();
    const auto allIn = [&](kestrava::BarState state) {
      return core.InverterBar().State() == state && core.BypassBar().State() == state &&
             core.SystemBar().State() == state;
    };
    QVERIFY(QTest::qWaitFor([&] { return allIn(reading); }, 30000));

    Button(static_cast<MainControl>(button))->click();
    QVERIFY(QTest::qWaitFor([&] { return core.MainDialog().ConnectionPhase() == 0; }, 20000));
    QCOMPARE(boxes, QStringList());
    QVERIFY(allIn(kestrava::BarState::NoLink));
    QCOMPARE(StateText(), kNotConnected);
    QCOMPARE(window()->endResults, button == int(MainControl::ExitButton) ? QList<int>{0} : QList<int>());
  }

  void buttonsFollowTheSelection() {
    SimProcess sim({"--modules", "3"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    QVERIFY(WaitForLists(3));

    // Nothing selected.
    QVERIFY(!Button(MainControl::LogButton)->isEnabled());
    QVERIFY(!Button(MainControl::ModuleControlButton)->isEnabled());
    QVERIFY(!Button(MainControl::FirmwareUpdateButton)->isEnabled());

    // The system row: log and module control, but no update.
    ClickRow(Modules(), 0);
    QCOMPARE(program().Core().MainDialog().SelectedUnit(), 25);
    QVERIFY(Button(MainControl::LogButton)->isEnabled());
    QVERIFY(Button(MainControl::ModuleControlButton)->isEnabled());
    QVERIFY(!Button(MainControl::FirmwareUpdateButton)->isEnabled());

    // A module row: the update too.
    ClickRow(Modules(), 1);
    QCOMPARE(program().Core().MainDialog().SelectedUnit(), 1);
    QVERIFY(Button(MainControl::FirmwareUpdateButton)->isEnabled());

    // The bypass row takes the selection from the module list.
    ClickRow(Bypass(), 0);
    QCOMPARE(program().Core().MainDialog().SelectedUnit(), 21);
    QVERIFY(Modules()->selectedItems().isEmpty());
    QCOMPARE(Bypass()->selectedItems().size(), 1);
    QVERIFY(Button(MainControl::FirmwareUpdateButton)->isEnabled());
    QVERIFY(Button(MainControl::ModuleControlButton)->isEnabled());

    // And a module row takes it back.
    ClickRow(Modules(), 2);
    QVERIFY(Bypass()->selectedItems().isEmpty());
    QCOMPARE(program().Core().MainDialog().SelectedUnit(), 2);
  }

  // The main window runs modally until "Выход" ends it.
  void runEndsWithExit() {
    // The first timer tick comes from inside the main window's own loop.
    WhenTrue([] { return true; }, [&] { Button(MainControl::ExitButton)->click(); });
    CloseModalsAfter(30000);
    QCOMPARE(program().RunMainWindow(), 0);
    QCOMPARE(window()->endResults, QList<int>{0});
  }

  // A three-phase system offers the phase dialog, from inside the poll, when its
  // controller first identifies itself; the chosen phase shows in the controller's row.
  void threePhaseSystemOffersThePhaseDialog() {
    SimProcess sim({"--three-phase", "--modules", "2"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    bool applyDisabledAtFirst = false;
    WhenModalOpens<kestrava::PhaseDialogWidget>([&](kestrava::PhaseDialogWidget* dialog) {
      applyDisabledAtFirst = !dialog->applyButton()->isEnabled();
      dialog->phaseButton(1)->click();
      dialog->applyButton()->click();
    });
    QVERIFY(ConnectTo(sim.PortName()));
    const QString controller = QStringLiteral("Трехфазная система");
    QVERIFY(QTest::qWaitFor(
        [&] {
          const qsizetype row = Column(Modules(), 0).indexOf(controller);
          return row >= 0 && Modules()->topLevelItem(static_cast<int>(row))->text(1) == "Выбрана фаза L1";
        },
        30000));
    QVERIFY(applyDisabledAtFirst);
    QCOMPARE(program().Core().Engine().SelectedPhase(), uint8_t{1});
  }

  void headerClickSortsTheModuleList() {
    SimProcess sim({"--modules", "6", "--seed", "3"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    QVERIFY(WaitForLists(6));
    const QStringList byNumber = Column(Modules(), 0);

    ClickHeader(Modules(), 22);
    QCOMPARE(Modules()->headerItem()->text(22), QStringLiteral("Серийный номер (отсортирован)"));
    QCOMPARE(Modules()->headerItem()->text(0), QStringLiteral("Номер устройства"));
    const QStringList serials = Column(Modules(), 22);
    QCOMPARE(Column(Modules(), 0).first(), QStringLiteral("Система"));
    for (qsizetype row = 2; row < serials.size(); ++row) {
      QVERIFY2(serials[row - 1].toLatin1() <= serials[row].toLatin1(), qPrintable(serials.join(" | ")));
    }

    ClickHeader(Modules(), 0);
    QCOMPARE(Modules()->headerItem()->text(0), QStringLiteral("Номер устройства (отсортирован)"));
    QCOMPARE(Modules()->headerItem()->text(22), QStringLiteral("Серийный номер"));
    QCOMPARE(Column(Modules(), 0), byNumber);
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
