#pragma once
// The headless main window of the soak: it connects with the driver's settings and
// counts every link state the main window shows, each time the state changes.
// UI thread only.

#include <cstdint>
#include <map>
#include <string>

#include "app/StringTable.h"
#include "startup/HeadlessMainView.h"

namespace kestrava::soak {

class SoakMainView : public HeadlessMainView {
 public:
  using HeadlessMainView::HeadlessMainView;

  void SetControlText(MainControl control, const std::string& text) override {
    if (control != MainControl::StatusText) return;
    const std::string& prefix = Text(IDS_MAIN_STATE_PREFIX);
    const std::string state = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
    if (state == current_) return;
    current_ = state;
    ++entered_[state];
  }

  // The state shown now, such as "Соединен", and how often each state was entered.
  const std::string& State() const { return current_; }
  const std::map<std::string, uint64_t>& StatesEntered() const { return entered_; }

 private:
  std::string current_;
  std::map<std::string, uint64_t> entered_;
};

}  // namespace kestrava::soak
