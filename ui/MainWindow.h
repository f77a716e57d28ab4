#pragma once
// The main window on Qt: the module and bypass lists, the buttons and the state text,
// placed where CMainDialog's layout puts them. It draws what CMainDialog tells it and
// forwards every user action to it. Enter and Escape do nothing; the close box counts
// as "Выход", and the window ends only when CMainDialog ends it.
//
// Cell changes are drawn together at a fixed rate (kCellRefreshMs): a burst of replies
// costs one repaint of the lists, not one per reply, and a cell whose text comes back
// unchanged is not touched at all. Rows that come or go, headers and the selection are
// shown at once.
//
// "О программе" is offered in the window's context menu (a right click anywhere in the
// window, the lists included) and on F1, as the window manager's own menu cannot be
// extended; so is "Тренды" (Ctrl+T) when the program has a trend window. UI thread only.

#include <QDialog>
#include <functional>
#include <map>

#include "monitor/MainDialogView.h"

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrava {

class CMainDialog;

class MainWindow : public QDialog, public MainDialogView {
  Q_OBJECT

 public:
  // `logic` must outlive the window. The window initialises `logic` (OnInitDialog) at
  // construction, which attaches it to the link engine as the state window.
  MainWindow(CMainDialog& logic, QWidget* parent = nullptr);
  ~MainWindow() override;

  void SetTitle(const std::string& text) override;
  void SetControlText(MainControl control, const std::string& text) override;
  void EnableControl(MainControl control, bool enabled) override;
  void ShowControl(MainControl control, bool visible) override;
  void PlaceControls(const std::vector<ControlPlacement>& placements) override;
  void SetMinimumSize(int width, int height) override;
  ControlSize PreferredSize(MainControl control) const override;
  void SetColumns(StatusList list, const std::vector<ListColumn>& columns) override;
  void SetColumnHeader(StatusList list, int column, const std::string& text) override;
  void SetRows(StatusList list, const std::vector<std::vector<std::string>>& rows) override;
  void SetCell(StatusList list, int row, int column, const std::string& text) override;
  void SelectRow(StatusList list, int row) override;
  void StartTimer(int periodMs) override;
  void ShowAboutBox() override;
  bool RunConnectionDialog(CConnectionDialog& dialog, CConnectionDialog::Mode mode) override;
  void EndDialog(int result) override;

  // Presses "Соединение" and, when the connection dialog opens, its confirm button, as
  // the user would; a dialog that refuses its values stays open for the user.
  void ConnectWithDialogSettings();

  // Offers "Тренды" in the context menu and on Ctrl+T, which call `show`.
  void SetTrendsHandler(std::function<void()> show);

  // The window's controls, for tests and screenshots.
  QWidget* control(MainControl control) const;
  QTreeWidget* list(StatusList list) const;
  QPushButton* button(MainControl control) const;

  // How often changed cells are brought to the screen.
  static constexpr int kCellRefreshMs = 300;
  // Paint events of the two lists' viewports since the window was made; the logging
  // category "kestrava.ui.listpaint" (debug) reports each one.
  int ListPaintCount() const { return listPaints_; }

  void accept() override;  // Enter
  void reject() override;  // Escape

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Shows statusWhole_ in the label, cut to its width with an ellipsis where needed.
  void ShowStatusText();

 private:
  QTreeWidget* MakeList(MainControl control);
  QPushButton* MakeButton(MainControl control);
  void OnListSelectionChanged(StatusList which);
  void ShowCell(QTreeWidget* widget, QTreeWidgetItem* item, int column, const QString& text);
  // Draws the cell changes held since the last refresh.
  void ShowPendingCells();
  int HeaderWidth(StatusList which, const QString& header, int width) const;
  // The height of the bypass list with its headers whole and its one row.
  int BypassListHeight() const;

  CMainDialog& logic_;
  std::map<MainControl, QWidget*> controls_;
  QTreeWidget* moduleList_;
  QTreeWidget* bypassList_;
  QLabel* statusText_;
  QString statusWhole_;  // the status text as the logic set it; the label may show it cut
  QTimer* timer_;
  QTimer* cellRefresh_;  // single shot, running while cell changes are held
  // Per list: the latest text of each changed cell, by (row, column), not yet drawn.
  std::map<std::pair<int, int>, QString> pendingCells_[2];
  int listPaints_ = 0;
  std::function<void()> showTrends_;  // empty: no trend window to offer
  bool confirmConnectionDialog_ = false;  // the next connection dialog confirms itself
  std::vector<Qt::Alignment> alignments_[2];  // per list, per column
  int programmaticChange_ = 0;  // > 0 while the window itself changes rows or selection
};

}  // namespace kestrava
