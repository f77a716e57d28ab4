#include "ui/LogWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <QTimer>
#include <QTreeView>

#include "app/ModuleNames.h"
#include "app/StringTable.h"
#include "eventlog/CEventLogWindow.h"
#include "ui/LogCellDelegate.h"
#include "ui/LogListModel.h"
#include "ui/ProgramIcon.h"

namespace kestrava {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kFirstHeight = 420;
constexpr int kFirstEventRoom = 460;  // the event column's share of the first size: most texts show whole
constexpr int kCellPadding = 16;  // the margins a cell keeps around its text
constexpr int kFilterHeight = 22;
constexpr int kUnitChoiceWidth = 170;
constexpr int kUnitsInSystem = 23;  // units 0 .. 22
constexpr int kEventColumn = 3;
constexpr int kModulesColumn = 2;

// A column is at least as wide as the widths it was given, and wide enough for its
// heading and for the longest text it usually shows in the list's font, with the
// padding its cells keep.
int ColumnWidth(const QTreeView* list, int given, StringId heading, const QString& sample) {
  const int text = std::max(list->header()->fontMetrics().horizontalAdvance(Q(Text(heading))),
                            list->fontMetrics().horizontalAdvance(sample));
  return std::max(given, text + kCellPadding + 2 * LogCellDelegate::Padding(list->fontMetrics()));
}

}  // namespace

LogWindow::LogWindow(CEventLogWindow& logic, QWidget* parent)
    : QWidget(parent, Qt::Window), logic_(logic), list_(new QTreeView(this)),
      model_(new LogListModel(logic.List().Rows(), this)), filter_(new QLineEdit(this)) {
  setWindowIcon(ProgramIcon());
  setWindowTitle(Q(Text(IDS_LOG_WINDOW_TITLE)));
  setMinimumSize(CEventLogWindow::kMinimumWidth, CEventLogWindow::kMinimumHeight);

  list_->setModel(model_);
  list_->setItemDelegate(new LogCellDelegate(list_));
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setTextElideMode(Qt::ElideRight);
  QHeaderView* header = list_->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  const int widths[] = {
      ColumnWidth(list_, kTimeWidth, IDS_LOG_COLUMN_TIME, QStringLiteral("2026-12-18  00:00:00.0")),
      ColumnWidth(list_, kIntervalWidth, IDS_LOG_COLUMN_INTERVAL, QStringLiteral("+ 99 d 23:59:59.9")),
      ColumnWidth(list_, kModulesWidth, IDS_LOG_COLUMN_MODULES, Q(Text(IDS_MODULE_BYPASS)) + QStringLiteral(", 1-20")),
      kEventWidth,
  };
  for (int column = 0; column < 4; ++column) header->resizeSection(column, widths[column]);
  const int firstWidth = 12 + widths[0] + widths[1] + widths[2] + std::max(widths[3], kFirstEventRoom) +
                         list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
  connect(header, &QHeaderView::sectionResized, this, [this](int section) {
    if (section < 3) FitLastColumn();
  });
  connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this] { FitLastColumn(); });
  list_->viewport()->installEventFilter(this);  // the viewport narrows when a scroll bar comes

  filter_->setPlaceholderText(Q(Text(IDS_LOG_FILTER_HINT)));
  filter_->setClearButtonEnabled(true);
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    filterText_ = text;
    ApplyFilter();
  });
  if (logic.IsSystemWindow()) {
    unitChoice_ = new QComboBox(this);
    unitChoice_->addItem(Q(Text(IDS_LOG_ALL_UNITS)), -1);
    connect(unitChoice_, &QComboBox::currentIndexChanged, this, [this](int index) {
      filterUnit_ = unitChoice_->itemData(index).toInt();
      ApplyFilter();
    });
  }

  const std::pair<LogButton, StringId> buttons[] = {{LogButton::ReadAgain, IDS_LOG_READ_AGAIN},
                                                    {LogButton::Stop, IDS_LOG_STOP},
                                                    {LogButton::Save, IDS_LOG_SAVE},
                                                    {LogButton::Close, IDS_LOG_CLOSE}};
  for (const auto& [which, text] : buttons) {
    auto* button = new QPushButton(Q(Text(text)), this);
    button->setAutoDefault(false);
    buttons_[which] = button;
  }
  connect(buttons_[LogButton::ReadAgain], &QPushButton::clicked, this, [this] { logic_.OnReadAgain(); });
  connect(buttons_[LogButton::Stop], &QPushButton::clicked, this, [this] { logic_.OnStop(); });
  connect(buttons_[LogButton::Save], &QPushButton::clicked, this, [this] { logic_.OnSave(); });
  connect(buttons_[LogButton::Close], &QPushButton::clicked, this, [this] { logic_.OnCloseButton(); });

  resize(firstWidth, kFirstHeight);
  // Centred over the main window, or on the screen.
  const QRect area = parent != nullptr && parent->isVisible() ? parent->frameGeometry()
                     : QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                   : QRect(0, 0, firstWidth, kFirstHeight);
  move(area.center() - QPoint(firstWidth / 2, kFirstHeight / 2));
  PlaceControls();
}

LogWindow::~LogWindow() = default;

void LogWindow::SetTitle(const std::string& title) { setWindowTitle(Q(title)); }

void LogWindow::EnableButton(LogButton which, bool enabled) { buttons_.at(which)->setEnabled(enabled); }

void LogWindow::Restore() {
  showNormal();
  raise();
  activateWindow();
}

void LogWindow::Hide() { hide(); }

void LogWindow::RowInserted(int position) {
  model_->RowInserted(position);
  OfferUnitsOf(position);
  FilterRow(position);
  ScrollLater();
}

void LogWindow::RowRemoved(int position) { model_->RowRemoved(position); }

void LogWindow::CellChanged(int position, int column) {
  model_->CellChanged(position, column);
  if (column == kModulesColumn) {  // another unit's report joined the event
    OfferUnitsOf(position);
    FilterRow(position);
  }
}

void LogWindow::ColumnChanged(int first, int last, int column) { model_->ColumnChanged(first, last, column); }

void LogWindow::AllRowsRemoved() { model_->AllRowsRemoved(); }

// While no row is selected the newest rows stay in view; once per burst of insertions.
void LogWindow::ScrollLater() {
  if (scrollPending_) return;
  scrollPending_ = true;
  // The zero timer fires when control is back in the event loop, so 50 rows inserted in one go
  // cause one scroll. The selection is looked at then, not at the insertion.
  QTimer::singleShot(0, this, [this] {
    scrollPending_ = false;
    if (!list_->selectionModel()->hasSelection()) list_->scrollToBottom();
  });
}

bool LogWindow::Filtering() const { return filterUnit_ >= 0 || !filterText_.isEmpty(); }

bool LogWindow::RowShown(int position) const {
  const LogRowList& rows = logic_.List().Rows();
  if (position < 0 || position >= rows.Count()) return true;
  const LogRow* row = rows.Item(position);
  if (row == nullptr) return true;  // the status row is no event
  if (filterUnit_ >= 0 && (row->moduleMask & (1u << filterUnit_)) == 0) return false;
  return filterText_.isEmpty() || Q(rows.Cell(position, kEventColumn)).contains(filterText_, Qt::CaseInsensitive);
}

void LogWindow::FilterRow(int position) {
  if (Filtering()) list_->setRowHidden(position, QModelIndex(), !RowShown(position));
}

// The choice lists only the units there are rows of, so that a system of three modules
// does not offer twenty; a unit once offered stays, also after the list is read again.
void LogWindow::OfferUnitsOf(int position) {
  if (unitChoice_ == nullptr) return;
  const LogRowList& rows = logic_.List().Rows();
  const LogRow* row = position >= 0 && position < rows.Count() ? rows.Item(position) : nullptr;
  if (row == nullptr) return;
  for (int unit = 0; unit < kUnitsInSystem; ++unit) {
    if ((row->moduleMask & (1u << unit)) == 0) continue;
    int index = 1;  // after "every unit"
    while (index < unitChoice_->count() && unitChoice_->itemData(index).toInt() < unit) ++index;
    if (index < unitChoice_->count() && unitChoice_->itemData(index).toInt() == unit) continue;
    unitChoice_->insertItem(index, Q(ModuleName(unit, kNameFull)), unit);
  }
}

void LogWindow::ApplyFilter() {
  const int count = model_->rowCount();
  for (int position = 0; position < count; ++position) list_->setRowHidden(position, QModelIndex(), !RowShown(position));
}

//   filter line   6, 6, w - 12 (less the unit choice and a gap of 6 in the system
//                 window), height 22; unit choice w - 176, 6, 170 x 22
//   list          6, 34, w - 12, h - 71
//   buttons       y h - 27, height 22: "Читать снова" x 6, "Остановить" x 120 (108 wide),
//                 "Сохр. как текст" x w - 292 (170 wide), "Закрыть" x w - 116 (108 wide)
void LogWindow::PlaceControls() {
  const int w = width();
  const int h = height();
  const int listTop = 6 + kFilterHeight + 6;
  if (unitChoice_ != nullptr) {
    unitChoice_->setGeometry(w - 6 - kUnitChoiceWidth, 6, kUnitChoiceWidth, kFilterHeight);
    filter_->setGeometry(6, 6, w - 18 - kUnitChoiceWidth, kFilterHeight);
  } else {
    filter_->setGeometry(6, 6, w - 12, kFilterHeight);
  }
  list_->setGeometry(6, listTop, w - 12, h - 37 - listTop);
  buttons_[LogButton::ReadAgain]->setGeometry(6, h - 27, 108, 22);
  buttons_[LogButton::Stop]->setGeometry(120, h - 27, 108, 22);
  buttons_[LogButton::Save]->setGeometry(w - 292, h - 27, 170, 22);
  buttons_[LogButton::Close]->setGeometry(w - 116, h - 27, 108, 22);
  FitLastColumn();
}

void LogWindow::FitLastColumn() {
  QHeaderView* header = list_->header();
  // A viewport of 760 with columns of 122, 85 and 75 leaves 478. When nothing is left, the last
  // column keeps its width.
  const int width = list_->viewport()->width() - header->sectionSize(0) - header->sectionSize(1) - header->sectionSize(2);
  if (width > 0 && width != header->sectionSize(3)) header->resizeSection(3, width);
}

void LogWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!isMinimized()) PlaceControls();
}

void LogWindow::closeEvent(QCloseEvent* event) {
  // The logic decides: the window hides itself when it closes.
  event->ignore();
  logic_.OnCloseButton();
}

bool LogWindow::eventFilter(QObject* watched, QEvent* event) {
  // The viewport already has its new width when this event arrives. The base call returns false,
  // so the viewport still handles the event itself.
  if (watched == list_->viewport() && event->type() == QEvent::Resize) FitLastColumn();
  return QWidget::eventFilter(watched, event);
}

void LogWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kestrava
