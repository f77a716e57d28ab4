/*
 * Carries changes both ways: a new mark, text or check state set by the program reaches the
 * observer, while the user's focus changes and clicks reach the binding or the value that owns it.
 */
#include "params/MarkedControls.h"

#include "params/CControlBinding.h"
#include "params/CParameterValue.h"

namespace kestrava {

void CMarkedControl::SetMark(ControlMark mark) {
  if (mark == mark_) return;
  mark_ = mark;
  enabled_ = mark != ControlMark::Inactive;
  Notify();
}

void CMarkedControl::Notify() {
  if (observer_ != nullptr) observer_->ControlUpdated();
}

void CMarkedControl::OnFocusGained() {
  if (CParameterValue* value = binding_.Owner()) value->ShowInfo(&binding_);
}

void CMarkedEdit::SetText(const std::string& text) {
  // OnUserText has already stored what was typed, so setting that same text again notifies nobody.
  if (text == text_) return;
  text_ = text;
  Notify();
}

void CMarkedEdit::OnFocusLost() {
  if (CParameterValue* value = binding_.Owner()) value->ClearInfo();
  binding_.OnControlEvent(this);
}

void CMarkedButton::SetCheckState(int state) {
  if (state == checkState_) return;
  checkState_ = state;
  Notify();
}

void CMarkedButton::OnFocusLost() {
  if (CParameterValue* value = binding_.Owner()) value->ClearInfo();
}

void CMarkedButton::OnClicked() { binding_.OnControlEvent(this); }

}  // namespace kestrava
