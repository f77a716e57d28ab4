#pragma once
// A check box standing for a state 0 or 1 (-1 unknown). With polarity 1 the box is
// ticked in state 1, with polarity 0 in state 0; its words always describe the tick.
// UI thread only.

#include "params/CStateBinding.h"

namespace kestrava {

class CCheckBinding : public CStateBinding {
 public:
  CCheckBinding(int controlId, int polarity, StringId wordFalse, StringId wordTrue);

  void Write(int value) override;
  // A click toggles between 0 and 1 (from unknown it goes to 0).
  void OnControlEvent(CMarkedControl* control) override;
  void SetMark(ControlMark mark) override { button_.SetMark(mark); }
  std::string FormatValue(int value) const override;
  std::vector<CMarkedControl*> Controls() override { return {&button_}; }

  CMarkedButton& Button() { return button_; }

 private:
  CMarkedButton button_;
  int polarity_;
};

}  // namespace kestrava
