#pragma once
// A parameter whose 16 bits are separate switches; any bit may have a binding (a check
// box or a radio pair) and, from `bitNameBase`, a name. Bits without a binding keep
// what the value last written had. UI thread only.

#include <array>
#include <memory>

#include "params/CParameterValue.h"

namespace kestrava {

class CBitFieldParameter : public CParameterValue {
 public:
  static constexpr int kBits = 16;
  using Bindings = std::array<std::unique_ptr<CControlBinding>, kBits>;

  // `bitNameBase` 0: the bits have no names; otherwise bit i is named by string
  // bitNameBase + i.
  CBitFieldParameter(Bindings bits, int bitNameBase);

  void ShowInfo(const CControlBinding* focus) override;
  bool ParseFileText(std::string_view text, bool checkOnly) override;
  std::string GetFileText() const override;
  std::string FormatValue(int value) const override;
  void WriteControl(int value) override;
  void ReadControl() override;
  void SetMark(ControlMark mark) override;
  std::vector<CMarkedControl*> Controls() const override;
  std::string AllowedText() const override;

  CControlBinding* Bit(int i) const { return bits_[i]; }

 private:
  std::string BitAllowed(int i) const;

  std::array<CControlBinding*, kBits> bits_{};
  int bitNameBase_;
};

}  // namespace kestrava
