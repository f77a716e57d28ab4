#pragma once
// The controls of a bar's catalogue by slot, for tests that act as the user does.

#include <string>

#include "params/CBitFieldParameter.h"
#include "params/CCheckBinding.h"
#include "params/CNumberBinding.h"
#include "params/CParameterBar.h"
#include "params/CRadioPairBinding.h"
#include "params/CSimpleParameter.h"
#include "params/CSwitchedParameter.h"

namespace kestrava::test {

// The number edit of a simple or switched slot.
inline CMarkedEdit& EditOf(const CParameterBar& bar, int slot) {
  CParameterValue* value = bar.Catalogue().Slot(slot);
  if (auto* simple = dynamic_cast<CSimpleParameter*>(value)) return static_cast<CNumberBinding&>(simple->Binding()).Edit();
  return static_cast<CNumberBinding&>(static_cast<CSwitchedParameter*>(value)->Number()).Edit();
}

// The check box of a switched slot, or of bit 0 of a bit field.
inline CMarkedButton& BoxOf(const CParameterBar& bar, int slot) {
  CParameterValue* value = bar.Catalogue().Slot(slot);
  if (auto* bits = dynamic_cast<CBitFieldParameter*>(value)) return static_cast<CCheckBinding*>(bits->Bit(0))->Button();
  return static_cast<CCheckBinding&>(static_cast<CSwitchedParameter*>(value)->Switch()).Button();
}

inline CRadioPairBinding& RadioOf(const CParameterBar& bar, int slot) {
  return *static_cast<CRadioPairBinding*>(static_cast<CBitFieldParameter*>(bar.Catalogue().Slot(slot))->Bit(0));
}

// The user types `text` into the edit and leaves it.
inline void Type(CMarkedEdit& edit, const std::string& text) {
  edit.OnFocusGained();
  edit.OnUserText(text);
  edit.OnFocusLost();
}

}  // namespace kestrava::test
