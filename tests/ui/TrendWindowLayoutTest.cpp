// The trend window's layout over a made-up history, on an offscreen screen of 1066 x 666
// pixels (a 1600 x 1000 screen at a scale of 1.5, as QT_FONT_DPI=144 gives it), at the
// default font and at 1.5 times it: its first size fits the screen, the
// plot areas of charts with labels of different widths start at one x, the time labels
// fall on round times for every span, and the units' pens stay apart, also as the common
// colour-vision deficiencies see their colours. No simulator: the history is filled
// with synthetic times.
#include <QApplication>
#include <QCategoryAxis>
#include <QDateTime>
#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QComboBox>
#include <array>
#include <cmath>
#include <set>

#include "UiTestSupport.h"
#include "trend/TrendHistory.h"
#include "ui/TrendChart.h"
#include "ui/TrendTimeWindow.h"
#include "ui/TrendWindow.h"

using kestrava::TrendChart;
using kestrava::TrendCycleValues;
using kestrava::TrendHistory;
using kestrava::TrendQuantity;
using kestrava::TrendWindow;

namespace {

constexpr int kScreenWidth = 1066;
constexpr int kScreenHeight = 666;
constexpr int64_t kSecond = 1000;
constexpr int64_t kHour = 3600 * kSecond;

// A day of cycles every 3.7 s (so that the newest lies at an odd time) of modules 1 .. 6
// and the bypass, with quantities of very different sizes.
void Fill(TrendHistory& history, int64_t endMs) {
  for (int64_t time = endMs - 24 * kHour; time <= endMs; time += 3700) {
    TrendCycleValues cycle{};
    for (auto& unit : cycle) unit.fill(kestrava::kTrendGap);
    const auto wave = static_cast<int>(time / 60000 % 20);
    for (int unit = 1; unit <= 6; ++unit) {
      cycle[unit][static_cast<size_t>(TrendQuantity::ActivePower)] = static_cast<uint16_t>(12000 + 100 * wave + unit);
      cycle[unit][static_cast<size_t>(TrendQuantity::Load)] = static_cast<uint16_t>(30 + wave + unit);
      cycle[unit][static_cast<size_t>(TrendQuantity::OutputFrequency)] = static_cast<uint16_t>(499 + wave % 3);
    }
    cycle[21][static_cast<size_t>(TrendQuantity::MainsVoltage)] = static_cast<uint16_t>(225 + wave);
    history.Append(time, cycle);
  }
}

void CheckOnlyQuantities(QListWidget* list, const QStringList& names) {
  for (int row = 0; row < list->count(); ++row) {
    QListWidgetItem* item = list->item(row);
    item->setCheckState(names.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
  }
}

// A colour as a viewer with a colour-vision deficiency sees it (the simulation matrices
// of Machado, Oliveira and Fernandes 2009 at full severity, in linear RGB), in CIE L*a*b*.
using Matrix = std::array<std::array<double, 3>, 3>;
const Matrix kNormal = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const Matrix kProtanopia = {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216},
                             {-0.003882, -0.048116, 1.051998}}};
const Matrix kDeuteranopia = {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413},
                               {-0.011820, 0.042940, 0.968881}}};
const Matrix kTritanopia = {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602},
                             {0.004733, 0.691367, 0.303900}}};

std::array<double, 3> SeenLab(const QColor& colour, const Matrix& vision) {
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const std::array<double, 3> rgb = {linear(colour.redF()), linear(colour.greenF()), linear(colour.blueF())};
  std::array<double, 3> seen{};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) seen[i] += vision[i][j] * rgb[j];
    seen[i] = std::clamp(seen[i], 0.0, 1.0);
  }
  const double x = (0.4124 * seen[0] + 0.3576 * seen[1] + 0.1805 * seen[2]) / 0.95047;
  const double y = 0.2126 * seen[0] + 0.7152 * seen[1] + 0.0722 * seen[2];
  const double z = (0.0193 * seen[0] + 0.1192 * seen[1] + 0.9505 * seen[2]) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace

class TrendWindowLayoutTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settingsDir;
  QFont defaultFont = QApplication::font();
  int64_t newest = 0;

  void UseFont(double factor) {
    QFont font = defaultFont;
    font.setPointSizeF(font.pointSizeF() * factor);
    QApplication::setFont(font);
  }

 private slots:
  void initTestCase() {
    QVERIFY(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(kScreenWidth, kScreenHeight));
    newest = QDateTime(QDate(2026, 12, 31), QTime(13, 7, 41, 337)).toMSecsSinceEpoch();
  }

  void cleanup() { QApplication::setFont(defaultFont); }

  void layoutFitsAndLinesUp_data() { AddFontFactorRows(); }

  // The first size lies within the screen; charts whose value labels differ in width
  // ("12300" beside "49.9") start their plots at one x, and end them at one x.
  void layoutFitsAndLinesUp() {
    QFETCH(double, fontFactor);
    UseFont(fontFactor);
    TrendHistory history;
    Fill(history, newest);
    TrendWindow window(history, nullptr);
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    QVERIFY2(window.width() <= screen.width() && window.height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(window.width()).arg(window.height())));
    QVERIFY(window.width() >= window.minimumWidth() && window.height() >= window.minimumHeight());

    CheckOnlyQuantities(window.quantityList(), {QStringLiteral("Выходная мощность"), QStringLiteral("Нагрузка"),
                                                QStringLiteral("Выходная частота")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(window.Charts().size(), size_t{3}, 5000);
    QTest::qWait(3 * TrendWindow::kRedrawMs);
    std::set<int> lefts, rights, labelWidths;
    for (TrendChart* chart : window.Charts()) {
      const QRectF plot = chart->chart()->plotArea();
      QVERIFY(plot.width() > 100);
      lefts.insert(chart->mapTo(&window, QPoint(static_cast<int>(plot.left()), 0)).x());
      rights.insert(chart->mapTo(&window, QPoint(static_cast<int>(plot.right()), 0)).x());
      labelWidths.insert(chart->NaturalPlotLeft());
    }
    QVERIFY2(labelWidths.size() > 1, "the charts' value labels should differ in width for this test");
    QCOMPARE(lefts.size(), size_t{1});
    QCOMPARE(rights.size(), size_t{1});
    SaveScreenshot(&window, fontFactor == 1.0 ? QStringLiteral("trend-window-layout")
                                              : QStringLiteral("trend-window-layout-font-150"));
  }

  // For every span, the time labels lie a round step apart (10 s, 1 min, 5 min, 1 h ...)
  // on whole multiples of it in local time, several of them and all with room.
  void timeLabelsFallOnRoundTimes() {
    TrendHistory history;
    Fill(history, newest);
    TrendWindow window(history, nullptr);
    CheckOnlyQuantities(window.quantityList(), {QStringLiteral("Нагрузка")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const std::set<int64_t> roundSteps = {kSecond,        2 * kSecond,   5 * kSecond,   10 * kSecond,  15 * kSecond,
                                          30 * kSecond,   60 * kSecond,  120 * kSecond, 300 * kSecond, 600 * kSecond,
                                          900 * kSecond,  1800 * kSecond, kHour,        2 * kHour,     3 * kHour,
                                          6 * kHour,      12 * kHour};
    const int64_t offset = int64_t{QDateTime::fromMSecsSinceEpoch(newest).offsetFromUtc()} * kSecond;
    for (int span = 0; span < window.spanChoice()->count(); ++span) {
      window.spanChoice()->setCurrentIndex(span);
      QTRY_VERIFY_WITH_TIMEOUT(window.Charts().size() == 1 &&
                                   static_cast<int64_t>(window.Charts()[0]->TimeAxis()->max() -
                                                        window.Charts()[0]->TimeAxis()->min()) ==
                                       kestrava::TrendTimeWindow::Spans()[static_cast<size_t>(span)],
                               5000);
      const TrendChart* chart = window.Charts()[0];
      const std::vector<int64_t>& ticks = chart->TimeTicks();
      const int64_t step = chart->TickStepMs();
      const QString name = window.spanChoice()->itemText(span);
      QVERIFY2(roundSteps.count(step) == 1, qPrintable(name));
      QVERIFY2(ticks.size() >= 3, qPrintable(name));
      for (size_t i = 0; i < ticks.size(); ++i) {
        QVERIFY2((ticks[i] + offset) % step == 0, qPrintable(name));
        QVERIFY(ticks[i] >= static_cast<int64_t>(chart->TimeAxis()->min()));
        QVERIFY(ticks[i] <= static_cast<int64_t>(chart->TimeAxis()->max()));
        if (i > 0) QCOMPARE(ticks[i] - ticks[i - 1], step);
      }
      QCOMPARE(chart->TimeAxis()->categoriesLabels().size(), static_cast<qsizetype>(ticks.size()));
      const QFontMetrics metrics(chart->TimeAxis()->labelsFont());
      int labels = 0;
      for (const QString& label : chart->TimeAxis()->categoriesLabels()) labels += metrics.horizontalAdvance(label);
      QVERIFY2(labels <= chart->PlotWidth(), qPrintable(name));
    }
  }

  // The 22 units that carry trends have 22 different pens; units whose lines share a dash
  // differ in colour as every common colour-vision deficiency sees it, and every colour
  // stands off the white plot.
  void unitPensStayApart() {
    std::vector<int> units;
    for (int unit = 0; unit <= 21; ++unit) units.push_back(unit);
    std::set<std::pair<QRgb, int>> pens;
    for (int unit : units) {
      const QPen pen = TrendChart::UnitPen(unit);
      pens.insert({pen.color().rgb(), static_cast<int>(pen.style())});
    }
    QCOMPARE(pens.size(), units.size());
    for (const Matrix* vision : {&kNormal, &kProtanopia, &kDeuteranopia, &kTritanopia}) {
      for (int a : units) {
        const QPen penA = TrendChart::UnitPen(a);
        QVERIFY2(Distance(SeenLab(penA.color(), *vision), SeenLab(Qt::white, *vision)) > 30, qPrintable(QString::number(a)));
        for (int b : units) {
          const QPen penB = TrendChart::UnitPen(b);
          if (b <= a || penA.style() != penB.style()) continue;
          QVERIFY2(Distance(SeenLab(penA.color(), *vision), SeenLab(penB.color(), *vision)) > 15,
                   qPrintable(QStringLiteral("units %1 and %2").arg(a).arg(b)));
        }
      }
    }
  }
};

// The screen is the offscreen platform's, made 1066 x 666 for the test; a scale the
// caller's environment sets would change it again, so none is taken from there.
int main(int argc, char** argv) {
  QTemporaryDir config;
  const QString path = config.path() + QStringLiteral("/screen.json");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return 1;
  file.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2,
                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                 .arg(kScreenWidth)
                 .arg(kScreenHeight)
                 .toUtf8());
  file.close();
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + path.toLocal8Bit());
  for (const char* scale : {"QT_FONT_DPI", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"}) qunsetenv(scale);
  QApplication application(argc, argv);
  TrendWindowLayoutTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "TrendWindowLayoutTest.moc"
