// The trend window in the desktop program against kestrava-sim as a process: opened from
// the main window's menu and with Ctrl+T as one window, lines for the chosen modules that
// follow the cycles live, zoom and pan back, a gap where a module went silent, the choice
// kept in the settings, and its texts whole at the default font and at 1.5 times it.
//
// With KESTRAVA_TREND_FAULT_SECONDS set (e.g. 240), faultRunScreenshots also runs: a module
// heats up over that time and trips on overheating, and the window is shot at the default
// font and at 1.5 times it into $KESTRAVA_SCREENSHOT_DIR. It is left out otherwise, as
// it takes minutes.
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCategoryAxis>
#include <QLabel>
#include <QLayout>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <cmath>

#include "DesktopFixture.h"
#include "SimProcess.h"
#include "UiTestSupport.h"
#include "app/StringTable.h"
#include "trend/TrendHistory.h"
#include "ui/DesktopProgram.h"
#include "ui/MainWindow.h"
#include "ui/TrendChart.h"
#include "ui/TrendWindow.h"

using kestrava::TrendChart;
using kestrava::TrendQuantity;
using kestrava::TrendWindow;

namespace {

constexpr int64_t kMinute = 60 * 1000;

QStringList LineNames(const TrendChart* chart) {
  QStringList names;
  for (const QLineSeries* line : chart->Lines()) names << line->name();
  return names;
}

qint64 AxisMax(const TrendChart* chart) { return static_cast<qint64>(chart->TimeAxis()->max()); }
qint64 AxisSpan(const TrendChart* chart) {
  return static_cast<qint64>(chart->TimeAxis()->max()) - static_cast<qint64>(chart->TimeAxis()->min());
}

int ValuePoints(const QLineSeries* line) {
  int count = 0;
  for (const QPointF& point : line->points()) count += std::isnan(point.y()) ? 0 : 1;
  return count;
}

bool HasGap(const QLineSeries* line) {
  const QList<QPointF> points = line->points();
  return std::any_of(points.begin(), points.end(), [](const QPointF& point) { return std::isnan(point.y()); });
}

// Checks the entries of `list` whose text is in `names` and clears the others, as clicks
// on their check boxes do.
void CheckOnly(QListWidget* list, const QStringList& names) {
  for (int row = 0; row < list->count(); ++row) {
    QListWidgetItem* item = list->item(row);
    const Qt::CheckState wanted = names.contains(item->text()) ? Qt::Checked : Qt::Unchecked;
    if (item->checkState() != wanted) item->setCheckState(wanted);
  }
}

QStringList Checked(const QListWidget* list) {
  QStringList names;
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->checkState() == Qt::Checked) names << list->item(row)->text();
  }
  return names;
}

void TurnWheel(TrendChart* chart, int notches) {
  const QPointF at(chart->viewport()->width() / 2.0, chart->viewport()->height() / 2.0);
  QWheelEvent wheel(at, chart->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(chart->viewport(), &wheel);
}

// Every label, button and choice of `window` shows its text whole, as do the list entries
// beside their check boxes and the charts' titles.
void CheckTextsWhole(TrendWindow* window) {
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
             qPrintable(label->text()));
  }
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(), qPrintable(button->text()));
  }
  QComboBox* span = window->spanChoice();
  for (int index = 0; index < span->count(); ++index) {
    QVERIFY2(span->fontMetrics().horizontalAdvance(span->itemText(index)) + 16 <= span->width(),
             qPrintable(span->itemText(index)));
  }
  for (QListWidget* list : {window->unitList(), window->quantityList()}) {
    for (int row = 0; row < list->count(); ++row) {
      QListWidgetItem* item = list->item(row);
      const QRect rect = list->visualItemRect(item);
      // The check box and the mark come first; the text must end inside the viewport.
      const int needed = list->fontMetrics().horizontalAdvance(item->text()) + 20 +
                         (item->icon().isNull() ? 0 : list->iconSize().width());
      QVERIFY2(rect.left() + needed <= list->viewport()->width(), qPrintable(item->text()));
    }
  }
  for (TrendChart* chart : window->Charts()) {
    const QFontMetrics title(chart->chart()->titleFont());
    QVERIFY2(title.horizontalAdvance(chart->chart()->title()) < chart->width(), qPrintable(chart->chart()->title()));
    // The time labels have room side by side.
    const QFontMetrics labels(chart->TimeAxis()->labelsFont());
    int widest = 0;
    const QStringList texts = chart->TimeAxis()->categoriesLabels();
    for (const QString& text : texts) widest = std::max(widest, labels.horizontalAdvance(text));
    QVERIFY2(texts.size() * widest <= chart->PlotWidth(), qPrintable(chart->chart()->title()));
  }
}

}  // namespace

class TrendWindowTest : public QObject, public DesktopFixture {
  Q_OBJECT

 private:
  QTemporaryDir settingsDir;

  // Ctrl+T in the main window, as the user presses it there.
  TrendWindow* OpenWithKey() {
    window()->activateWindow();
    if (!QTest::qWaitForWindowActive(window())) return nullptr;
    QTest::keyClick(window(), Qt::Key_T, Qt::ControlModifier);
    TrendWindow* trends = program().Trends();
    if (trends == nullptr || !QTest::qWaitForWindowExposed(trends)) return nullptr;
    return trends;
  }

  // "Тренды" from the main window's context menu, the first item; `offered` gets the
  // menu's items.
  TrendWindow* OpenWithMenu(QStringList* offered = nullptr) {
    WhenTrue([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
             [offered] {
               auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
               if (menu == nullptr) return;
               for (QAction* action : menu->actions()) {
                 if (offered != nullptr) *offered << action->text();
               }
               QTest::keyClick(menu, Qt::Key_Down);
               QTest::keyClick(menu, Qt::Key_Return);
             });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), window()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(window(), &click);
    TrendWindow* trends = program().Trends();
    if (trends == nullptr || !QTest::qWaitForWindowExposed(trends)) return nullptr;
    return trends;
  }

  TrendChart* ChartOf(TrendWindow* trends, TrendQuantity quantity) {
    for (TrendChart* chart : trends->Charts()) {
      if (chart->Quantity() == quantity) return chart;
    }
    return nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(settingsDir.isValid());
    // The settings of the test, not of whoever runs it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  }

  void init() {
    QSettings(QString::fromStdString(kestrava::Text(kestrava::IDS_SETTINGS_KEY)),
              QString::fromStdString(kestrava::Text(kestrava::IDS_APP_TITLE)))
        .clear();
    QVERIFY(Start());
  }

  void cleanup() { Stop(); }

  // The menu item and the key open one window; closing hides it, and while it is hidden
  // or minimised no redraw timer runs.
  void opensFromTheMenuAndTheKeyAsOneWindow() {
    QVERIFY(program().Trends() == nullptr);
    QStringList offered;
    TrendWindow* trends = OpenWithMenu(&offered);
    QCOMPARE(offered, (QStringList{QStringLiteral("Тренды"), QStringLiteral("О программе")}));
    QVERIFY(trends != nullptr);
    QCOMPARE(trends, program().Trends());
    QCOMPARE(trends->windowTitle(), QStringLiteral("Тренды"));
    QVERIFY(trends->RedrawTimerRunning());

    trends->close();
    QVERIFY(!trends->isVisible());
    QVERIFY(!trends->RedrawTimerRunning());
    QCOMPARE(OpenWithKey(), trends);
    QVERIFY(trends->RedrawTimerRunning());
    trends->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(!trends->RedrawTimerRunning(), 5000);
    QCOMPARE(OpenWithMenu(), trends);  // restored
    QTRY_VERIFY_WITH_TIMEOUT(trends->RedrawTimerRunning(), 5000);
  }

  // Connected: one line per chosen module in every chart, growing with the cycles and
  // following them; the wheel shortens the span; a module gone silent leaves a gap while
  // the others go on; panned back the window stays until "Сейчас".
  void linesFollowZoomPanAndBreakWhereAModuleIsSilent() {
    SimProcess sim({"--modules", "3", "--seed", "11", "--no-drift"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    TrendWindow* trends = OpenWithKey();
    QVERIFY(trends != nullptr);
    const kestrava::TrendHistory& history = program().Core().Trends();
    QVERIFY(QTest::qWaitFor([&] { return trends->unitList()->count() >= 3; }, 30000));
    // Every unit at first.
    QCOMPARE(Checked(trends->unitList()).size(), trends->unitList()->count());
    const QStringList chosen{QStringLiteral("Модуль 1"), QStringLiteral("Модуль 2")};
    CheckOnly(trends->unitList(), chosen);
    QCOMPARE(trends->Charts().size(), size_t{4});
    for (TrendChart* chart : trends->Charts()) QCOMPARE(LineNames(chart), chosen);

    TrendChart* load = ChartOf(trends, TrendQuantity::Load);
    QVERIFY(load != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return ValuePoints(load->Line(1)) >= 3; }, 30000));
    const int points = ValuePoints(load->Line(1));
    const qint64 right = AxisMax(load);
    QVERIFY(QTest::qWaitFor([&] { return ValuePoints(load->Line(1)) > points && AxisMax(load) > right; }, 30000));
    QVERIFY(trends->TimeWindow().Following());
    // The right edge is the newest cycle (checked again until no cycle has come since the
    // last redraw).
    QTRY_COMPARE_WITH_TIMEOUT(AxisMax(load), static_cast<qint64>(history.TimeAt(history.Size() - 1)), 10000);
    QCOMPARE(AxisSpan(load), 30 * kMinute);

    // The wheel, one notch towards the user's closer look: 15 minutes, in every chart.
    TurnWheel(load, 1);
    QTRY_COMPARE_WITH_TIMEOUT(AxisSpan(load), 15 * kMinute, 5000);
    for (TrendChart* chart : trends->Charts()) QCOMPARE(AxisSpan(chart), 15 * kMinute);
    QCOMPARE(trends->spanChoice()->currentText(), QStringLiteral("15 мин"));

    // Module 2 goes silent: its line breaks, module 1's goes on.
    QVERIFY(sim.Command(QStringLiteral("silent 2")));
    QVERIFY(QTest::qWaitFor([&] { return HasGap(load->Line(2)); }, 60000));
    QVERIFY(!HasGap(load->Line(1)));
    QVERIFY(sim.Command(QStringLiteral("present 2")));

    // The shortest span, and a history longer than it, so that there is a past to pan to.
    TurnWheel(load, 3);
    QTRY_COMPARE_WITH_TIMEOUT(AxisSpan(load), kMinute, 5000);
    QVERIFY(QTest::qWaitFor(
        [&] { return history.Size() > 0 && history.TimeAt(history.Size() - 1) - history.TimeAt(0) > kMinute + 5000; },
        120000));
    QVERIFY(!trends->liveButton()->isEnabled());
    trends->panBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    QVERIFY(!trends->TimeWindow().Following());
    QVERIFY(trends->liveButton()->isEnabled());
    const qint64 pannedTo = trends->TimeWindow().EndMs();
    QVERIFY(pannedTo < static_cast<qint64>(history.TimeAt(history.Size() - 1)));
    QTRY_COMPARE_WITH_TIMEOUT(AxisMax(load), pannedTo, 5000);
    const size_t cycles = history.Size();
    QVERIFY(QTest::qWaitFor([&] { return history.Size() > cycles + 2; }, 30000));
    QTest::qWait(3 * TrendWindow::kRedrawMs);
    QCOMPARE(AxisMax(load), pannedTo);

    trends->liveButton()->click();
    QVERIFY(trends->TimeWindow().Following());
    QTRY_COMPARE_WITH_TIMEOUT(AxisMax(load), static_cast<qint64>(history.TimeAt(history.Size() - 1)), 10000);
    QVERIFY(!trends->liveButton()->isEnabled());
    SaveScreenshot(trends, QStringLiteral("trend-window-live"));

    // A drag to the right on a chart looks back as well, in every chart.
    const QPoint from(load->viewport()->width() / 3, load->viewport()->height() / 2);
    QTest::mousePress(load->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(load->viewport(), from + QPoint(80, 0));
    QTest::mouseRelease(load->viewport(), Qt::LeftButton, {}, from + QPoint(80, 0));
    QVERIFY(!trends->TimeWindow().Following());
    const qint64 draggedTo = trends->TimeWindow().EndMs();
    QVERIFY(draggedTo < static_cast<qint64>(history.TimeAt(history.Size() - 1)));
    for (TrendChart* chart : trends->Charts()) QTRY_COMPARE_WITH_TIMEOUT(AxisMax(chart), draggedTo, 5000);
    trends->liveButton()->click();
    QVERIFY(trends->TimeWindow().Following());

    // Closed, it draws nothing more while the cycles go on.
    trends->close();
    const int redraws = trends->RedrawCount();
    const size_t closedAt = history.Size();
    QVERIFY(QTest::qWaitFor([&] { return history.Size() > closedAt + 2; }, 30000));
    QCOMPARE(trends->RedrawCount(), redraws);
  }

  // The choice of units, quantities and span outlives closing the window and the program.
  void choiceIsKeptAcrossOpeningsAndRuns() {
    SimProcess sim({"--modules", "2", "--seed", "4"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    TrendWindow* trends = OpenWithKey();
    QVERIFY(trends != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return trends->unitList()->count() >= 2; }, 30000));
    const QStringList units{QStringLiteral("Модуль 2")};
    CheckOnly(trends->unitList(), units);
    const QStringList quantities = Checked(trends->quantityList()).mid(1);
    CheckOnly(trends->quantityList(), quantities);
    trends->spanChoice()->setCurrentIndex(0);
    QCOMPARE(trends->Charts().size(), static_cast<size_t>(quantities.size()));

    trends->close();
    QCOMPARE(OpenWithKey(), trends);
    QCOMPARE(Checked(trends->unitList()), units);
    QCOMPARE(Checked(trends->quantityList()), quantities);

    // A new run of the program, not connected: the chosen units are listed and checked.
    QVERIFY(Start());
    trends = OpenWithKey();
    QVERIFY(trends != nullptr);
    QCOMPARE(Checked(trends->unitList()), units);
    QCOMPARE(Checked(trends->quantityList()), quantities);
    QCOMPARE(trends->spanChoice()->currentIndex(), 0);
    QCOMPARE(trends->Charts().size(), static_cast<size_t>(quantities.size()));
  }

  // At the default font and at 1.5 times it, at the window's minimum size, every text
  // shows whole, with every quantity charted.
  void everyTextShowsWhole_data() { AddFontFactorRows(); }

  void everyTextShowsWhole() {
    QFETCH(double, fontFactor);
    QVERIFY(StartAtFontScale(fontFactor));
    SimProcess sim({"--modules", "4", "--seed", "9"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    TrendWindow* trends = OpenWithKey();
    QVERIFY(trends != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return trends->unitList()->count() >= 5; }, 30000));
    QStringList every;
    for (int row = 0; row < trends->quantityList()->count(); ++row) every << trends->quantityList()->item(row)->text();
    CheckOnly(trends->quantityList(), every);
    trends->resize(trends->minimumSize());
    QTRY_COMPARE_WITH_TIMEOUT(trends->size(), trends->minimumSize(), 5000);
    QTest::qWait(2 * TrendWindow::kRedrawMs);
    CheckTextsWhole(trends);
    SaveScreenshot(trends, fontFactor == 1.0 ? QStringLiteral("trend-window-smallest")
                                             : QStringLiteral("trend-window-smallest-font-150"));
  }

  // Minutes of a module heating up and tripping on overheating, shot at the default font
  // and at 1.5 times it; only with KESTRAVA_TREND_FAULT_SECONDS.
  void faultRunScreenshots() {
    const int seconds = qEnvironmentVariableIntValue("KESTRAVA_TREND_FAULT_SECONDS");
    if (seconds <= 0) QSKIP("set KESTRAVA_TREND_FAULT_SECONDS (e.g. 240) for the fault run and its screenshots");
    // No events of the units' own, so that the one fault is the story the charts tell.
    SimProcess sim({"--modules", "4", "--seed", "21", "--event-interval", "0"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    TrendWindow* trends = OpenWithKey();
    QVERIFY(trends != nullptr);
    trends->resize(1200, 900);
    QVERIFY(QTest::qWaitFor([&] { return trends->unitList()->count() >= 5; }, 30000));
    CheckOnly(trends->unitList(), {QStringLiteral("Модуль 1"), QStringLiteral("Модуль 2"), QStringLiteral("Модуль 3"),
                                   QStringLiteral("Модуль 4")});
    trends->spanChoice()->setCurrentIndex(1);  // 5 minutes
    // Module 3 heats up over two thirds of the run, a kelvin at a time, then trips on
    // overheating (fault 15) and the others take its load.
    const int heating = seconds * 2 / 3;
    const int fromK = 315;
    const int toK = 348;
    QElapsedTimer run;
    run.start();
    int lastK = 0;
    while (run.elapsed() < heating * 1000) {
      const int kelvin = fromK + static_cast<int>((toK - fromK) * run.elapsed() / (heating * 1000));
      if (kelvin != lastK) {
        QVERIFY(sim.Command(QStringLiteral("set 3 temp1 %1").arg(kelvin)));
        QVERIFY(sim.Command(QStringLiteral("set 3 temp2 %1").arg(kelvin + 3)));
        lastK = kelvin;
      }
      QTest::qWait(1000);
    }
    QVERIFY(sim.Command(QStringLiteral("fault 3 15 on")));
    QVERIFY(sim.Command(QStringLiteral("set 3 temp1 auto")));
    QVERIFY(sim.Command(QStringLiteral("set 3 temp2 auto")));
    QTest::qWait((seconds - heating) * 1000);
    SaveScreenshot(trends, QStringLiteral("trend-window-overheat-trip"));
    ScaleFont(1.5);
    QTest::qWait(3 * TrendWindow::kRedrawMs);
    trends->resize(std::max(trends->width(), trends->minimumWidth()), std::max(trends->height(), trends->minimumHeight()));
    QTest::qWait(3 * TrendWindow::kRedrawMs);
    CheckTextsWhole(trends);
    SaveScreenshot(trends, QStringLiteral("trend-window-overheat-trip-font-150"));
  }
};

QTEST_MAIN(TrendWindowTest)
#include "TrendWindowTest.moc"
