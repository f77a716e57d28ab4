/*
 * Presents one 16-bit parameter as separate controls, one binding per bit. WriteControl spreads a
 * value over the bindings and ReadControl gathers them back into the entry, which SetMark then
 * compares bit by bit with the system value and the limits. The file text holds one field per bit,
 * lowest first, and parsing writes the bindings before the entry is reread from them. A null
 * binding marks a bit without a control, and the loops must allow for it.
 */
#include "params/CBitFieldParameter.h"

#include "app/Format.h"
#include "params/CControlBinding.h"
#include "params/FileTextHelpers.h"

namespace kestrava {

CBitFieldParameter::CBitFieldParameter(Bindings bits, int bitNameBase) : bitNameBase_(bitNameBase) {
  for (int i = 0; i < kBits; ++i) bits_[i] = Adopt(std::move(bits[i]));
}

void CBitFieldParameter::WriteControl(int value) {
  // A negative value means unknown: the entry becomes 0 and every bound control gets -1. Otherwise
  // 5 gives 1 to bits 0 and 2 and 0 to the rest.
  SetEntryRaw(value < 0 ? 0 : static_cast<uint16_t>(value));
  for (int i = 0; i < kBits; ++i) {
    if (bits_[i] != nullptr) bits_[i]->Write(value < 0 ? -1 : (value >> i) & 1);
  }
}

void CBitFieldParameter::ReadControl() {
  // Starting from the current entry keeps the bits that have no control: with 0x0100 and only bits
  // 0 and 1 bound, reading 1 and 0 gives 0x0101.
  uint16_t entry = Entry();
  for (int i = 0; i < kBits; ++i) {
    if (bits_[i] == nullptr) continue;
    const int read = bits_[i]->Read();
    if (read < 0) {
      // One undecided control invalidates the whole entry; the bits gathered before it are kept,
      // and later controls are not read.
      SetEntryRaw(entry);
      InvalidateEntry();
      return;
    }
    bits_[i]->Write(read > 0 ? 1 : 0);
    if (read > 0) {
      entry = static_cast<uint16_t>(entry | 1u << i);
    } else {
      entry = static_cast<uint16_t>(entry & ~(1u << i));
    }
  }
  SetEntry(entry);
}

void CBitFieldParameter::SetMark(ControlMark mark) {
  for (int i = 0; i < kBits; ++i) {
    CControlBinding* bit = bits_[i];
    if (bit == nullptr) continue;
    const unsigned b = 1u << i;
    const bool same = (Entry() & b) == (SystemValue() & b);
    ControlMark own = mark;
    if (mark == ControlMark::Changed) {
      // The parameter as a whole differs, but only the bits that differ from the system value show
      // it.
      own = same ? ControlMark::Normal : ControlMark::Changed;
    } else if (mark == ControlMark::Unacceptable) {
      if (bit->Read() < 0) {
        own = ControlMark::Unacceptable;
      } else if (!LimitsKnown() || same) {
        own = ControlMark::Normal;
      } else if ((Entry() & b) > (Max() & b) || (Entry() & b) < (Min() & b)) {
        own = ControlMark::Unacceptable;
      } else {
        own = ControlMark::Changed;
      }
    }
    bit->SetMark(own);
  }
}

void CBitFieldParameter::ShowInfo(const CControlBinding* focus) {
  int i = 0;
  while (i < kBits && bits_[i] != focus) ++i;
  if (i == kBits) return;
  const std::string title =
      bitNameBase_ == 0 ? GetName()
                        : Format("%s / %s", GetName(), Text(static_cast<StringId>(bitNameBase_ + i))).value_or(std::string());
  ShowInfoText(title, BitAllowed(i), focus->FormatValue((SystemValue() >> i) & 1));
}

// A bit is fixed when the limits agree on it and every bit above it.
std::string CBitFieldParameter::BitAllowed(int i) const {
  // The mask covers bit i and all above it. With limits 4 and 5, bit 2 is fixed at 1 since both
  // give 4 under the mask, while bit 0 may be 0 or 1.
  const unsigned mask = 0xFFFFu << i;
  if ((Min() & mask) == (Max() & mask)) {
    const int k = (Min() >> i) & 1;
    return bits_[i]->AllowedText(k, k);
  }
  return bits_[i]->AllowedText(0, 1);
}

std::string CBitFieldParameter::AllowedText() const {
  std::string text;
  for (int i = 0; i < kBits; ++i) {
    if (bits_[i] == nullptr) continue;
    if (!text.empty()) text += " / ";
    text += BitAllowed(i);
  }
  return text;
}

std::string CBitFieldParameter::FormatValue(int value) const {
  std::string text;
  for (int i = 0; i < kBits; ++i) {
    const int bit = (value >> i) & 1;
    std::string part;
    if (bits_[i] != nullptr) {
      if (bitNameBase_ != 0) part = Text(static_cast<StringId>(bitNameBase_ + i)) + " = ";
      part += bits_[i]->FormatValue(bit);
    } else if (bit != 0) {
      // A set bit without a control still shows, as "5?" for bit 5; a clear one is left out.
      part = std::to_string(i) + "?";
    } else {
      continue;
    }
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

std::string CBitFieldParameter::GetFileText() const {
  // Fields after the last decided control are dropped, but gaps before it keep their comma so that
  // positions still match bits: controls on bits 0 and 2 give "x, , y".
  int last = -1;
  for (int i = 0; i < kBits; ++i)
    if (bits_[i] != nullptr && bits_[i]->Read() != -1) last = i;
  if (last < 0) return std::string();
  std::string text;
  for (int i = 0; i <= last; ++i) {
    if (i > 0) text += ", ";
    if (bits_[i] != nullptr) text += bits_[i]->GetFileText();
  }
  return text;
}

bool CBitFieldParameter::ParseFileText(std::string_view text, bool checkOnly) {
  if (text.empty()) return false;
  for (int i = 0; i < kBits; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != ',') return false;
      text = SkipBlanks(text.substr(1));
    }
    if (bits_[i] != nullptr) {
      const size_t taken = bits_[i]->Parse(text, checkOnly);
      // A field that yields nothing leaves its control undecided, which makes the ReadControl
      // below invalidate the entry.
      if (taken == 0 && !checkOnly) bits_[i]->Write(-1);
      text = SkipBlanks(text.substr(taken));
    }
    // The text may end early; the remaining controls then keep their state. Text left over after
    // the last bit fails instead.
    if (text.empty()) {
      if (!checkOnly) ReadControl();
      return true;
    }
  }
  return false;
}

std::vector<CMarkedControl*> CBitFieldParameter::Controls() const {
  std::vector<CMarkedControl*> controls;
  for (CControlBinding* bit : bits_) {
    if (bit == nullptr) continue;
    for (CMarkedControl* control : bit->Controls()) controls.push_back(control);
  }
  return controls;
}

}  // namespace kestrava
