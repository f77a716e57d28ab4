#pragma once
// An update window view that records what the logic shows: the texts, which controls are
// enabled, whether the window is shown, the progress bar and the history of the status
// text and of the progress. UI thread only.

#include <map>
#include <string>
#include <vector>

#include "update/FirmwareUpdateView.h"

namespace kestrava::test {

class FakeUpdateView : public FirmwareUpdateView {
 public:
  void SetTitle(const std::string& text) override { title = text; }
  void SetControlText(UpdateControl control, const std::string& text) override {
    texts[control] = text;
    if (control == UpdateControl::StatusText && (statusHistory.empty() || statusHistory.back() != text)) {
      statusHistory.push_back(text);
    }
  }
  void EnableControl(UpdateControl control, bool on) override { enabled[control] = on; }
  void SetProgressRange(int maximum) override { progressMaximum = maximum; }
  void SetProgress(int value) override {
    progress = value;
    if (progressHistory.empty() || progressHistory.back() != value) progressHistory.push_back(value);
  }
  void ShowRestored() override {
    shown = true;
    ++raised;
  }
  void HideWindow() override { shown = false; }

  std::string title;
  std::map<UpdateControl, std::string> texts;
  std::map<UpdateControl, bool> enabled;
  std::vector<std::string> statusHistory;
  std::vector<int> progressHistory;
  int progressMaximum = 0;
  int progress = 0;
  bool shown = false;
  int raised = 0;
};

}  // namespace kestrava::test
