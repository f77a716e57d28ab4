// The event log windows of the desktop program, against kestrava-sim as a process: opened
// with "Журнал" for the selected unit, several at once, their layout, buttons, status
// row and save dialog. Screenshots go to $KESTRAVA_SCREENSHOT_DIR.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "DesktopFixture.h"
#include "SimProcess.h"
#include "UiTestSupport.h"
#include "app/Cp1251.h"
#include "app/ModuleNames.h"
#include "eventlog/LogRowList.h"
#include "eventlog/CEventLogWindow.h"
#include "monitor/CMainDialog.h"
#include "ui/DesktopProgram.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"

using kestrava::CEventLogWindow;
using kestrava::LogButton;
using kestrava::LogWindow;

namespace {

// Drives the desktop program's event log windows as a user would, while a simulator process
// answers on the port. Each test starts with a new program from init, connects, opens logs from
// the main window's module list, and then checks both the LogWindow widget (title, buttons, rows)
// and the CEventLogWindow logic behind it, found by unit number. Reading runs in the event loop,
// so the content is checked only once the titles report tracing.
QString Cell(QTreeView* list, int row, int column) {
  return list->model()->index(row, column).data().toString();
}

}  // namespace

class LogWindowTest : public QObject, public DesktopFixture {
  Q_OBJECT

 private:
  CEventLogWindow* Logic(int unit) {
    return dynamic_cast<CEventLogWindow*>(program().Core().MainDialog().LogWindows().Find(unit));
  }

 private slots:
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void systemAndModuleWindowsReadSideBySide() {
    SimProcess sim({"--modules", "3", "--seed", "5", "--event-interval", "0", "--log-entries", "40"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    LogWindow* system = OpenLogOf(QStringLiteral("Система"));
    QVERIFY(system != nullptr);
    LogWindow* module = OpenLogOf(QStringLiteral("Модуль 2"));
    QVERIFY(module != nullptr);
    QVERIFY(system != module);
    QVERIFY(QTest::qWaitForWindowExposed(system));
    CEventLogWindow* systemLogic = Logic(25);
    QVERIFY(systemLogic != nullptr);
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (int unit : {1, 2, 3, 21})
            if (!systemLogic->Reader(unit)->hasBeenRead) return false;
          return Tracing(system) && Tracing(module) && systemLogic->List().StatusRowPresent();
        },
        60000));
    QCOMPARE(system->windowTitle(), QStringLiteral("Журнал - Удаленная система - Трассировка новых событий"));
    QCOMPARE(module->windowTitle(), QStringLiteral("Журнал - Модуль 2 - Трассировка новых событий"));
    QVERIFY(!system->button(LogButton::ReadAgain)->isEnabled());
    QVERIFY(system->button(LogButton::Stop)->isEnabled());
    QVERIFY(system->button(LogButton::Save)->isEnabled());

    // The rows as the logic has them, the status row last with the units traced.
    QTreeView* list = system->list();
    const int rows = list->model()->rowCount();
    QCOMPARE(rows, systemLogic->List().Rows().Count());
    QCOMPARE(Cell(list, rows - 1, 2), QStringLiteral("Обводная цепь, 1-3"));
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Абсолютное время"));
    bool merged = false;
    int chainRow = -1;
    for (int row = 0; row < rows - 1; ++row) {
      if (Cell(list, row, 2).contains(QLatin1Char('-')) || Cell(list, row, 2).contains(QLatin1Char(','))) merged = true;
      if (chainRow < 0 && Cell(list, row, 0).size() > 1 && Cell(list, row, 0).at(1) == QLatin1Char(' ') &&
          Cell(list, row, 0).at(0).isLetter())
        chainRow = row;
    }
    QVERIFY(merged);
    QVERIFY(chainRow >= 0);

    // The layout at 700 x 400 and the least size: the filter line and (system window) the
    // unit choice above the list, which starts below them.
    system->resize(700, 400);
    QTRY_COMPARE(list->geometry(), QRect(6, 34, 688, 329));
    QCOMPARE(system->filter()->geometry(), QRect(6, 6, 512, 22));
    QCOMPARE(system->unitChoice()->geometry(), QRect(524, 6, 170, 22));
    QCOMPARE(system->button(LogButton::ReadAgain)->geometry(), QRect(6, 373, 108, 22));
    QCOMPARE(system->button(LogButton::Stop)->geometry(), QRect(120, 373, 108, 22));
    QCOMPARE(system->button(LogButton::Save)->geometry(), QRect(408, 373, 170, 22));
    QCOMPARE(system->button(LogButton::Close)->geometry(), QRect(584, 373, 108, 22));
    QCOMPARE(system->minimumSize(), QSize(540, 120));
    QHeaderView* header = list->header();
    QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) + header->sectionSize(3),
             list->viewport()->width());

    system->resize(900, 520);
    QTest::qWait(100);
    list->scrollToBottom();
    QVERIFY(SaveScreenshot(system, QStringLiteral("log-system-merged-and-status-row")));
    list->scrollTo(list->model()->index(chainRow, 0), QAbstractItemView::PositionAtTop);
    QVERIFY(SaveScreenshot(system, QStringLiteral("log-system-chain-with-letters")));
    QVERIFY(SaveScreenshot(module, QStringLiteral("log-module")));

    // "Закрыть": the window goes and the main window has no log of the module any more.
    module->button(LogButton::Close)->click();
    QVERIFY(program().Core().MainDialog().LogWindows().Find(2) == nullptr);
    QTRY_VERIFY(window()->findChildren<LogWindow*>().size() == 1);
  }

  void stopReadAgainAndSave() {
    SimProcess sim({"--modules", "1", "--event-interval", "0", "--log-entries", "20"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    LogWindow* log = OpenLogOf(QStringLiteral("Модуль 1"));
    QVERIFY(log != nullptr);
    // Stopping only after tracing has begun means the stored log has been read, so the file saved
    // later has its entries.
    QVERIFY(QTest::qWaitFor([&] { return Tracing(log); }, 60000));
    log->button(LogButton::Stop)->click();
    QTRY_COMPARE(log->windowTitle(), QStringLiteral("Журнал - Модуль 1 - Остановлено"));
    QVERIFY(log->button(LogButton::ReadAgain)->isEnabled());
    QVERIFY(!log->button(LogButton::Stop)->isEnabled());
    QVERIFY(SaveScreenshot(log, QStringLiteral("log-module-stopped")));

    // The save dialog through the prompt: the file is written where it was asked.
    const QString path = QDir::temp().filePath(QStringLiteral("kestrava-log-window-test.txt"));
    // A file left by an earlier run would make the exists check pass without any saving.
    QFile::remove(path);
    QString title;
    // Registered before the click on Save, which returns only after the dialog has closed; the
    // title is filled in by then.
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
      title = dialog->windowTitle();
      // Typed into the file name field, as a user does, then the dialog's own accept.
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
      // QFileDialog makes accept protected, while QDialog has it public. The call is virtual, so
      // the file dialog's own accept still runs.
      static_cast<QDialog*>(dialog)->accept();
    });
    // Keeps a dialog that nobody answered from blocking the test for ever.
    CloseModalsAfter(30000);
    log->button(LogButton::Save)->click();
    QCOMPARE(title, QStringLiteral("Сохранить журнал в текстовый файл - Модуль 1"));
    QVERIFY(QFile::exists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file is in code page 1251, not UTF-8, so the expected text is converted and compared as
    // bytes. Only the start is checked; what follows the program's name is left open.
    QVERIFY(bytes.startsWith(QByteArray::fromStdString(kestrava::ToCp1251("Файл журнала создан Kestrava "))));
    QVERIFY(bytes.contains(QByteArray::fromStdString(kestrava::ToCp1251("\r\n\r\nМодуль 1 ID: "))));
    // Six lines of head, then one per event row; the status row is not written.
    QCOMPARE(bytes.count("\r\n"), 6 + Logic(1)->List().EventRowCount());
    // Closed first because Windows does not remove a file that is still open.
    file.close();
    QFile::remove(path);

    log->button(LogButton::ReadAgain)->click();
    // The title said stopped before the click, so the tracing suffix can only come from the new
    // reading.
    QVERIFY(QTest::qWaitFor([&] { return Tracing(log); }, 60000));
    QVERIFY(log->list()->model()->rowCount() >= 20);
  }

  // The filter line and the unit choice hide rows of the view and nothing else: the
  // list, its texts and the text file stay whole, and a new event that does not match
  // stays hidden while one that does shows.
  void filterHidesRowsAndKeepsTheList() {
    SimProcess sim({"--modules", "3", "--seed", "5", "--event-interval", "0", "--log-entries", "40"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    LogWindow* system = OpenLogOf(QStringLiteral("Система"));
    QVERIFY(system != nullptr);
    CEventLogWindow* logic = Logic(25);
    QVERIFY(logic != nullptr);
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (int unit : {1, 2, 3, 21})
            if (!logic->Reader(unit)->hasBeenRead) return false;
          return Tracing(system);
        },
        60000));
    QTreeView* list = system->list();
    const kestrava::LogRowList& rows = logic->List().Rows();
    const auto body = [](const std::string& file) { return file.substr(file.find("\r\n")); };  // after the creation time
    const std::string fileBefore = body(logic->ExportText());
    const auto shown = [&] {
      std::vector<int> out;
      for (int row = 0; row < list->model()->rowCount(); ++row)
        if (!list->isRowHidden(row, QModelIndex())) out.push_back(row);
      return out;
    };
    const auto unitRows = [&](int unit) {
      std::vector<int> out;
      for (int row = 0; row < rows.Count(); ++row)
        if (rows.Item(row) == nullptr || (rows.Item(row)->moduleMask & (1u << unit)) != 0) out.push_back(row);
      return out;
    };
    const int count = rows.Count();
    QVERIFY(count > 40);

    // Typed text: only rows whose event holds it, in any case; the status row stays.
    system->filter()->setText(QStringLiteral("РУЧНОЕ"));  // typed; key clicks carry only ASCII
    std::vector<int> visible = shown();
    QVERIFY(!visible.empty());
    QVERIFY(static_cast<int>(visible.size()) < count);
    for (int row : visible) {
      if (rows.Item(row) == nullptr) continue;
      QVERIFY2(Cell(list, row, 3).contains(QStringLiteral("ручное"), Qt::CaseInsensitive), qPrintable(Cell(list, row, 3)));
    }
    QVERIFY(!list->isRowHidden(count - 1, QModelIndex()) || !logic->List().StatusRowPresent());
    QVERIFY(SaveScreenshot(system, QStringLiteral("log-system-filtered")));

    // The unit choice offers "every unit" and then the units the list has events of, in order.
    QStringList offered;
    for (int index = 0; index < system->unitChoice()->count(); ++index) offered << system->unitChoice()->itemText(index);
    QCOMPARE(offered, QStringList({QStringLiteral("Все устройства"), QStringLiteral("Модуль 1"), QStringLiteral("Модуль 2"),
                                   QStringLiteral("Модуль 3"), QString::fromStdString(kestrava::ModuleName(21, kestrava::kNameFull))}));

    // The unit choice on its own: exactly the rows module 2 reported (alone or with others).
    system->filter()->clear();
    system->unitChoice()->setCurrentIndex(system->unitChoice()->findText(QStringLiteral("Модуль 2")));
    QCOMPARE(shown(), unitRows(2));

    // A new event of module 1 is hidden, one of module 2 shows.
    const int before = rows.Count();
    QVERIFY(sim.Command(QStringLiteral("event 1 0x8A")));
    QVERIFY(QTest::qWaitFor([&] { return rows.Count() > before; }, 30000));
    QCOMPARE(shown(), unitRows(2));
    QVERIFY(sim.Command(QStringLiteral("event 2 0x8B")));
    QVERIFY(QTest::qWaitFor([&] { return rows.Count() > before + 1; }, 30000));
    QCOMPARE(shown(), unitRows(2));

    // All units and no text: every row shows again; the list and its file never changed.
    system->unitChoice()->setCurrentIndex(0);
    QCOMPARE(static_cast<int>(shown().size()), rows.Count());
    QCOMPARE(list->model()->rowCount(), rows.Count());
    const std::string fileAfter = body(logic->ExportText());
    QVERIFY(fileAfter.size() > fileBefore.size());  // the two new events, nothing lost
    QCOMPARE(fileAfter.substr(0, fileAfter.find(kestrava::ToCp1251("Абсолютное время"))),
             fileBefore.substr(0, fileBefore.find(kestrava::ToCp1251("Абсолютное время"))));
  }
};

QTEST_MAIN(LogWindowTest)
#include "LogWindowTest.moc"
