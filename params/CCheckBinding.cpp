/*
 * Maps a two-valued state to a tick and a value to its word, both through the polarity.
 */
#include "params/CCheckBinding.h"

namespace kestrava {

CCheckBinding::CCheckBinding(int controlId, int polarity, StringId wordFalse, StringId wordTrue)
    : CStateBinding(0, wordFalse, wordTrue), button_(controlId, *this), polarity_(polarity) {}

void CCheckBinding::Write(int value) {
  TakeState(value);
  if (state_ < 0) {
    button_.SetCheckState(-1);
  } else {
    // With polarity 0 and state 0 both comparisons are false, hence equal, so the box is ticked.
    button_.SetCheckState((state_ == 1) == (polarity_ == 1) ? 1 : 0);
  }
}

void CCheckBinding::OnControlEvent(CMarkedControl* control) {
  // The new state is in place before the owner hears of it.
  Write(state_ == 0 ? 1 : 0);
  CControlBinding::OnControlEvent(control);
}

std::string CCheckBinding::FormatValue(int value) const {
  const int ticked = polarity_ == 1 ? value : 1 - value;
  return Word(static_cast<uint16_t>(ticked) == 0 ? 0 : 1);
}

}  // namespace kestrava
