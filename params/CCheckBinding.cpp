#include "params/CCheckBinding.h"

#include "app/Format.h"
#include "params/CParameterValue.h"
#include "params/StateText.h"

namespace kestrava {

CCheckBinding::CCheckBinding(int controlId, int polarity, StringId wordFalse, StringId wordTrue)
    : button_(controlId, *this), polarity_(polarity), wordFalse_(wordFalse), wordTrue_(wordTrue) {}

void CCheckBinding::Write(int value) {
  state_ = value < 0 ? -1 : (value > 0 ? 1 : 0);
  if (state_ < 0) {
    button_.SetCheckState(-1);
  } else {
    button_.SetCheckState((state_ == 1) == (polarity_ == 1) ? 1 : 0);
  }
}

void CCheckBinding::OnControlEvent(CMarkedControl* control) {
  Write(state_ == 0 ? 1 : 0);
  CControlBinding::OnControlEvent(control);
}

std::string CCheckBinding::FormatValue(int value) const {
  const int ticked = polarity_ == 1 ? value : 1 - value;
  return Text(static_cast<uint16_t>(ticked) == 0 ? wordFalse_ : wordTrue_);
}

std::string CCheckBinding::AllowedText(int lo, int hi) const {
  if (lo == hi) return FormatValue(lo);
  return Format(IDS_PARAM_EITHER, Text(wordFalse_), Text(wordTrue_)).value_or(std::string());
}

size_t CCheckBinding::Parse(std::string_view text, bool checkOnly) {
  int state = 0;
  const size_t taken = ParseStateText(text, &state);
  if (taken > 0 && !checkOnly) Write(state);
  return taken;
}

std::string CCheckBinding::GetFileText() const { return std::to_string(state_); }

}  // namespace kestrava
