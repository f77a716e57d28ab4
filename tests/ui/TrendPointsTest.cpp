// The points of a trend line: every sample while few, a single break for a run of silent
// cycles or a long pause, and, when the window holds many more samples than the plot has
// pixel columns, the lowest and highest of each column so that spikes stay visible.
#include <QTest>
#include <cmath>
#include <functional>
#include <optional>

#include "trend/TrendHistory.h"
#include "ui/TrendPoints.h"

using kestrava::TrendCycleValues;
using kestrava::TrendHistory;
using kestrava::TrendPoints;
using kestrava::TrendQuantity;

namespace {

constexpr int64_t kStart = 1'800'000'000'000;
constexpr int64_t kSecond = 1000;

// Appends `cycles` cycles a second apart from `fromMs`, module 1's load in each given by
// `load` (nothing: a gap).
void Fill(TrendHistory& history, int64_t fromMs, int cycles, const std::function<std::optional<int>(int)>& load) {
  for (int cycle = 0; cycle < cycles; ++cycle) {
    TrendCycleValues values{};
    for (auto& unit : values) unit.fill(kestrava::kTrendGap);
    if (const std::optional<int> percent = load(cycle)) {
      values[1][static_cast<size_t>(TrendQuantity::Load)] = static_cast<uint16_t>(*percent);
    }
    history.Append(fromMs + cycle * kSecond, values);
  }
}

QList<QPointF> Load(const TrendHistory& history, int64_t from, int64_t to, int columns) {
  return TrendPoints(history, 1, TrendQuantity::Load, from, to, columns);
}

int Gaps(const QList<QPointF>& points) {
  return static_cast<int>(std::count_if(points.begin(), points.end(), [](const QPointF& p) { return std::isnan(p.y()); }));
}

}  // namespace

class TrendPointsTest : public QObject {
  Q_OBJECT

 private slots:
  // Few samples: each one, with the nearest outside each edge so that the line reaches
  // the plot's edges; a quantity the unit never gave has no points at all.
  void everySampleWhileFew() {
    TrendHistory history;
    Fill(history, kStart, 10, [](int cycle) { return 10 + cycle; });
    const QList<QPointF> points = Load(history, kStart + 2 * kSecond, kStart + 7 * kSecond, 400);
    QCOMPARE(points.size(), 8);
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(points[i].x(), static_cast<double>(kStart + (i + 1) * kSecond));
      QCOMPARE(points[i].y(), 11.0 + i);
    }
    QVERIFY(TrendPoints(history, 1, TrendQuantity::Temperature1, kStart, kStart + 10 * kSecond, 400).isEmpty());
    QVERIFY(TrendPoints(history, 2, TrendQuantity::Load, kStart, kStart + 10 * kSecond, 400).isEmpty());
  }

  // Silent cycles, and a pause longer than any cycle (the link was closed), each break
  // the line once; no zero is drawn for them.
  void silenceAndLongPausesBreakTheLineOnce() {
    TrendHistory history;
    Fill(history, kStart, 10, [](int cycle) -> std::optional<int> {
      if (cycle >= 4 && cycle <= 6) return std::nullopt;
      return 50;
    });
    const int64_t later = kStart + 10 * kSecond + 5 * kestrava::kLongestCycleMs;
    Fill(history, later, 5, [](int) { return 60; });
    const QList<QPointF> points = Load(history, kStart, later + 5 * kSecond, 400);
    QCOMPARE(Gaps(points), 2);
    QCOMPARE(points.size(), 7 + 5 + 2);
    QCOMPARE(points[4].x(), static_cast<double>(kStart + 4 * kSecond));
    QVERIFY(std::isnan(points[4].y()));
    QCOMPARE(points[5], QPointF(static_cast<double>(kStart + 7 * kSecond), 50.0));
    QVERIFY(std::isnan(points[8].y()));
    QVERIFY(points[8].x() > static_cast<double>(kStart + 9 * kSecond) && points[8].x() < static_cast<double>(later));
    for (const QPointF& point : points) QVERIFY(std::isnan(point.y()) || point.y() >= 50.0);
  }

  // Cycles faster than the history's second: each second is drawn by its lowest and
  // highest one above the other, then its last, so that a one-cycle spike still shows.
  void aSecondOfSeveralCyclesShowsItsExtremes() {
    TrendHistory history;
    for (int cycle = 0; cycle < 50; ++cycle) {  // ten a second over five seconds
      TrendCycleValues values{};
      for (auto& unit : values) unit.fill(kestrava::kTrendGap);
      const int percent = cycle == 23 ? 90 : cycle == 36 ? 5 : 40;
      values[1][static_cast<size_t>(TrendQuantity::Load)] = static_cast<uint16_t>(percent);
      history.Append(kStart + cycle * 100, values);
    }
    const QList<QPointF> points = Load(history, kStart, kStart + 5 * kSecond, 400);
    const auto at = [](int second) { return static_cast<double>(kStart + second * kSecond + 900); };
    const QList<QPointF> expected = {
        {at(0), 40}, {at(1), 40}, {at(2), 40}, {at(2), 90}, {at(2), 40}, {at(3), 5}, {at(3), 40}, {at(4), 40},
    };
    QCOMPARE(points, expected);
  }

  // Many samples: at most two per pixel column, in time order, the lowest and highest
  // of each, so that a one-cycle spike and dip both show; a silence wider than a column
  // breaks the line, one shorter than a column does not.
  void thinnedToTheLowestAndHighestOfEachColumn() {
    TrendHistory history;
    Fill(history, kStart, 10000, [](int cycle) -> std::optional<int> {
      if (cycle == 5003) return 100;
      if (cycle == 7001) return 0;
      if (cycle >= 3000 && cycle < 3500) return std::nullopt;  // five columns
      if (cycle >= 8000 && cycle < 8020) return std::nullopt;  // a fifth of a column
      return 50;
    });
    const int columns = 100;
    const QList<QPointF> points = Load(history, kStart, kStart + 10000 * kSecond, columns);
    QVERIFY2(points.size() <= 2 * columns + 2, qPrintable(QString::number(points.size())));
    QVERIFY(points.size() >= columns - 5);
    QCOMPARE(Gaps(points), 1);
    bool spike = false, dip = false;
    for (qsizetype i = 0; i < points.size(); ++i) {
      if (i > 0) QVERIFY(points[i].x() > points[i - 1].x());
      spike = spike || points[i].y() == 100.0;
      dip = dip || points[i].y() == 0.0;
    }
    QVERIFY(spike);
    QVERIFY(dip);
    const auto gap = std::find_if(points.begin(), points.end(), [](const QPointF& p) { return std::isnan(p.y()); });
    QVERIFY(gap->x() >= static_cast<double>(kStart + 3000 * kSecond - 200 * kSecond));
    QVERIFY(gap->x() <= static_cast<double>(kStart + 3500 * kSecond));
  }
};

QTEST_GUILESS_MAIN(TrendPointsTest)
#include "TrendPointsTest.moc"
