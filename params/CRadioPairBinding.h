#pragma once
// Two radio buttons standing for a state 0 or 1 (-1: neither selected). UI thread only.

#include "params/CStateBinding.h"

namespace kestrava {

class CRadioPairBinding : public CStateBinding {
 public:
  CRadioPairBinding(int controlId0, int controlId1, StringId word0, StringId word1);

  void Write(int value) override;
  // The clicked button's state is taken.
  void OnControlEvent(CMarkedControl* control) override;
  // The selected button gets the mark and the other Normal; both get it when inactive
  // or nothing is selected.
  void SetMark(ControlMark mark) override;
  std::string FormatValue(int value) const override { return Word(static_cast<uint16_t>(value) == 0 ? 0 : 1); }
  std::vector<CMarkedControl*> Controls() override { return {&button0_, &button1_}; }

  CMarkedButton& Button(int state) { return state == 0 ? button0_ : button1_; }

 private:
  CMarkedButton button0_;
  CMarkedButton button1_;
};

}  // namespace kestrava
