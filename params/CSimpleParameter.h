/*
 * Declares a parameter that hands display, parsing and formatting to a single binding and adds the
 * entry bookkeeping around it.
 */
#pragma once
// A parameter shown by one binding (a number edit). UI thread only.

#include <memory>

#include "params/CParameterValue.h"

namespace kestrava {

class CSimpleParameter : public CParameterValue {
 public:
  // The binding must not be null, as the methods use it without a check.
  explicit CSimpleParameter(std::unique_ptr<CControlBinding> binding);

  void ShowInfo(const CControlBinding* focus) override;
  bool ParseFileText(std::string_view text, bool checkOnly) override;
  std::string GetFileText() const override;
  std::string FormatValue(int value) const override;
  void WriteControl(int value) override;
  void ReadControl() override;
  void SetMark(ControlMark mark) override;
  std::vector<CMarkedControl*> Controls() const override;
  std::string AllowedText() const override;

  CControlBinding& Binding() const { return *binding_; }

 private:
  // Owned by the base class through Adopt, so it lives as long as the value.
  CControlBinding* binding_;
};

}  // namespace kestrava
