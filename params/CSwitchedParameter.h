#pragma once
// A parameter with one special value (such as "unlimited") that a check box stands
// for, and a number edit for the ordinary values. While the switch stands for the
// special value it may hold a linked parameter at its system value. UI thread only.

#include <memory>

#include "params/CParameterValue.h"

namespace kestrava {

class CSwitchedParameter : public CParameterValue {
 public:
  // `number` shows ordinary values, `toggle` in state 1 stands for `specialValue`,
  // named by `specialWordId`.
  CSwitchedParameter(std::unique_ptr<CControlBinding> number, std::unique_ptr<CControlBinding> toggle,
                     uint16_t specialValue, StringId specialWordId);

  // `linked` (may be null) must outlive this value.
  void SetLinked(CParameterValue* linked) { linked_ = linked; }

  void ShowInfo(const CControlBinding* focus) override;
  bool ParseFileText(std::string_view text, bool checkOnly) override;
  std::string GetFileText() const override;
  std::string FormatValue(int value) const override;
  void WriteControl(int value) override;
  void ReadControl() override;
  void SetMark(ControlMark mark) override;
  std::vector<CMarkedControl*> Controls() const override;
  std::string AllowedText() const override { return NumberAllowed() + " / " + SwitchAllowed(); }

  CControlBinding& Number() const { return *number_; }
  CControlBinding& Switch() const { return *switch_; }

 private:
  std::string SwitchAllowed() const;
  std::string NumberAllowed() const;

  CControlBinding* number_;
  CControlBinding* switch_;
  uint16_t specialValue_;
  StringId specialWordId_;
  CParameterValue* linked_ = nullptr;
  bool linkHeld_ = false;
};

}  // namespace kestrava
