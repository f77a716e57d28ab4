#pragma once
// An event log window on Qt: the event list with its four columns, the buttons "Читать
// снова", "Остановить", "Сохр. как текст" and "Закрыть", placed where the log window's
// layout puts them, at least 540 x 120 pixels. It shows what its CEventLogWindow tells
// it and forwards the buttons and the close box to it; Enter and Escape do nothing.
// Above the list a filter line searches the event column and, in the system window, a
// unit choice keeps the events one unit reported: filtering only hides rows of the view;
// the list, its texts and the text file stay whole. The logic owns the window (as its
// view). UI thread only.

#include <QWidget>
#include <QString>
#include <map>

#include "eventlog/EventLogView.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace kestrava {

class CEventLogWindow;
class LogListModel;

class LogWindow : public QWidget, public EventLogView {
  Q_OBJECT

 public:
  static constexpr int kTimeWidth = 122;
  static constexpr int kIntervalWidth = 85;
  static constexpr int kModulesWidth = 75;
  static constexpr int kEventWidth = 300;

  // `logic` must outlive the window. `parent` (the main window) keeps the window usable
  // while the main window runs modally.
  LogWindow(CEventLogWindow& logic, QWidget* parent);
  ~LogWindow() override;

  void SetTitle(const std::string& title) override;
  void EnableButton(LogButton button, bool enabled) override;
  void Restore() override;
  void Hide() override;
  void RowInserted(int position) override;
  void RowRemoved(int position) override;
  void CellChanged(int position, int column) override;
  void ColumnChanged(int first, int last, int column) override;
  void AllRowsRemoved() override;

  // The controls, for tests and screenshots.
  QTreeView* list() const { return list_; }
  QPushButton* button(LogButton which) const { return buttons_.at(which); }
  QLineEdit* filter() const { return filter_; }
  // The system window's unit choice: "every unit", then each unit that reported an event
  // of the list so far, in the order of their numbers. Null outside the system window.
  QComboBox* unitChoice() const { return unitChoice_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceControls();
  void FitLastColumn();
  void ScrollLater();
  bool Filtering() const;
  bool RowShown(int position) const;
  void ApplyFilter();
  void FilterRow(int position);
  void OfferUnitsOf(int position);

  CEventLogWindow& logic_;
  QTreeView* list_;
  LogListModel* model_;
  QLineEdit* filter_;
  QComboBox* unitChoice_ = nullptr;
  QString filterText_;
  int filterUnit_ = -1;  // -1: every unit
  std::map<LogButton, QPushButton*> buttons_;
  bool scrollPending_ = false;
};

}  // namespace kestrava
