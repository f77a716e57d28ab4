#pragma once
// A log window view that records what the window shows: its titles, buttons, whether it
// is shown, and a mirror of the list kept from the reported changes. UI thread only.

#include <map>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "eventlog/CEventLogWindow.h"
#include "eventlog/EventLogView.h"

namespace kestrava::test {

class FakeLogView : public EventLogView {
 public:
  explicit FakeLogView(const CEventLogWindow& window) : window_(window), mirror_(window.List().Rows()) {}
  ~FakeLogView() override {
    if (destroyed != nullptr) *destroyed = true;
  }

  void SetTitle(const std::string& title) override {
    if (titles.empty() || titles.back() != title) titles.push_back(title);
  }
  void EnableButton(LogButton button, bool enabled) override { buttons[button] = enabled; }
  void Restore() override {
    shown = true;
    ++restores;
  }
  void Hide() override { shown = false; }
  void RowInserted(int position) override { mirror_.RowInserted(position); }
  void RowRemoved(int position) override { mirror_.RowRemoved(position); }
  void CellChanged(int position, int column) override { mirror_.CellChanged(position, column); }
  void ColumnChanged(int first, int last, int column) override { mirror_.ColumnChanged(first, last, column); }
  void AllRowsRemoved() override { mirror_.AllRowsRemoved(); }

  const std::vector<RowTexts>& Rows() const { return mirror_.mirror; }
  // True when the mirror agrees with the window's own list.
  bool InStep() const { return mirror_.mirror == ListTexts(window_.List().Rows()); }

  std::vector<std::string> titles;
  std::map<LogButton, bool> buttons;
  bool shown = true;
  int restores = 0;
  bool* destroyed = nullptr;

 private:
  const CEventLogWindow& window_;
  MirrorObserver mirror_;
};

}  // namespace kestrava::test
