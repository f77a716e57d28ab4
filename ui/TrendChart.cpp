#include "ui/TrendChart.h"

#include <QCategoryAxis>
#include <QDateTime>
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
constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

// The steps between time labels, shortest first; the labels fall on whole multiples of
// the step in local time.
constexpr int64_t kTickSteps[] = {
    1 * kSecond,  2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond,
    1 * kMinute,  2 * kMinute,  5 * kMinute,  10 * kMinute, 15 * kMinute, 30 * kMinute,
    1 * kHour,    2 * kHour,    3 * kHour,    6 * kHour,    12 * kHour,   24 * kHour,
};

// Colours told apart with every common colour-vision deficiency (the Okabe and Ito set
// with wine in place of its yellow, which does not read on the white plot), in the order
// units take them.
const QColor kUnitColours[] = {
    QColor(0x00, 0x72, 0xB2),  // blue
    QColor(0xD5, 0x5E, 0x00),  // vermilion
    QColor(0x00, 0x9E, 0x73),  // bluish green
    QColor(0xCC, 0x79, 0xA7),  // reddish purple
    QColor(0xE6, 0x9F, 0x00),  // orange
    QColor(0x56, 0xB4, 0xE9),  // sky blue
    QColor(0x00, 0x00, 0x00),  // black
    QColor(0x88, 0x22, 0x55),  // wine
};
constexpr int kColourCount = 8;
const Qt::PenStyle kUnitStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine};

// The local time's offset from UTC at `timeMs`, in ms.
int64_t LocalOffsetMs(int64_t timeMs) { return int64_t{QDateTime::fromMSecsSinceEpoch(timeMs).offsetFromUtc()} * kSecond; }

}  // namespace

TrendChart::TrendChart(const TrendQuantityInfo& info, QWidget* parent)
    : QChartView(parent), info_(info), timeAxis_(new QCategoryAxis), valueAxis_(new QValueAxis) {
  setObjectName(QStringLiteral("trendChart_%1").arg(QLatin1String(info.csvName)));
  auto* plot = new QChart;
  plot->setTitle(Title(info));
  plot->legend()->hide();
  plot->setMargins(QMargins(kMargin, kMargin, kMargin, kMargin));
  plot->setBackgroundRoundness(0);
  plot->addAxis(timeAxis_, Qt::AlignBottom);
  plot->addAxis(valueAxis_, Qt::AlignLeft);
  valueAxis_->setLabelFormat(QStringLiteral("%.6g"));  // 15000, not 1.5e+04
  timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  setChart(plot);
  setRenderHint(QPainter::Antialiasing);
  setMinimumWidth(kMinimumWidth);
  ApplyFont();
}

QPen TrendChart::UnitPen(int unit) {
  // Modules 1 .. 20 and the bypass in their order, then the module off the bus.
  const int slot = unit >= 1 && unit <= 21 ? unit - 1 : unit == 0 ? 21 : unit;
  QPen pen(kUnitColours[slot % kColourCount]);
  pen.setStyle(kUnitStyles[slot / kColourCount % 3]);
  pen.setWidthF(pen.style() == Qt::SolidLine ? 1.5 : 2.0);
  return pen;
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
    line->setPen(UnitPen(unit));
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
  timeAxis_->setRange(static_cast<double>(startMs), static_cast<double>(endMs));
  SetTimeTicks(startMs, endMs);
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

void TrendChart::SetTimeTicks(int64_t startMs, int64_t endMs) {
  const int64_t span = std::max<int64_t>(1, endMs - startMs);
  // The widest label of each format decides how many labels have room side by side.
  const auto widthOf = [this](const QString& format) {
    const QString widest = QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)).toString(format);
    return QFontMetrics(timeAxis_->labelsFont()).horizontalAdvance(widest);
  };
  const QString seconds = QStringLiteral("HH:mm:ss");
  const QString minutes = span > 12 * kHour ? QStringLiteral("dd.MM HH:mm") : QStringLiteral("HH:mm");
  int64_t step = kTickSteps[std::size(kTickSteps) - 1];
  QString format = minutes;
  for (int64_t candidate : kTickSteps) {
    const QString candidateFormat = candidate < kMinute ? seconds : minutes;
    const int room = std::max(1, PlotWidth() / (widthOf(candidateFormat) + kLabelGap));
    if (span / candidate <= room) {
      step = candidate;
      format = candidateFormat;
      break;
    }
  }
  labelWidth_ = widthOf(format);
  ApplyMargins();

  // Whole multiples of the step in local time, so that 1 h falls on the hour.
  const int64_t offset = LocalOffsetMs(startMs);
  const int64_t local = startMs + offset;
  int64_t first = local / step * step;
  if (first < local) first += step;
  std::vector<int64_t> ticks;
  for (int64_t tick = first - offset; tick <= endMs; tick += step) ticks.push_back(tick);
  if (ticks == ticks_ && format == tickFormat_) return;
  ticks_ = std::move(ticks);
  tickStepMs_ = step;
  tickFormat_ = format;
  for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
  // The first category starts a step before the first label, off the plot.
  if (!ticks_.empty()) timeAxis_->setStartValue(static_cast<double>(ticks_.front() - step));
  for (int64_t tick : ticks_) {
    const QString label = QDateTime::fromMSecsSinceEpoch(tick).toString(format);
    // A label the axis holds already (a clock set back an hour) is left out.
    if (!timeAxis_->categoriesLabels().contains(label)) timeAxis_->append(label, static_cast<double>(tick));
  }
}

void TrendChart::ApplyMargins() {
  // The last label is centred on the plot's right edge: half of it needs room beside it.
  const QMargins margins(kMargin + leftPad_, kMargin, kMargin + labelWidth_ / 2, kMargin);
  if (chart()->margins() != margins) chart()->setMargins(margins);
}

void TrendChart::SetLeftPad(int pixels) {
  leftPad_ = std::max(0, pixels);
  ApplyMargins();
}

int TrendChart::NaturalPlotLeft() const { return static_cast<int>(chart()->plotArea().left()) - leftPad_; }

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
