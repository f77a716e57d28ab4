#pragma once
// One chart of the trend window: one quantity over the shared time window, one line per
// chosen unit, named as the status lists name the unit and drawn with the unit's pen as
// in the window's unit list. The time axis is labelled at round times (10 s, 1 min,
// 5 min, 1 h ...), as many as have room. The mouse wheel asks for a shorter or longer
// span and a drag for a pan; the window decides and redraws every chart, and lines up
// the plot areas of all charts with SetLeftPad. UI thread only.

#include <QChartView>
#include <QPen>
#include <cstdint>
#include <map>
#include <vector>

#include "trend/TrendHistory.h"
#include "trend/TrendQuantity.h"

class QCategoryAxis;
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

  // The pen of `unit`'s line in every chart: one of eight colours that stay apart for
  // the common colour-vision deficiencies, solid, dashed or dotted, so that the 22 units
  // that carry trends (modules 0 .. 20 and the bypass) each have their own.
  static QPen UnitPen(int unit);

  // Pixels added left of the value axis, so that this chart's plot area starts where the
  // other charts' do. NaturalPlotLeft() is where it starts without them.
  void SetLeftPad(int pixels);
  int NaturalPlotLeft() const;

  // For tests and screenshots.
  QLineSeries* Line(int unit) const;
  std::vector<QLineSeries*> Lines() const;
  // The time axis: a value axis in ms since the Unix epoch whose categories are the
  // labelled times.
  QCategoryAxis* TimeAxis() const { return timeAxis_; }
  // The labelled times (ms since the Unix epoch) and the step between them.
  const std::vector<int64_t>& TimeTicks() const { return ticks_; }
  int64_t TickStepMs() const { return tickStepMs_; }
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
  // Labels the time axis over [startMs, endMs] at round times.
  void SetTimeTicks(int64_t startMs, int64_t endMs);
  void ApplyMargins();

  static QString Title(const TrendQuantityInfo& info);

  TrendQuantityInfo info_;
  QCategoryAxis* timeAxis_;
  QValueAxis* valueAxis_;
  std::vector<int64_t> ticks_;
  int64_t tickStepMs_ = 0;
  QString tickFormat_;
  int labelWidth_ = 0;  // of the widest time label
  int leftPad_ = 0;
  std::map<int, QLineSeries*> lines_;
  std::vector<int> units_;
  int wheelRemainder_ = 0;  // eighths of a degree not yet turned into steps
  bool dragging_ = false;
  int dragX_ = 0;
};

}  // namespace kestrava
