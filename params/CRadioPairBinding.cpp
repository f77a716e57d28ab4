/*
 * Keeps two radio buttons in step with one state: a write or a click sets the state first, and
 * both buttons are then redrawn from it, so at most one is selected.
 */
#include "params/CRadioPairBinding.h"

namespace kestrava {

CRadioPairBinding::CRadioPairBinding(int controlId0, int controlId1, StringId word0, StringId word1)
    : CStateBinding(-1, word0, word1), button0_(controlId0, *this), button1_(controlId1, *this) {}

void CRadioPairBinding::Write(int value) {
  TakeState(value);
  button0_.SetCheckState(state_ == 0 ? 1 : 0);
  button1_.SetCheckState(state_ == 1 ? 1 : 0);
}

void CRadioPairBinding::OnControlEvent(CMarkedControl* control) {
  Write(control == &button1_ ? 1 : 0);
  // Runs after Write so that the base handler finds the new state.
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

}  // namespace kestrava
