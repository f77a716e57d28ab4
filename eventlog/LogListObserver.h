#pragma once
// What a log window's list tells the screen about its rows. The screen reads the texts
// back from the list (EventLogList::Rows). UI thread only.

namespace kestrava {

class LogListObserver {
 public:
  virtual ~LogListObserver() = default;
  // A row now stands at `position`, its four cells already set. The screen fits the last
  // column and, when no row is selected, scrolls the last row into view.
  virtual void RowInserted(int position) = 0;
  // The row at `position` is gone; the rows below moved up by one.
  virtual void RowRemoved(int position) = 0;
  virtual void CellChanged(int position, int column) = 0;
  // Column `column` of the rows `first` .. `last` has changed.
  virtual void ColumnChanged(int first, int last, int column) = 0;
  // Every row is gone.
  virtual void AllRowsRemoved() = 0;
};

}  // namespace kestrava
