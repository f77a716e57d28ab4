#pragma once
// A phase dialog view for tests: RunModal runs the test's script in place of the user
// (which calls the dialog's handlers) and records what the dialog showed.

#include <functional>
#include <map>
#include <string>

#include "monitor/PhaseDialogView.h"

namespace kestrava::test {

class FakePhaseView : public PhaseDialogView {
 public:
  void SetControlText(PhaseControl control, const std::string& text) override { texts[control] = text; }
  void ClearPhaseChoice() override { ++cleared; }
  void EnableApply(bool on) override { applyEnabled = on; }
  void RunModal() override {
    ++runs;
    open = true;
    if (onRun) onRun();
    open = false;
  }
  void EndDialog() override {
    ++ends;
    open = false;
  }

  std::map<PhaseControl, std::string> texts;
  int cleared = 0;
  bool applyEnabled = true;
  bool open = false;
  int runs = 0;
  int ends = 0;
  std::function<void()> onRun;  // the user's part while the dialog is open
};

}  // namespace kestrava::test
