#pragma once
// A check box standing for a state 0 or 1 (-1 unknown). With polarity 1 the box is
// ticked in state 1, with polarity 0 in state 0; its words always describe the tick.
// UI thread only.

#include "app/StringTable.h"
#include "params/CControlBinding.h"

namespace kestrava {

class CCheckBinding : public CControlBinding {
 public:
  CCheckBinding(int controlId, int polarity, StringId wordFalse, StringId wordTrue);

  void Write(int value) override;
  int Read() const override { return state_; }
  // A click toggles between 0 and 1 (from unknown it goes to 0).
  void OnControlEvent(CMarkedControl* control) override;
  void SetMark(ControlMark mark) override { button_.SetMark(mark); }
  std::string FormatValue(int value) const override;
  std::string AllowedText(int lo, int hi) const override;
  size_t Parse(std::string_view text, bool checkOnly) override;
  std::string GetFileText() const override;
  std::string ShownText() const override { return state_ < 0 ? std::string() : FormatValue(state_); }
  std::vector<CMarkedControl*> Controls() override { return {&button_}; }

  CMarkedButton& Button() { return button_; }

 private:
  CMarkedButton button_;
  int polarity_;
  int state_ = 0;
  StringId wordFalse_;
  StringId wordTrue_;
};

}  // namespace kestrava
