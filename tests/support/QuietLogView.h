#pragma once
// A log window view that shows nothing: the window's list keeps its rows, no screen mirrors
// them. For the tests' lists too long to mirror and for the soak's windows nobody looks at.
// UI thread only, like every view.

#include "eventlog/EventLogView.h"

namespace kestrava::test {

class QuietLogView : public EventLogView {
 public:
  void SetTitle(const std::string&) override {}
  void EnableButton(LogButton, bool) override {}
  void Restore() override {}
  void Hide() override {}
  void RowInserted(int) override {}
  void RowRemoved(int) override {}
  void CellChanged(int, int) override {}
  void ColumnChanged(int, int, int) override {}
  void AllRowsRemoved() override {}
};

}  // namespace kestrava::test
