#include "params/CRadioPairBinding.h"

#include "app/Format.h"
#include "params/StateText.h"

namespace kestrava {

CRadioPairBinding::CRadioPairBinding(int controlId0, int controlId1, StringId word0, StringId word1)
    : button0_(controlId0, *this), button1_(controlId1, *this), word0_(word0), word1_(word1) {}

void CRadioPairBinding::Write(int value) {
  state_ = value < 0 ? -1 : (value > 0 ? 1 : 0);
  button0_.SetCheckState(state_ == 0 ? 1 : 0);
  button1_.SetCheckState(state_ == 1 ? 1 : 0);
}

void CRadioPairBinding::OnControlEvent(CMarkedControl* control) {
  Write(control == &button1_ ? 1 : 0);
  CControlBinding::OnControlEvent(control);
}

void CRadioPairBinding::SetMark(ControlMark mark) {
  if (mark == ControlMark::Inactive || state_ < 0) {
    button0_.SetMark(mark);
    button1_.SetMark(mark);
    return;
  }
  Button(state_).SetMark(mark);
  Button(1 - state_).SetMark(ControlMark::Normal);
}

std::string CRadioPairBinding::FormatValue(int value) const {
  return Text(static_cast<uint16_t>(value) == 0 ? word0_ : word1_);
}

std::string CRadioPairBinding::AllowedText(int lo, int hi) const {
  if (lo == hi) return FormatValue(lo);
  return Format(IDS_PARAM_EITHER, Text(word0_), Text(word1_)).value_or(std::string());
}

size_t CRadioPairBinding::Parse(std::string_view text, bool checkOnly) {
  int state = 0;
  const size_t taken = ParseStateText(text, &state);
  if (taken > 0 && !checkOnly) Write(state);
  return taken;
}

std::string CRadioPairBinding::GetFileText() const { return std::to_string(state_); }

}  // namespace kestrava
