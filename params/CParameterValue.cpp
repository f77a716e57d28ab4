/*
 * Keeps a parameter's system value, its limits and the entry taken from its controls, and derives
 * from them whether it is acceptable, changed and how it is marked. The derived class moves the
 * data: WriteControl fills the controls and ReadControl takes the entry back from them. An
 * unknown, frozen or held value is inactive and ignores control changes.
 */
#include "params/CParameterValue.h"

#include "app/Format.h"
#include "params/CControlBinding.h"

namespace kestrava {

CParameterValue::~CParameterValue() = default;

void CParameterValue::AdoptBinding(std::unique_ptr<CControlBinding> binding) {
  binding->Attach(this);
  owned_.push_back(std::move(binding));
}

std::vector<const CControlBinding*> CParameterValue::Bindings() const {
  std::vector<const CControlBinding*> bindings;
  for (const auto& binding : owned_) bindings.push_back(binding.get());
  return bindings;
}

void CParameterValue::Attach(ParameterValueOwner* owner, StringId nameId, StringId keywordId) {
  owner_ = owner;
  nameId_ = nameId;
  keywordId_ = keywordId;
}

// A held value passes whatever its entry is, because ValueToSend then gives the system value.
bool CParameterValue::IsAcceptable() const {
  return holdCount_ > 0 || (entryValid_ && min_ <= entry_ && entry_ <= max_);
}

bool CParameterValue::IsChanged() const {
  return known_ && holdCount_ == 0 && (!entryValid_ || (limitsKnown_ && entry_ != systemValue_));
}

// Unacceptable is tested before Changed because an empty or out-of-range entry can be both.
ControlMark CParameterValue::Mark() const {
  if (!IsActive()) return ControlMark::Inactive;
  if (!limitsKnown_) return ControlMark::Normal;
  if (!IsAcceptable()) return ControlMark::Unacceptable;
  return IsChanged() ? ControlMark::Changed : ControlMark::Normal;
}

void CParameterValue::MarkKnown() {
  known_ = true;
  limitsKnown_ = false;
  ClearEntry();
}

void CParameterValue::MarkUnknown() {
  ClearEntry();
  known_ = false;
}

void CParameterValue::SetLimits(uint16_t value, uint16_t min, uint16_t max) {
  min_ = min;
  max_ = max;
  limitsKnown_ = true;
  systemValue_ = value;
}

void CParameterValue::ShowSystemValue() {
  WriteControl(systemValue_);
  ReadControl();
}

void CParameterValue::ClearEntry() {
  WriteControl(-1);
  ReadControl();
}

// The read comes first: once frozen_ is set, IsActive is false and the last entry would be missed.
void CParameterValue::Freeze() {
  if (IsActive()) ReadControl();
  frozen_ = true;
  UpdateMark();
}

void CParameterValue::Unfreeze() {
  frozen_ = false;
  if (IsActive()) ReadControl();
  UpdateMark();
}

void CParameterValue::Hold() {
  ++holdCount_;
  UpdateMark();
}

// Holds nest: after two Hold calls the first Release leaves the value inactive, and only the
// second can reread the controls. A surplus Release does not lower the count.
void CParameterValue::Release() {
  if (holdCount_ > 0) --holdCount_;
  if (IsActive()) ReadControl();
  UpdateMark();
}

void CParameterValue::OnControlChanged() {
  if (!IsActive()) return;
  ReadControl();
  // The owner is told after the read, so it finds the new entry in place.
  if (owner_ != nullptr) owner_->OnEntryChanged();
  UpdateMark();
}

void CParameterValue::ClearInfo() {
  if (owner_ != nullptr) owner_->ClearInfo(this);
}

void CParameterValue::ShowInfoText(const std::string& title, const std::string& allowed, const std::string& current) {
  if (!IsActive()) {
    ClearInfo();
    return;
  }
  std::string text = Format(IDS_PARAM_INFO, title).value_or(std::string());
  if (limitsKnown_) text += Format(IDS_PARAM_INFO_LIMITS, allowed, current).value_or(std::string());
  if (owner_ != nullptr) owner_->ShowInfo(this, text);
}

}  // namespace kestrava
