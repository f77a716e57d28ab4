#pragma once
// What a check box and a radio pair share: a state -1 (none), 0 or 1, two words for
// the states, and the file form of the state as a decimal integer. UI thread only.

#include "app/StringTable.h"
#include "params/CControlBinding.h"

namespace kestrava {

class CStateBinding : public CControlBinding {
 public:
  int Read() const override { return state_; }
  // The one word of `lo` when lo = hi, otherwise "<word 0> или <word 1>".
  std::string AllowedText(int lo, int hi) const override;
  // A decimal integer -1 .. 1 (leading white space and a sign allowed).
  size_t Parse(std::string_view text, bool checkOnly) override;
  std::string GetFileText() const override { return std::to_string(state_); }
  std::string ShownText() const override { return state_ < 0 ? std::string() : FormatValue(state_); }

 protected:
  CStateBinding(int initialState, StringId word0, StringId word1) : state_(initialState), word0_(word0), word1_(word1) {}
  // The state taken from `value`: -1 for any negative value, otherwise 0 or 1.
  void TakeState(int value) { state_ = value < 0 ? -1 : (value > 0 ? 1 : 0); }
  const std::string& Word(int state) const { return Text(state == 0 ? word0_ : word1_); }

  int state_;

 private:
  StringId word0_;
  StringId word1_;
};

}  // namespace kestrava
