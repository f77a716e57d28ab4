#include "ui/TrendChart.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Format.h"
#include "app/ModuleNames.h"
#include "ui/TrendPoints.h"

namespace kestrava {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Lines of the chart's height, at the least, in the window's font.
constexpr int kMinimumLines = 13;
constexpr int kMinimumWidth = 360;
constexpr int kTitleRoom = 24;  // the chart's margins beside its title
constexpr int kMargin = 2;        // around the plot and its labels
constexpr int kWheelStep = 120;  // eighths of a degree per notch of a common wheel
constexpr int kLabelGap = 28;    // pixels between two time labels at the least
constexpr int64_t kMinute = 60 * 1000;

}  // namespace

TrendChart::TrendChart(const TrendQuantityInfo& info, QWidget* parent)
    : QChartView(parent), info_(info), timeAxis_(new QDateTimeAxis), valueAxis_(new QValueAxis) {
  setObjectName(QStringLiteral("trendChart_%1").arg(QLatin1String(info.csvName)));
  auto* plot = new QChart;
  plot->setTitle(Title(info));
  plot->legend()->hide();
  plot->setMargins(QMargins(kMargin, kMargin, kMargin, kMargin));
  plot->setBackgroundRoundness(0);
  plot->addAxis(timeAxis_, Qt::AlignBottom);
  plot->addAxis(valueAxis_, Qt::AlignLeft);
  valueAxis_->setLabelFormat(QStringLiteral("%.4g"));
  setChart(plot);
  setRenderHint(QPainter::Antialiasing);
  setMinimumWidth(kMinimumWidth);
  ApplyFont();
}

QColor TrendChart::UnitColor(int unit) {
  // Hues a golden angle apart, so that neighbouring units differ plainly; darker and
  // lighter in turn for more pairs that can be told apart.
  const int hue = static_cast<int>(std::lround(std::fmod(unit * 137.508, 360.0)));
  return QColor::fromHsv(hue, 230, unit % 2 == 0 ? 170 : 215);
}

void TrendChart::SetUnits(const std::vector<int>& units) {
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (std::find(units.begin(), units.end(), it->first) == units.end()) {
      chart()->removeSeries(it->second);
      delete it->second;
      it = lines_.erase(it);
    } else {
      ++it;
    }
  }
  for (int unit : units) {
    if (lines_.count(unit) != 0) continue;
    auto* line = new QLineSeries;
    line->setName(Q(ModuleName(unit, kNameList)));
    QPen pen(UnitColor(unit));
    pen.setWidthF(1.5);
    line->setPen(pen);
    chart()->addSeries(line);
    line->attachAxis(timeAxis_);
    line->attachAxis(valueAxis_);
    lines_[unit] = line;
  }
  units_ = units;
}

void TrendChart::Draw(const TrendHistory& history, int64_t startMs, int64_t endMs) {
  const int columns = PlotWidth();
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const auto& [unit, line] : lines_) {
    const QList<QPointF> points = TrendPoints(history, unit, info_.quantity, startMs, endMs, columns);
    for (const QPointF& point : points) {
      if (std::isnan(point.y()) || point.x() < static_cast<double>(startMs) || point.x() > static_cast<double>(endMs)) {
        continue;
      }
      low = std::min(low, point.y());
      high = std::max(high, point.y());
    }
    line->replace(points);
  }
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(startMs), QDateTime::fromMSecsSinceEpoch(endMs));
  SetTimeFormat(endMs - startMs);
  FitValueAxis(low, high);
}

void TrendChart::FitValueAxis(double low, double high) {
  if (!std::isfinite(low) || !std::isfinite(high)) {
    low = 0;
    high = 1;
  } else if (high - low < 1e-9) {
    // A flat line sits in the middle of a small range instead of on the edge.
    const double room = std::max(1.0, std::abs(high) * 0.05);
    low -= room;
    high += room;
  } else {
    const double room = (high - low) * 0.05;
    // Quantities that are never negative (load, power, current) keep zero as their floor.
    low = low >= 0 && low - room < 0 ? 0.0 : low - room;
    high += room;
  }
  valueAxis_->setRange(low, high);
  valueAxis_->applyNiceNumbers();
}

void TrendChart::SetTimeFormat(int64_t spanMs) {
  const QString format = spanMs <= 30 * kMinute   ? QStringLiteral("HH:mm:ss")
                         : spanMs <= 720 * kMinute ? QStringLiteral("HH:mm")
                                                   : QStringLiteral("dd.MM HH:mm");
  if (timeAxis_->format() != format) timeAxis_->setFormat(format);
  // Labels a round step apart (10 s, 1 min, 1 h ...) that the span holds a whole number
  // of times, as many as have room side by side.
  static constexpr int64_t kSteps[] = {5'000,     10'000,    15'000,    30'000,    60'000,     120'000,
                                       180'000,   300'000,   600'000,   900'000,   1'800'000,  3'600'000,
                                       7'200'000, 10'800'000, 21'600'000, 43'200'000, 86'400'000};
  const QString widest = QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)).toString(format);
  const int labelWidth = QFontMetrics(timeAxis_->labelsFont()).horizontalAdvance(widest);
  const int label = labelWidth + kLabelGap;
  // The last label is centred on the plot's right edge: half of it needs room beside it.
  const QMargins margins(kMargin, kMargin, kMargin + labelWidth / 2, kMargin);
  if (chart()->margins() != margins) chart()->setMargins(margins);
  const int room = std::max(1, PlotWidth() / std::max(1, label));  // labels that fit, less one
  int ticks = 2;
  for (int64_t step : kSteps) {
    if (spanMs % step != 0 || spanMs / step > room) continue;
    ticks = static_cast<int>(spanMs / step) + 1;
    break;
  }
  if (timeAxis_->tickCount() != ticks) timeAxis_->setTickCount(ticks);
}

QLineSeries* TrendChart::Line(int unit) const {
  const auto it = lines_.find(unit);
  return it == lines_.end() ? nullptr : it->second;
}

std::vector<QLineSeries*> TrendChart::Lines() const {
  std::vector<QLineSeries*> lines;
  for (int unit : units_) lines.push_back(Line(unit));
  return lines;
}

int TrendChart::PlotWidth() const {
  const int width = static_cast<int>(chart()->plotArea().width());
  return width > 0 ? width : std::max(1, this->width() - 80);
}

void TrendChart::wheelEvent(QWheelEvent* event) {
  wheelRemainder_ += event->angleDelta().y();
  const int steps = wheelRemainder_ / kWheelStep;
  wheelRemainder_ -= steps * kWheelStep;
  if (steps != 0) emit zoomRequested(steps);
  event->accept();
}

void TrendChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QChartView::mousePressEvent(event);
  dragging_ = true;
  dragX_ = event->position().toPoint().x();
  setCursor(Qt::ClosedHandCursor);
  event->accept();
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QChartView::mouseMoveEvent(event);
  const int x = event->position().toPoint().x();
  if (x != dragX_) emit panRequested(x - dragX_, PlotWidth());
  dragX_ = x;
  event->accept();
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QChartView::mouseReleaseEvent(event);
  dragging_ = false;
  unsetCursor();
  event->accept();
}

void TrendChart::changeEvent(QEvent* event) {
  QChartView::changeEvent(event);
  if (event->type() == QEvent::FontChange) ApplyFont();
}

void TrendChart::ApplyFont() {
  // The chart's texts are drawn by the scene, which does not follow the widget's font.
  QFont titleFont = font();
  titleFont.setBold(true);
  chart()->setTitleFont(titleFont);
  timeAxis_->setLabelsFont(font());
  valueAxis_->setLabelsFont(font());
  setMinimumSize(MinimumSizeFor(info_, font()));
}

QString TrendChart::Title(const TrendQuantityInfo& info) {
  return Q(Format(IDS_TREND_CHART_TITLE, info.title, info.unit).value_or(info.title));
}

QSize TrendChart::MinimumSizeFor(const TrendQuantityInfo& info, const QFont& font) {
  QFont titleFont = font;
  titleFont.setBold(true);
  const int title = QFontMetrics(titleFont).horizontalAdvance(Title(info)) + kTitleRoom;
  return {std::max(kMinimumWidth, title), QFontMetrics(font).height() * kMinimumLines};
}

}  // namespace kestrava
