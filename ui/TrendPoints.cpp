#include "ui/TrendPoints.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrava {

namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// Appends the gap once: a run of silent cycles is one break of the line.
void AppendGap(QList<QPointF>& points, double timeMs) {
  if (!points.isEmpty() && std::isnan(points.back().y())) return;
  if (points.isEmpty()) return;  // nothing drawn yet: nothing to break
  points.append(QPointF(timeMs, kGap));
}

// The lowest and highest sample of one pixel column.
struct Column {
  size_t lowIndex = 0;
  size_t highIndex = 0;
  double low = 0;
  double high = 0;
  bool any = false;

  void Add(size_t index, double value) {
    if (!any || value < low) {
      low = value;
      lowIndex = index;
    }
    if (!any || value > high) {
      high = value;
      highIndex = index;
    }
    any = true;
  }
};

}  // namespace

QList<QPointF> TrendPoints(const TrendHistory& history, int unit, TrendQuantity quantity, int64_t startMs,
                           int64_t endMs, int columns) {
  QList<QPointF> points;
  if (history.Size() == 0 || endMs < startMs) return points;
  size_t first = history.LowerBound(startMs);
  size_t last = history.LowerBound(endMs + 1);  // one past the last inside
  if (first > 0) --first;
  if (last < history.Size()) ++last;
  if (first >= last) return points;

  const int64_t span = std::max<int64_t>(1, endMs - startMs);
  const auto width = static_cast<size_t>(std::max(1, columns));
  const bool everySample = last - first <= 2 * width;
  points.reserve(static_cast<qsizetype>(everySample ? last - first : 2 * width + 8));

  // Column of the sample at `index`: the samples beyond the edges join the edge columns.
  auto columnOf = [&](size_t index) {
    const int64_t offset = std::clamp<int64_t>(history.TimeAt(index) - startMs, 0, span - 1);
    return static_cast<size_t>(offset * static_cast<int64_t>(width) / span);
  };
  Column column;
  size_t columnIndex = columnOf(first);
  // Draws the column's samples in their order and starts the next one.
  auto flush = [&] {
    if (!column.any) return;
    const size_t a = std::min(column.lowIndex, column.highIndex);
    const size_t b = std::max(column.lowIndex, column.highIndex);
    const double aValue = a == column.lowIndex ? column.low : column.high;
    const double bValue = a == column.lowIndex ? column.high : column.low;
    points.append(QPointF(static_cast<double>(history.TimeAt(a)), aValue));
    if (b != a) points.append(QPointF(static_cast<double>(history.TimeAt(b)), bValue));
    column = Column{};
  };

  for (size_t index = first; index < last; ++index) {
    const auto time = static_cast<double>(history.TimeAt(index));
    const bool longPause = index > first && history.TimeAt(index) - history.TimeAt(index - 1) > kLongestCycleMs;
    const TrendSample sample = history.SampleAt(unit, quantity, index);
    if (everySample) {
      if (longPause) AppendGap(points, time - 1);
      if (sample.IsGap()) {
        AppendGap(points, time);
        continue;
      }
      // A bucket of several cycles that differ: its lowest and highest one above the
      // other, then its last, where the line goes on from.
      if (sample.low != sample.high) {
        points.append(QPointF(time, PhysicalValue(quantity, sample.low)));
        points.append(QPointF(time, PhysicalValue(quantity, sample.high)));
      }
      if (sample.last != sample.high || sample.low == sample.high) {
        points.append(QPointF(time, PhysicalValue(quantity, sample.last)));
      }
      continue;
    }
    const size_t here = columnOf(index);
    if (here != columnIndex || longPause) {
      const bool emptyColumn = !column.any;
      flush();
      if (emptyColumn || longPause) AppendGap(points, time - 1);
      columnIndex = here;
    }
    if (!sample.IsGap()) {
      column.Add(index, PhysicalValue(quantity, sample.low));
      column.Add(index, PhysicalValue(quantity, sample.high));
    }
  }
  flush();
  return points;
}

}  // namespace kestrava
