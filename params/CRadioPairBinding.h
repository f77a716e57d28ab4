#pragma once
// Two radio buttons standing for a state 0 or 1 (-1: neither selected). UI thread only.

#include "app/StringTable.h"
#include "params/CControlBinding.h"

namespace kestrava {

class CRadioPairBinding : public CControlBinding {
 public:
  CRadioPairBinding(int controlId0, int controlId1, StringId word0, StringId word1);

  void Write(int value) override;
  int Read() const override { return state_; }
  // The clicked button's state is taken.
  void OnControlEvent(CMarkedControl* control) override;
  // The selected button gets the mark and the other Normal; both get it when inactive
  // or nothing is selected.
  void SetMark(ControlMark mark) override;
  std::string FormatValue(int value) const override;
  std::string AllowedText(int lo, int hi) const override;
  size_t Parse(std::string_view text, bool checkOnly) override;
  std::string GetFileText() const override;
  std::string ShownText() const override { return state_ < 0 ? std::string() : FormatValue(state_); }
  std::vector<CMarkedControl*> Controls() override { return {&button0_, &button1_}; }

  CMarkedButton& Button(int state) { return state == 0 ? button0_ : button1_; }

 private:
  CMarkedButton button0_;
  CMarkedButton button1_;
  int state_ = -1;
  StringId word0_;
  StringId word1_;
};

}  // namespace kestrava
