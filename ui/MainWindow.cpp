/*
 * Connects the main dialog's logic to Qt widgets: clicks, selections, timer ticks, resizes and
 * close requests go to CMainDialog, while the setters put texts, geometry, columns and rows on the
 * screen. Widgets are found by their MainControl id in one map, which the constructor fills before
 * OnInitDialog hands the window to the logic. SetRows writes a whole list at once, SetCell holds
 * single changes until a one-shot timer fires, and both end in ShowCell. Selection changes made by
 * the code itself are counted out, so that they do not reach the logic as the user's clicks.
 */
#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <utility>

#include "app/StringTable.h"
#include "monitor/CMainDialog.h"
#include "ui/AboutBox.h"
#include "ui/ConnectionDialogWidget.h"
#include "ui/ListCellDelegate.h"
#include "ui/ListHeader.h"
#include "ui/ProgramIcon.h"

namespace kestrava {

namespace {

// The warning threshold keeps this category's debug messages off until a logging rule turns them
// on.
Q_LOGGING_CATEGORY(listPaintLog, "kestrava.ui.listpaint", QtWarningMsg)

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The client size the window opens with; the user may resize it freely above the minimum.
constexpr int kInitialWidth = 1000;
constexpr int kInitialHeight = 600;

// Room a list cell needs around its text: the item margins and the grid.
constexpr int kCellPadding = 12;

// Lines a list header may take.
constexpr int kHeaderLines = 3;

// Room a button needs around its text to show it whole: the frame and the bevel.
constexpr int kButtonPaddingWidth = 12;
constexpr int kButtonPaddingHeight = 4;

Qt::Alignment QtAlignment(ColumnAlign align) {
  return (align == ColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// The handler of each button of the main window, and the tooltip that says what it does
// (0: none, for the button that is never shown).
struct ButtonAction {
  MainControl control;
  // A plain function pointer is enough because the lambdas in the table capture nothing; the logic
  // is passed in at each click.
  void (*handler)(CMainDialog& logic);
  StringId tip;
};

// The constructor makes one button per entry and connects it. A button without an entry would not
// be in controls_, and button() would return null for it.
const ButtonAction kButtonActions[] = {
    {MainControl::RefreshButton, [](CMainDialog& logic) { logic.OnRefresh(); }, IDS_TIP_REFRESH},
    {MainControl::PasswordButton, [](CMainDialog& logic) { logic.OnPassword(); }, IDS_TIP_PASSWORD},
    {MainControl::ConnectButton, [](CMainDialog& logic) { logic.OnConnect(); }, IDS_TIP_CONNECT},
    {MainControl::DisconnectButton, [](CMainDialog& logic) { logic.OnDisconnect(); }, IDS_TIP_DISCONNECT},
    {MainControl::CalibrationButton, [](CMainDialog& logic) { logic.OnCalibration(); }, StringId{}},
    {MainControl::LogButton, [](CMainDialog& logic) { logic.OnLog(); }, IDS_TIP_LOG},
    {MainControl::ModuleControlButton, [](CMainDialog& logic) { logic.OnModuleControl(); }, IDS_TIP_MODULE_CONTROL},
    {MainControl::FirmwareUpdateButton, [](CMainDialog& logic) { logic.OnFirmwareUpdate(); }, IDS_TIP_FIRMWARE_UPDATE},
    {MainControl::SystemParametersButton, [](CMainDialog& logic) { logic.OnSystemParameters(); },
     IDS_TIP_SYSTEM_PARAMETERS},
    {MainControl::InverterParametersButton, [](CMainDialog& logic) { logic.OnInverterParameters(); },
     IDS_TIP_INVERTER_PARAMETERS},
    {MainControl::BypassParametersButton, [](CMainDialog& logic) { logic.OnBypassParameters(); },
     IDS_TIP_BYPASS_PARAMETERS},
    {MainControl::ExitButton, [](CMainDialog& logic) { logic.OnExit(); }, IDS_TIP_EXIT},
};

}  // namespace

MainWindow::MainWindow(CMainDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(ProgramIcon());
  setSizeGripEnabled(false);

  moduleList_ = MakeList(MainControl::ModuleList);
  bypassList_ = MakeList(MainControl::BypassList);
  // MakeList turns header clicks off for both lists; here they come back for the module list
  // alone, and the logic gets the column's number.
  moduleList_->header()->setSectionsClickable(true);
  connect(moduleList_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    logic_.OnColumnClick(column);
  });
  connect(moduleList_, &QTreeWidget::itemSelectionChanged, this, [this] { OnListSelectionChanged(StatusList::Modules); });
  connect(bypassList_, &QTreeWidget::itemSelectionChanged, this, [this] { OnListSelectionChanged(StatusList::Bypass); });

  for (const ButtonAction& action : kButtonActions) {
    QPushButton* pushButton = MakeButton(action.control);
    if (action.tip != StringId{}) pushButton->setToolTip(Q(Text(action.tip)));
    // A local copy lets the lambda capture the pointer by value instead of the loop's reference.
    const auto handler = action.handler;
    connect(pushButton, &QPushButton::clicked, this, [this, handler] { handler(logic_); });
  }

  statusText_ = new QLabel(this);
  statusText_->setObjectName(QStringLiteral("statusText"));
  statusText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The label's shown text depends on its width, so eventFilter watches its resizes and cuts the
  // text anew.
  statusText_->installEventFilter(this);
  controls_[MainControl::StatusText] = statusText_;

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { logic_.OnTimer(); });
  cellRefresh_ = new QTimer(this);
  cellRefresh_->setSingleShot(true);
  cellRefresh_->setInterval(kCellRefreshMs);
  connect(cellRefresh_, &QTimer::timeout, this, [this] { ShowPendingCells(); });
  // A tree widget paints on its viewport, so a filter on the list itself would not see those paint
  // events.
  for (QTreeWidget* widget : {moduleList_, bypassList_}) widget->viewport()->installEventFilter(this);

  auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(about, &QShortcut::activated, this, [this] { logic_.OnAbout(); });

  resize(kInitialWidth, kInitialHeight);
  // Last, because the logic may use every control from this call on. The window is still hidden
  // and gets its resize event only when it is shown, so the size is passed here.
  logic_.OnInitDialog(*this, width(), height());
}

MainWindow::~MainWindow() {
  // The logic may already be gone: nothing the children do while they are destroyed
  // (selections cleared, the timer stopped) may reach it.
  timer_->stop();
  cellRefresh_->stop();
  // findChildren searches the whole tree below the window, so objects inside the lists, such as
  // their headers, fall silent too, not just the direct children.
  for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
}

// Setup shared by both lists. The widget is a child of the window, which deletes it, and its entry
// in controls_ is what lets PlaceControls, ShowControl and EnableControl reach it.
QTreeWidget* MainWindow::MakeList(MainControl id) {
  auto* widget = new QTreeWidget(this);
  // Both lists have room for headers over three lines.
  widget->setHeader(new ListHeader(kHeaderLines, widget));
  widget->setItemDelegate(new ListCellDelegate(widget));
  widget->setObjectName(id == MainControl::ModuleList ? QStringLiteral("moduleList") : QStringLiteral("bypassList"));
  widget->setRootIsDecorated(false);
  widget->setItemsExpandable(false);
  widget->setUniformRowHeights(true);
  widget->setSelectionMode(QAbstractItemView::SingleSelection);
  widget->setSelectionBehavior(QAbstractItemView::SelectRows);
  widget->setAllColumnsShowFocus(true);
  // Qt must not reorder the rows itself: row numbers exchanged with the logic are positions in the
  // order SetRows was given. A click on a header only asks the logic.
  widget->setSortingEnabled(false);
  widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  widget->header()->setStretchLastSection(false);
  widget->header()->setSectionsMovable(false);
  widget->header()->setSectionsClickable(false);
  widget->header()->setSortIndicatorShown(false);
  controls_[id] = widget;
  return widget;
}

QPushButton* MainWindow::MakeButton(MainControl id) {
  auto* pushButton = new QPushButton(this);
  // The name carries the id's numeric value, so an id of value 5 gives "button5"; renumbering the
  // enum renames the buttons.
  pushButton->setObjectName(QStringLiteral("button%1").arg(static_cast<int>(id)));
  // Enter must never press a button of the main window.
  pushButton->setAutoDefault(false);
  pushButton->setDefault(false);
  controls_[id] = pushButton;
  return pushButton;
}

// Returns null for an id that has no widget; the setters test for it and then do nothing.
QWidget* MainWindow::control(MainControl id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QTreeWidget* MainWindow::list(StatusList which) const {
  return which == StatusList::Modules ? moduleList_ : bypassList_;
}

// Null also for the lists and the status label, since the cast fails on anything but a button.
// SetControlText relies on this to tell the cases apart.
QPushButton* MainWindow::button(MainControl id) const { return qobject_cast<QPushButton*>(control(id)); }

void MainWindow::SetTitle(const std::string& text) { setWindowTitle(Q(text)); }

// The status text is stored whole first, because the label may show only part of it. Text for a
// control that is neither a button nor the status label is dropped.
void MainWindow::SetControlText(MainControl id, const std::string& text) {
  if (QPushButton* pushButton = button(id)) {
    pushButton->setText(Q(text));
  } else if (id == MainControl::StatusText) {
    statusWhole_ = Q(text);
    ShowStatusText();
  }
}

void MainWindow::EnableControl(MainControl id, bool enabled) {
  if (QWidget* widget = control(id)) widget->setEnabled(enabled);
}

void MainWindow::ShowControl(MainControl id, bool visible) {
  if (QWidget* widget = control(id)) widget->setVisible(visible);
}

void MainWindow::PlaceControls(const std::vector<ControlPlacement>& placements) {
  // With updates held, the controls move without a repaint after each step, and the window is
  // painted once at the end.
  setUpdatesEnabled(false);
  for (const ControlPlacement& placement : placements) {
    if (QWidget* widget = control(placement.control)) {
      widget->setGeometry(placement.left, placement.top, placement.width, placement.height);
    }
  }
  setUpdatesEnabled(true);
  update();
}

void MainWindow::SetMinimumSize(int width, int height) { setMinimumSize(width, height); }

// Must come before the SetRows that fills the list: rows created there take their alignment from
// alignments_ and their number of cells from the column count set here.
void MainWindow::SetColumns(StatusList which, const std::vector<ListColumn>& columns) {
  QTreeWidget* widget = list(which);
  widget->setColumnCount(static_cast<int>(columns.size()));
  QTreeWidgetItem* header = widget->headerItem();
  std::vector<Qt::Alignment>& alignments = alignments_[static_cast<int>(which)];
  alignments.clear();
  for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
    const ListColumn& columnInfo = columns[static_cast<size_t>(column)];
    alignments.push_back(QtAlignment(columnInfo.align));
    header->setText(column, Q(columnInfo.header));
    // A column without a tip of its own shows its full heading, which may be cut with an ellipsis
    // in the header.
    header->setToolTip(column, Q(columnInfo.tip.empty() ? columnInfo.header : columnInfo.tip));
    header->setTextAlignment(column, QtAlignment(columnInfo.align));
    widget->setColumnWidth(column, HeaderWidth(which, Q(columnInfo.header), columnInfo.width));
  }
}

void MainWindow::SetColumnHeader(StatusList which, int column, const std::string& text) {
  QTreeWidget* widget = list(which);
  QTreeWidgetItem* header = widget->headerItem();
  header->setText(column, Q(text));
  header->setToolTip(column, Q(text));
  // The search starts at the present width, so a new heading can widen the column but not narrow
  // it, and any width gained from long values is kept.
  widget->setColumnWidth(column, HeaderWidth(which, Q(text), widget->columnWidth(column)));
}

int MainWindow::HeaderWidth(StatusList which, const QString& header, int width) const {
  // A column widens until its header shows whole over the header's lines.
  return static_cast<const ListHeader*>(list(which)->header())->WidthToShow(header, width);
}

// The bypass list reports only a height, the module list no size at all. For a button or the
// status label it is the text plus padding: a text 80 wide in a font 15 high gives 92 x 19.
ControlSize MainWindow::PreferredSize(MainControl id) const {
  if (id == MainControl::BypassList) return {0, BypassListHeight()};
  const QWidget* widget = control(id);
  if (widget == nullptr || id == MainControl::ModuleList) return {};
  const QFontMetrics metrics = widget->fontMetrics();
  const QPushButton* pushButton = qobject_cast<const QPushButton*>(widget);
  // The whole status text is measured, not the label's: a text already cut would ask for no more
  // room than it has, and the label could not grow back.
  const QString text = pushButton != nullptr ? pushButton->text() : statusWhole_;
  return {metrics.horizontalAdvance(text) + kButtonPaddingWidth, metrics.height() + kButtonPaddingHeight};
}

int MainWindow::BypassListHeight() const {
  // The row's height as the list lays it out, from a row made for the purpose when the
  // list has none yet.
  int rowHeight = bypassList_->topLevelItemCount() > 0 ? bypassList_->sizeHintForRow(0) : -1;
  if (rowHeight <= 0) {
    // The probe is in the list only while it is measured; deleting a tree item also takes it out
    // of its tree, so the list is empty again afterwards.
    auto* probe = new QTreeWidgetItem(QStringList{QStringLiteral("Ag")});
    bypassList_->addTopLevelItem(probe);
    rowHeight = bypassList_->sizeHintForRow(0);
    delete probe;
  }
  const int scrollBar = bypassList_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bypassList_);
  // Room for the horizontal scroll bar is counted whether or not it shows, so its appearance does
  // not cover the row. With a frame of 1, a header of 45, a row of 18 and a bar of 17 the height
  // is 2 + 45 + 18 + 17 = 82.
  return 2 * bypassList_->frameWidth() + bypassList_->header()->sizeHint().height() + rowHeight + scrollBar;
}

// Brings the list to exactly the given number of rows, trimming or adding at the end, then
// rewrites the cells that differ. Going from 5 rows to 3 deletes rows 4 and 3. The selection ends
// up empty, so a caller that wants one calls SelectRow afterwards.
void MainWindow::SetRows(StatusList which, const std::vector<std::vector<std::string>>& rows) {
  QTreeWidget* widget = list(which);
  // The rows carry every text in force, so held cell changes are superseded.
  pendingCells_[static_cast<int>(which)].clear();
  // While this is above zero OnListSelectionChanged returns at once; otherwise clearing the
  // selection would reach the logic as a click on nothing. Each increment needs its decrement on
  // every way out.
  ++programmaticChange_;
  // Rows are reused rather than rebuilt, so that the scroll position survives re-sorting.
  widget->clearSelection();
  while (widget->topLevelItemCount() > static_cast<int>(rows.size())) {
    // takeTopLevelItem hands the item's ownership to the caller, hence the delete.
    delete widget->takeTopLevelItem(widget->topLevelItemCount() - 1);
  }
  const std::vector<Qt::Alignment>& alignments = alignments_[static_cast<int>(which)];
  while (widget->topLevelItemCount() < static_cast<int>(rows.size())) {
    auto* item = new QTreeWidgetItem;
    for (int column = 0; column < static_cast<int>(alignments.size()); ++column) {
      item->setTextAlignment(column, alignments[static_cast<size_t>(column)]);
    }
    widget->addTopLevelItem(item);
  }
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    QTreeWidgetItem* item = widget->topLevelItem(row);
    const std::vector<std::string>& cells = rows[static_cast<size_t>(row)];
    for (int column = 0; column < widget->columnCount(); ++column) {
      // A row with fewer texts than the list has columns gets the rest blanked, so nothing stays
      // from the row shown there before.
      const bool given = column < static_cast<int>(cells.size());
      ShowCell(widget, item, column, given ? Q(cells[static_cast<size_t>(column)]) : QString());
    }
  }
  --programmaticChange_;
}

// Changes are keyed by row and column, so a later text replaces an earlier one: three changes of
// cell {2, 4} before the timer fires cost one update. The row is a position in the current order,
// which is why SetRows throws held changes away.
void MainWindow::SetCell(StatusList which, int row, int column, const std::string& text) {
  pendingCells_[static_cast<int>(which)][{row, column}] = Q(text);
  // A running timer is not restarted; a steady stream of changes would otherwise keep putting the
  // refresh off.
  if (!cellRefresh_->isActive()) cellRefresh_->start();
}

void MainWindow::ShowPendingCells() {
  for (StatusList which : {StatusList::Modules, StatusList::Bypass}) {
    QTreeWidget* widget = list(which);
    auto& pending = pendingCells_[static_cast<int>(which)];
    for (const auto& [cell, text] : pending) {
      // A held change for a row the list does not have finds no item and is dropped.
      if (QTreeWidgetItem* item = widget->topLevelItem(cell.first)) ShowCell(widget, item, cell.second, text);
    }
    pending.clear();
  }
}

void MainWindow::ShowCell(QTreeWidget* widget, QTreeWidgetItem* item, int column, const QString& shown) {
  // An unchanged text ends here, which spares the repaint and the measuring.
  if (item->text(column) == shown) return;
  item->setText(column, shown);
  // A value is never cut off: its column widens to fit it (and never narrows again, so
  // that the columns do not jump about as values change).
  const int needed = widget->fontMetrics().horizontalAdvance(shown) + kCellPadding;
  // For example, a text 90 wide needs 102: a column of 100 grows to 102, one of 110 stays.
  if (needed > widget->columnWidth(column)) widget->setColumnWidth(column, needed);
}

// A negative row, or one past the end, just clears the selection. The change is counted as the
// program's own, so the logic is not called back.
void MainWindow::SelectRow(StatusList which, int row) {
  QTreeWidget* widget = list(which);
  ++programmaticChange_;
  widget->clearSelection();
  if (QTreeWidgetItem* item = row >= 0 ? widget->topLevelItem(row) : nullptr) {
    item->setSelected(true);
    // NoUpdate moves the current item, from which the arrow keys go on, without touching the
    // selection made just above.
    widget->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  }
  --programmaticChange_;
}

void MainWindow::OnListSelectionChanged(StatusList which) {
  if (programmaticChange_ > 0) return;
  QTreeWidget* widget = list(which);
  const QList<QTreeWidgetItem*> selected = widget->selectedItems();
  // Anything but exactly one selected row is reported as -1, so the logic also hears when the
  // selection goes away.
  const int row = selected.size() == 1 ? widget->indexOfTopLevelItem(selected.front()) : -1;
  if (which == StatusList::Modules) {
    logic_.OnModuleListClick(row);
  } else {
    logic_.OnBypassListClick(row);
  }
}

void MainWindow::StartTimer(int periodMs) { timer_->start(periodMs); }

void MainWindow::ShowAboutBox() {
  AboutBox box(this);
  box.exec();
}

bool MainWindow::RunConnectionDialog(CConnectionDialog& dialog, CConnectionDialog::Mode mode) {
  ConnectionDialogWidget widget(dialog, this);
  if (std::exchange(confirmConnectionDialog_, false)) {
    // The click waits for the event loop, so it cannot come before Run is entered. With the dialog
    // as its context, the call is dropped if the dialog is destroyed first. The exchange above has
    // cleared the flag, so one request confirms one dialog.
    QTimer::singleShot(0, &widget, [&widget] { widget.confirmButton()->click(); });
  }
  return widget.Run(mode);
}

// click() runs the button's handler before it returns, so a connection dialog opened from there
// sees the flag. It is cleared afterwards for the case that no dialog opened, for instance because
// the button is disabled; the user's next dialog would otherwise confirm itself.
void MainWindow::ConnectWithDialogSettings() {
  confirmConnectionDialog_ = true;
  button(MainControl::ConnectButton)->click();
  confirmConnectionDialog_ = false;
}

// This is the way the window really ends: accept, reject and closeEvent only ask the logic. The
// timer stops first, so no tick reaches the logic after the end.
void MainWindow::EndDialog(int result) {
  timer_->stop();
  QDialog::done(result);
}

void MainWindow::accept() { logic_.OnOk(); }

// QDialog calls this for Escape. The base version is left out on purpose of control: the window
// stays open until the logic calls EndDialog.
void MainWindow::reject() { logic_.OnCancel(); }

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  logic_.OnSize(width(), height(), isMinimized());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close box asks for the end like "Выход"; the window goes only when the logic
  // ends it, once the link is closed.
  event->ignore();
  logic_.OnExit();
}

// A port failure's reason may be longer than the label: the label shows the text's start
// up to an ellipsis (right-aligned, the cut would fall on its start, "Состояние"), and the
// tooltip shows it whole.
void MainWindow::ShowStatusText() {
  // Cut from the stored whole text each time, so a label that has become wider regains what was
  // lost. A text that fits comes back unchanged.
  const QString shown = statusText_->fontMetrics().elidedText(statusWhole_, Qt::ElideRight, statusText_->width());
  statusText_->setText(shown);
  statusText_->setToolTip(statusWhole_);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusText_) {
    // The label already has its new width when the event arrives, so the text can be fitted at
    // once.
    if (event->type() == QEvent::Resize) ShowStatusText();
    return QDialog::eventFilter(watched, event);
  }
  // Besides the label only the two viewports are watched, so the parent named in the message is
  // the list. The paint is counted and then passed on, not swallowed.
  if (event->type() == QEvent::Paint) {
    ++listPaints_;
    qCDebug(listPaintLog) << "list repaint" << watched->parent()->objectName();
  }
  return QDialog::eventFilter(watched, event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* trends = nullptr;
  if (showTrends_) {
    trends = menu.addAction(Q(Text(IDS_TREND_TITLE)));
    trends->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  }
  QAction* about = menu.addAction(Q(Text(IDS_MAIN_MENU_ABOUT)));
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == about) {
    logic_.OnAbout();
  } else if (chosen != nullptr && chosen == trends) {
    showTrends_();
  }
}

// The shortcut is made once, found again by its object name, and calls whatever handler is
// current, so a later call can replace the handler. An empty one removes the menu entry and leaves
// the key without effect.
void MainWindow::SetTrendsHandler(std::function<void()> show) {
  showTrends_ = std::move(show);
  if (!showTrends_ || findChild<QShortcut*>(QStringLiteral("trendsShortcut")) != nullptr) return;
  auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
  key->setObjectName(QStringLiteral("trendsShortcut"));
  connect(key, &QShortcut::activated, this, [this] {
    if (showTrends_) showTrends_();
  });
}

}  // namespace kestrava
