/*
 * Joins one binding to the entry kept by the base class. Reading the control either invalidates
 * the entry or stores it and writes it back, while file text goes through the binding's parser and
 * is then read back as an entry.
 */
#include "params/CSimpleParameter.h"

#include "params/CControlBinding.h"
#include "params/FileTextHelpers.h"

namespace kestrava {

CSimpleParameter::CSimpleParameter(std::unique_ptr<CControlBinding> binding) : binding_(Adopt(std::move(binding))) {}

void CSimpleParameter::ShowInfo(const CControlBinding*) {
  ShowInfoText(GetName(), AllowedText(), binding_->FormatValue(SystemValue()));
}

std::string CSimpleParameter::AllowedText() const { return binding_->AllowedText(Min(), Max()); }

void CSimpleParameter::WriteControl(int value) { binding_->Write(value); }

void CSimpleParameter::SetMark(ControlMark mark) { binding_->SetMark(mark); }

std::string CSimpleParameter::FormatValue(int value) const { return binding_->FormatValue(value); }

void CSimpleParameter::ReadControl() {
  const int read = binding_->Read();
  if (read < 0) {
    // The control is not rewritten here, so what it shows stays as it was.
    InvalidateEntry();
    return;
  }
  binding_->Write(read);  // the control shows its normal form
  SetEntry(static_cast<uint16_t>(read));
}

std::string CSimpleParameter::GetFileText() const {
  return binding_->Read() == -1 ? std::string() : binding_->GetFileText();
}

bool CSimpleParameter::ParseFileText(std::string_view text, bool checkOnly) {
  const size_t taken = binding_->Parse(text, checkOnly);
  // The binding must take something, and only blanks may follow it; otherwise the whole text is
  // refused.
  if (taken == 0 || !SkipBlanks(text.substr(taken)).empty()) return false;
  if (!checkOnly) ReadControl();
  return true;
}

std::vector<CMarkedControl*> CSimpleParameter::Controls() const { return binding_->Controls(); }

}  // namespace kestrava
