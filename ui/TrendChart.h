#pragma once
// One chart of the trend window: one quantity over the shared time window, one line per
// chosen unit, named as the status lists name the unit and coloured as the unit is in
// the window's unit list. The mouse wheel asks for a shorter or longer span and a drag
// for a pan; the window decides and redraws every chart. UI thread only.

#include <QChartView>
#include <QColor>
#include <cstdint>
#include <map>
#include <vector>

#include "trend/TrendHistory.h"
#include "trend/TrendQuantity.h"

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace kestrava {

class TrendChart : public QChartView {
  Q_OBJECT

 public:
  TrendChart(const TrendQuantityInfo& info, QWidget* parent);
  // The least size of the chart of `info` whose texts are drawn in `font`: its title
  // whole, the plot and the time labels.
  static QSize MinimumSizeFor(const TrendQuantityInfo& info, const QFont& font);

  TrendQuantity Quantity() const { return info_.quantity; }
  // One line per unit of `units`, in that order.
  void SetUnits(const std::vector<int>& units);
  // Draws `history` over [startMs, endMs] and lays the time axis over it.
  void Draw(const TrendHistory& history, int64_t startMs, int64_t endMs);

  // The colour of `unit`'s line in every chart.
  static QColor UnitColor(int unit);

  // For tests and screenshots.
  QLineSeries* Line(int unit) const;
  std::vector<QLineSeries*> Lines() const;
  QDateTimeAxis* TimeAxis() const { return timeAxis_; }
  QValueAxis* ValueAxis() const { return valueAxis_; }
  // The plot area's width in pixels: the columns the lines are thinned to.
  int PlotWidth() const;

 signals:
  // The wheel turned: steps > 0 for a shorter span (closer look), < 0 for a longer one.
  void zoomRequested(int steps);
  // The plot was dragged by `pixels` to the right (back in time) out of PlotWidth().
  void panRequested(int pixels, int plotWidth);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyFont();
  void FitValueAxis(double low, double high);
  void SetTimeFormat(int64_t spanMs);

  static QString Title(const TrendQuantityInfo& info);

  TrendQuantityInfo info_;
  QDateTimeAxis* timeAxis_;
  QValueAxis* valueAxis_;
  std::map<int, QLineSeries*> lines_;
  std::vector<int> units_;
  int wheelRemainder_ = 0;  // eighths of a degree not yet turned into steps
  bool dragging_ = false;
  int dragX_ = 0;
};

}  // namespace kestrava
