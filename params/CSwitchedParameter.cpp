/*
 * Splits one value between a switch and a number edit and joins them again: WriteControl shares it
 * out, ReadControl rebuilds the entry from both. ReadControl also holds or releases the linked
 * parameter, so each path that rereads the controls keeps that hold up to date. Marks, allowed
 * ranges and file text are likewise worked out in two parts.
 */
#include "params/CSwitchedParameter.h"

#include "app/Format.h"
#include "params/CControlBinding.h"
#include "params/FileTextHelpers.h"

namespace kestrava {

// Neither binding may be null. The number is adopted first, which fixes the order of Bindings().
CSwitchedParameter::CSwitchedParameter(std::unique_ptr<CControlBinding> number, std::unique_ptr<CControlBinding> toggle,
                                       uint16_t specialValue, StringId specialWordId)
    : number_(Adopt(std::move(number))),
      switch_(Adopt(std::move(toggle))),
      specialValue_(specialValue),
      specialWordId_(specialWordId) {}

void CSwitchedParameter::WriteControl(int value) {
  if (value < 0) {
    switch_->Write(-1);
    number_->Write(-1);
  } else if (value == specialValue_) {
    switch_->Write(1);
    number_->Write(-1);
  } else {
    switch_->Write(0);
    number_->Write(value);
  }
}

void CSwitchedParameter::ReadControl() {
  const int state = switch_->Read();
  // Stays true for an empty switch as well, so the linked parameter is held then too.
  bool special = true;
  if (state < 0) {
    InvalidateEntry();
  } else if (state > 0) {
    // The number edit is left alone here; its content is ignored until the switch reads 0 again.
    switch_->Write(1);
    SetEntry(specialValue_);
  } else {
    special = false;
    switch_->Write(0);
    const int read = number_->Read();
    if (read >= 0 && read != specialValue_) {
      number_->Write(read);
      SetEntry(static_cast<uint16_t>(read));
    } else {
      InvalidateEntry();  // the special value typed into the edit is no entry
    }
  }
  // ReadControl runs many times in the same state, so linkHeld_ makes sure this value places one
  // hold at a time and releases only its own. It is set only after a Hold on linked_, which is why
  // no null test is needed here.
  if (linkHeld_ && !special) {
    linked_->Release();
    linkHeld_ = false;
  } else if (!linkHeld_ && linked_ != nullptr && special) {
    linked_->Hold();
    linkHeld_ = true;
  }
}

void CSwitchedParameter::SetMark(ControlMark mark) {
  ControlMark toggle = mark;
  ControlMark number = mark;
  if (mark == ControlMark::Inactive) {
    // both inactive
  } else if (switch_->Read() != 0) {
    // With the switch on or empty the number plays no part, so the switch alone carries the mark.
    number = ControlMark::Inactive;
  } else if (mark == ControlMark::Changed) {
    // The switch is off here. It differs from the module only if the system value is the special
    // one; otherwise just the number has changed.
    toggle = SystemValue() == specialValue_ ? ControlMark::Changed : ControlMark::Normal;
  } else if (mark == ControlMark::Unacceptable) {
    // When the range is the special value alone, no number could be right, so the switch keeps the
    // Unacceptable mark and the number goes back to Normal.
    if (LimitsKnown() && Min() == specialValue_ && Max() == specialValue_) {
      number = ControlMark::Normal;
    } else if (LimitsKnown() && SystemValue() == specialValue_) {
      toggle = ControlMark::Changed;
    } else {
      toggle = ControlMark::Normal;
    }
  }
  switch_->SetMark(toggle);
  number_->SetMark(number);
}

// The switch may stand for the special value only when the range holds it, and must
// when the range is nothing else.
std::string CSwitchedParameter::SwitchAllowed() const {
  // With special value 0, a range of 10 to 50 allows only state 0, 0 to 50 allows both, and 0 to 0
  // allows only state 1.
  int lo = 0;
  int hi = 1;
  if (specialValue_ < Min() || specialValue_ > Max()) {
    hi = 0;
  } else if (Min() == specialValue_ && Max() == specialValue_) {
    lo = 1;
  }
  return switch_->AllowedText(lo, hi);
}

// The ordinary values: the range without the special value at either end.
std::string CSwitchedParameter::NumberAllowed() const {
  // With special value 0, a range of 0 to 50 becomes 1 to 50, while 0 to 0 gives lo 1 and hi -1,
  // hence no ordinary value. The sums are done in int so that -1 does not wrap.
  const int lo = Min() + (Min() == specialValue_ ? 1 : 0);
  const int hi = Max() - (Max() == specialValue_ ? 1 : 0);
  return lo > hi ? Text(IDS_PARAM_NONE) : number_->AllowedText(lo, hi);
}

void CSwitchedParameter::ShowInfo(const CControlBinding* focus) {
  // Any other focus, null included, gets the description of the number.
  if (focus == switch_) {
    const std::string title = Format("%s / %s", GetName(), Text(specialWordId_)).value_or(std::string());
    ShowInfoText(title, SwitchAllowed(), switch_->FormatValue(SystemValue() == specialValue_ ? 1 : 0));
    return;
  }
  const std::string current =
      SystemValue() == specialValue_ ? Text(IDS_PARAM_NONE) : number_->FormatValue(SystemValue());
  ShowInfoText(GetName(), NumberAllowed(), current);
}

std::string CSwitchedParameter::FormatValue(int value) const {
  if (value == specialValue_) return Text(specialWordId_) + " = " + switch_->FormatValue(1);
  return number_->FormatValue(value);
}

std::string CSwitchedParameter::GetFileText() const {
  // One filled control is enough for both parts to be written.
  if (switch_->Read() == -1 && number_->Read() == -1) return std::string();
  return switch_->GetFileText() + ", " + number_->GetFileText();
}

bool CSwitchedParameter::ParseFileText(std::string_view text, bool checkOnly) {
  // Without checkOnly the switch is written before the rest has been parsed, so the text must have
  // passed a check first.
  const size_t taken = switch_->Parse(text, checkOnly);
  if (taken == 0) return false;
  std::string_view rest = SkipBlanks(text.substr(taken));
  if (rest.empty() || rest.front() != ',') return false;
  rest = SkipBlanks(rest.substr(1));
  const size_t number = number_->Parse(rest, checkOnly);
  if (number == 0 || !SkipBlanks(rest.substr(number)).empty()) return false;
  // Read once both parts are in place, so the entry and the link hold follow from the pair.
  if (!checkOnly) ReadControl();
  return true;
}

std::vector<CMarkedControl*> CSwitchedParameter::Controls() const {
  std::vector<CMarkedControl*> controls = number_->Controls();
  for (CMarkedControl* control : switch_->Controls()) controls.push_back(control);
  return controls;
}

}  // namespace kestrava
