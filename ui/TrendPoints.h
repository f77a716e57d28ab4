#pragma once
// The points of one unit's line of one quantity over a time window, from the trend
// history's buckets, thinned to what a chart of a given width can show: while the window
// holds no more than two buckets per pixel column every bucket is drawn (one of several
// differing cycles as its lowest and highest above each other, then its last); beyond
// that each column keeps its lowest and its highest (in their order), so that a spike
// one cycle long still shows. A gap (the unit did not answer, or no cycle was recorded for longer
// than kLongestCycleMs) is a point whose value is NaN, which breaks the chart's line;
// a column without any value is one gap. Pure function; UI thread (as the history).

#include <QList>
#include <QPointF>
#include <cstdint>

#include "trend/TrendHistory.h"
#include "trend/TrendQuantity.h"

namespace kestrava {

// Two cycles further apart than this have a gap between them: the link was closed or
// the poll cycle stopped meanwhile.
constexpr int64_t kLongestCycleMs = 60 * 1000;

// Points (x: ms since the Unix epoch, y: the value in its physical unit, or NaN) of
// `unit`'s `quantity` in [startMs, endMs], with the nearest sample outside each edge so
// that the line runs to the chart's edges. `columns` is the plot's width in pixels (at
// least 1 is used).
QList<QPointF> TrendPoints(const TrendHistory& history, int unit, TrendQuantity quantity, int64_t startMs,
                           int64_t endMs, int columns);

}  // namespace kestrava
