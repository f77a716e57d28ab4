#include "ui/TrendWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"
#include "ui/ProgramIcon.h"
#include "ui/TrendChart.h"

namespace kestrava {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kUnitRole = Qt::UserRole;
constexpr int kQuantityRole = Qt::UserRole + 1;
constexpr int kMinute = 60 * 1000;
constexpr int kHour = 60 * kMinute;
constexpr int kMarkSize = 12;  // the height of a unit's line mark and of the lists' icons
constexpr int kMarkWidth = 28;  // long enough to show a dash or dots
constexpr int kItemGaps = 24;  // the gaps around a list entry's check box, mark and text
constexpr int kRowGaps = 4;    // the gaps between two entries of a list
// Entries the check lists show at the least.
constexpr int kUnitRows = 6;
constexpr int kQuantityRows = 8;
constexpr int kInitialWidth = 1000;
constexpr int kInitialHeight = 700;
constexpr int kScreenShare = 90;  // percent of the screen's free area the first size takes at most

QString SpanText(int64_t spanMs) {
  if (spanMs < kHour) return Q(Format(IDS_TREND_SPAN_MINUTES, static_cast<int>(spanMs / kMinute)).value_or(""));
  return Q(Format(IDS_TREND_SPAN_HOURS, static_cast<int>(spanMs / kHour)).value_or(""));
}

// A piece of the unit's line, in its colour and dash, for its entry in the unit list.
QIcon LineMark(int unit) {
  QPixmap mark(kMarkWidth, kMarkSize);
  mark.fill(Qt::white);
  QPainter painter(&mark);
  QPen pen = TrendChart::UnitPen(unit);
  pen.setWidthF(3);
  painter.setPen(pen);
  painter.drawLine(QPointF(1, kMarkSize / 2.0), QPointF(kMarkWidth - 1, kMarkSize / 2.0));
  return QIcon(mark);
}

// A check list as narrow as its widest entry allows.
QListWidget* MakeCheckList(QWidget* parent, const QString& name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  list->setIconSize(QSize(kMarkWidth, kMarkSize));
  return list;
}

// The width that shows every entry of `list` whole beside a vertical scroll bar.
int ListWidth(const QListWidget* list) {
  int widest = 0;
  for (int row = 0; row < list->count(); ++row) {
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->item(row)->text()));
  }
  const int checkBox = list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list);
  const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  return widest + checkBox + list->iconSize().width() + kItemGaps + scrollBar + 2 * list->frameWidth();
}

// The height of `rows` entries of `list` and its frame.
int ListHeight(const QListWidget* list, int rows) {
  const int row = std::max(list->fontMetrics().height(), list->iconSize().height()) + kRowGaps;
  return rows * row + 2 * list->frameWidth();
}

}  // namespace

TrendWindow::TrendWindow(const TrendHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history), selection_(TrendSelection::Load()) {
  setObjectName(QStringLiteral("trendWindow"));
  setWindowTitle(Q(Text(IDS_TREND_TITLE)));
  setWindowIcon(ProgramIcon());
  time_.SetSpanIndex(selection_.spanIndex);

  auto* unitsHeading = new QLabel(Q(Text(IDS_TREND_UNITS)), this);
  unitList_ = MakeCheckList(this, QStringLiteral("trendUnits"));
  auto* quantitiesHeading = new QLabel(Q(Text(IDS_TREND_QUANTITIES)), this);
  quantityList_ = MakeCheckList(this, QStringLiteral("trendQuantities"));
  auto* lists = new QVBoxLayout;
  lists->addWidget(unitsHeading);
  lists->addWidget(unitList_, 1);
  lists->addWidget(quantitiesHeading);
  lists->addWidget(quantityList_, 1);

  auto* spanLabel = new QLabel(Q(Text(IDS_TREND_SPAN)), this);
  spanChoice_ = new QComboBox(this);
  spanChoice_->setObjectName(QStringLiteral("trendSpan"));
  for (int64_t span : TrendTimeWindow::Spans()) spanChoice_->addItem(SpanText(span));
  spanChoice_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  spanLabel->setBuddy(spanChoice_);
  liveButton_ = new QPushButton(Q(Text(IDS_TREND_LIVE)), this);
  liveButton_->setObjectName(QStringLiteral("trendLive"));
  liveButton_->setAutoDefault(false);
  auto* bar = new QHBoxLayout;
  bar->addWidget(spanLabel);
  bar->addWidget(spanChoice_);
  bar->addStretch(1);
  bar->addWidget(liveButton_);

  chartArea_ = new QScrollArea(this);
  chartArea_->setObjectName(QStringLiteral("trendCharts"));
  chartArea_->setWidgetResizable(true);
  chartArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chartArea_->setFrameShape(QFrame::NoFrame);
  chartBox_ = new QWidget(chartArea_);
  chartLayout_ = new QVBoxLayout(chartBox_);
  chartLayout_->setContentsMargins(0, 0, 0, 0);
  nothingChosen_ = new QLabel(Q(Text(IDS_TREND_NOTHING_CHOSEN)), chartBox_);
  nothingChosen_->setAlignment(Qt::AlignCenter);
  chartLayout_->addWidget(nothingChosen_);
  chartArea_->setWidget(chartBox_);
  panBar_ = new QScrollBar(Qt::Horizontal, this);
  panBar_->setObjectName(QStringLiteral("trendPan"));

  auto* right = new QVBoxLayout;
  right->addLayout(bar);
  right->addWidget(chartArea_, 1);
  right->addWidget(panBar_);
  auto* whole = new QHBoxLayout(this);
  whole->addLayout(lists);
  whole->addLayout(right, 1);

  timer_ = new QTimer(this);
  timer_->setInterval(kRedrawMs);
  connect(timer_, &QTimer::timeout, this, [this] { OnTick(); });

  FillQuantityList();
  UpdateUnitList();
  RebuildCharts();
  spanChoice_->setCurrentIndex(static_cast<int>(time_.SpanIndex()));  // before its handler is connected
  connect(unitList_, &QListWidget::itemChanged, this, [this] { OnUnitChecked(); });
  connect(quantityList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { OnQuantityChecked(item); });
  connect(spanChoice_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (programmaticChange_ > 0 || index < 0) return;
    time_.SetSpanIndex(static_cast<size_t>(index));
    selection_.spanIndex = time_.SpanIndex();
    selection_.Save();
    Invalidate();
  });
  connect(liveButton_, &QPushButton::clicked, this, [this] {
    time_.Follow();
    Invalidate();
  });
  connect(panBar_, &QScrollBar::valueChanged, this, [this](int value) { OnPanBar(value); });

  UpdateMinimumSize();
  resize(FirstSize());
}

QSize TrendWindow::FirstSize() const {
  // Within the screen's free area, with room left for the window's frame, and never
  // below what the window needs.
  QSize size(std::max(kInitialWidth, minimumWidth()), std::max(kInitialHeight, minimumHeight()));
  if (const QScreen* where = screen()) {
    const QSize room = where->availableSize() * kScreenShare / 100;
    size = size.boundedTo(room).expandedTo(minimumSize());
  }
  return size;
}

TrendWindow::~TrendWindow() { timer_->stop(); }

bool TrendWindow::RedrawTimerRunning() const { return timer_->isActive(); }

void TrendWindow::UpdateMinimumSize() {
  // Both lists as wide as the wider needs (the colour marks count in both, so that the
  // texts line up), and high enough for a few entries each.
  const int lists = std::max(ListWidth(unitList_), ListWidth(quantityList_));
  unitList_->setFixedWidth(lists);
  quantityList_->setFixedWidth(lists);
  unitList_->setMinimumHeight(ListHeight(unitList_, kUnitRows));
  quantityList_->setMinimumHeight(ListHeight(quantityList_, kQuantityRows));
  // The chart area has room for any one chart whole beside its scroll bar, so that the
  // least size does not change with the choice; the layout's minimum then shows every
  // text whole, and the window never shrinks below it.
  QSize chart;
  for (const TrendQuantityInfo& info : TrendQuantities()) chart = chart.expandedTo(TrendChart::MinimumSizeFor(info, font()));
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, chartArea_);
  chartArea_->setMinimumSize(chart.width() + scrollBar, chart.height());
  setMinimumSize(layout()->minimumSize());
}

void TrendWindow::FillQuantityList() {
  ++programmaticChange_;
  for (const TrendQuantityInfo& info : TrendQuantities()) {
    auto* item = new QListWidgetItem(Q(info.title), quantityList_);
    item->setData(kQuantityRole, static_cast<int>(info.quantity));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(selection_.quantities.count(info.quantity) != 0 ? Qt::Checked : Qt::Unchecked);
  }
  --programmaticChange_;
}

void TrendWindow::UpdateUnitList() {
  std::vector<int> units = history_.Units();
  if (selection_.units) units.insert(units.end(), selection_.units->begin(), selection_.units->end());
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  if (units == listedUnits_) return;
  ++programmaticChange_;
  unitList_->clear();
  for (int unit : units) {
    auto* item = new QListWidgetItem(LineMark(unit), Q(ModuleName(unit, kNameList)), unitList_);
    item->setData(kUnitRole, unit);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(selection_.ShowsUnit(unit) ? Qt::Checked : Qt::Unchecked);
  }
  listedUnits_ = units;
  UpdateMinimumSize();
  --programmaticChange_;
  for (TrendChart* chart : charts_) chart->SetUnits(ShownUnits());
}

std::vector<int> TrendWindow::ShownUnits() const {
  // Lines only for units the history has samples of.
  std::vector<int> shown;
  for (int unit : history_.Units()) {
    if (selection_.ShowsUnit(unit)) shown.push_back(unit);
  }
  return shown;
}

void TrendWindow::OnUnitChecked() {
  if (programmaticChange_ > 0) return;
  // The first choice of the user fixes the set: until then every unit was shown.
  std::set<int> units;
  for (int row = 0; row < unitList_->count(); ++row) {
    const QListWidgetItem* entry = unitList_->item(row);
    if (entry->checkState() == Qt::Checked) units.insert(entry->data(kUnitRole).toInt());
  }
  if (selection_.units) {
    // Chosen units the list does not show (none yet) stay chosen.
    for (int unit : *selection_.units) {
      if (std::find(listedUnits_.begin(), listedUnits_.end(), unit) == listedUnits_.end()) units.insert(unit);
    }
  }
  selection_.units = std::move(units);
  selection_.Save();
  for (TrendChart* chart : charts_) chart->SetUnits(ShownUnits());
  Invalidate();
}

void TrendWindow::OnQuantityChecked(QListWidgetItem* item) {
  if (programmaticChange_ > 0) return;
  const auto quantity = static_cast<TrendQuantity>(item->data(kQuantityRole).toInt());
  if (item->checkState() == Qt::Checked) selection_.quantities.insert(quantity); else selection_.quantities.erase(quantity);
  selection_.Save();
  RebuildCharts();
  Invalidate();
}

void TrendWindow::RebuildCharts() {
  std::vector<TrendChart*> kept;
  for (TrendChart* chart : charts_) {
    if (selection_.quantities.count(chart->Quantity()) != 0) {
      kept.push_back(chart);
    } else {
      delete chart;
    }
  }
  charts_.clear();
  // In the order of the quantity list, the kept charts reused.
  for (const TrendQuantityInfo& info : TrendQuantities()) {
    if (selection_.quantities.count(info.quantity) == 0) continue;
    const auto it = std::find_if(kept.begin(), kept.end(), [&](TrendChart* c) { return c->Quantity() == info.quantity; });
    TrendChart* chart = it != kept.end() ? *it : nullptr;
    if (chart == nullptr) {
      chart = new TrendChart(info, chartBox_);
      chart->SetUnits(ShownUnits());
      connect(chart, &TrendChart::zoomRequested, this, [this](int steps) { OnZoom(steps); });
      connect(chart, &TrendChart::panRequested, this, [this](int pixels, int width) { OnPan(pixels, width); });
    }
    chartLayout_->removeWidget(chart);
    chartLayout_->addWidget(chart);
    charts_.push_back(chart);
  }
  nothingChosen_->setVisible(charts_.empty());
}

void TrendWindow::OnZoom(int steps) {
  time_.Zoom(steps);
  selection_.spanIndex = time_.SpanIndex();
  selection_.Save();
  ++programmaticChange_;
  spanChoice_->setCurrentIndex(static_cast<int>(time_.SpanIndex()));
  --programmaticChange_;
  Invalidate();
}

void TrendWindow::OnPan(int pixels, int plotWidth) {
  if (plotWidth <= 0) return;
  // A drag to the right brings earlier samples into view.
  time_.PanBy(-time_.SpanMs() * pixels / plotWidth);
  Invalidate();
}

void TrendWindow::OnPanBar(int value) {
  if (programmaticChange_ > 0) return;
  if (value >= panBar_->maximum()) {
    time_.Follow();  // the bar's right end is the newest sample, to the millisecond
  } else {
    time_.PanTo(time_.EarliestEndMs() + int64_t{value} * 1000);
  }
  Invalidate();
}

void TrendWindow::UpdatePanBar() {
  // In seconds: 24 hours of history fit an int many times over.
  const int64_t earliestEnd = time_.EarliestEndMs();
  const auto maximum = static_cast<int>((time_.NewestMs() - earliestEnd) / 1000);
  ++programmaticChange_;
  panBar_->setRange(0, maximum);
  panBar_->setPageStep(static_cast<int>(time_.SpanMs() / 1000));
  panBar_->setSingleStep(std::max(1, static_cast<int>(time_.SpanMs() / 10000)));
  panBar_->setValue(time_.Following() ? maximum : static_cast<int>((time_.EndMs() - earliestEnd) / 1000));
  --programmaticChange_;
  liveButton_->setEnabled(!time_.Following());
}

void TrendWindow::Invalidate() {
  viewChanged_ = true;
  UpdatePanBar();
}

void TrendWindow::UpdateTimer() {
  const bool seen = isVisible() && !isMinimized();
  if (seen && !timer_->isActive()) {
    timer_->start();
    OnTick();  // at once, not a tick later
  } else if (!seen) {
    timer_->stop();
  }
}

void TrendWindow::OnTick() {
  if (history_.Revision() == drawnRevision_ && !viewChanged_) return;
  Redraw();
}

void TrendWindow::Redraw() {
  drawnRevision_ = history_.Revision();
  viewChanged_ = false;
  ++redraws_;
  UpdateUnitList();
  if (history_.Size() > 0) {
    time_.SetHeld(history_.TimeAt(0), history_.TimeAt(history_.Size() - 1));
  } else {
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    time_.SetHeld(now, now);
  }
  UpdatePanBar();
  for (TrendChart* chart : charts_) chart->Draw(history_, time_.StartMs(), time_.EndMs());
  AlignPlotAreas();
}

void TrendWindow::AlignPlotAreas() {
  // Each chart laid out now, with its value labels as drawn; then every plot area starts
  // where the one with the widest labels starts, so that one time lines up in all.
  int left = 0;
  for (TrendChart* chart : charts_) {
    if (QGraphicsLayout* layout = chart->chart()->layout()) layout->activate();
    left = std::max(left, chart->NaturalPlotLeft());
  }
  for (TrendChart* chart : charts_) {
    chart->SetLeftPad(left - chart->NaturalPlotLeft());
    if (QGraphicsLayout* layout = chart->chart()->layout()) layout->activate();
  }
}

void TrendWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateTimer();
}

void TrendWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  UpdateTimer();
}

void TrendWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    UpdateTimer();
  } else if (event->type() == QEvent::FontChange) {
    UpdateMinimumSize();
  }
}

void TrendWindow::keyPressEvent(QKeyEvent* event) {
  // Escape closes the window like its close box; the window itself is kept.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kestrava
