/*
 * Turns a catalogue's definition into live values in three passes: build the values page by page,
 * link the switched ones, then attach all of them to the owner. The slots own the values, and the
 * pages hold plain pointers to their controls, so those pointers last only as long as the slots.
 * Lookups go by slot number, or by page and control id together.
 */
#include "params/ParameterCatalogue.h"

#include "params/CBitFieldParameter.h"
#include "params/CCheckBinding.h"
#include "params/CNumberBinding.h"
#include "params/CRadioPairBinding.h"
#include "params/CSimpleParameter.h"
#include "params/CSwitchedParameter.h"

namespace kestrava {

namespace {

std::unique_ptr<CNumberBinding> NumberFor(const SlotDefinition& slot) {
  return std::make_unique<CNumberBinding>(slot.editId, slot.unit, slot.scale, slot.offset, slot.decimals);
}

std::unique_ptr<CParameterValue> Build(const SlotDefinition& slot) {
  switch (slot.kind) {
    case SlotKind::Empty: return nullptr;
    case SlotKind::Simple: return std::make_unique<CSimpleParameter>(NumberFor(slot));
    case SlotKind::Switched:
      return std::make_unique<CSwitchedParameter>(
          NumberFor(slot),
          std::make_unique<CCheckBinding>(slot.buttonId, slot.polarity, IDS_PARAM_WORD_FALSE, IDS_PARAM_WORD_TRUE),
          slot.specialValue, slot.specialWord);
    case SlotKind::CheckBit: {
      // Only element 0 gets a binding, since these fields show just their bit 0 as a control.
      CBitFieldParameter::Bindings bits;
      bits[0] = std::make_unique<CCheckBinding>(slot.buttonId, slot.polarity, IDS_PARAM_WORD_FALSE, IDS_PARAM_WORD_TRUE);
      return std::make_unique<CBitFieldParameter>(std::move(bits), slot.bitNameBase);
    }
    case SlotKind::RadioBit: {
      CBitFieldParameter::Bindings bits;
      bits[0] = std::make_unique<CRadioPairBinding>(slot.buttonId, slot.button1Id, slot.word0, slot.word1);
      return std::make_unique<CBitFieldParameter>(std::move(bits), slot.bitNameBase);
    }
  }
  return nullptr;
}

}  // namespace

ParameterCatalogue::ParameterCatalogue(const CatalogueDefinition& definition, ParameterValueOwner* owner)
    : definition_(definition), slots_(static_cast<size_t>(definition.slotCount)) {
  for (const int page : definition.pages) {
    CParameterPage built;
    built.dialogId = page;
    for (int i = 0; i < definition.slotCount; ++i) {
      const SlotDefinition& slot = definition.slotDefinitions[static_cast<size_t>(i)];
      // A slot whose page is not in the definition's page list is never built and stays null, just
      // like an Empty one. Build returns null for Empty alone among the kinds, so the value can be
      // used at once below.
      if (slot.kind == SlotKind::Empty || slot.page != page) continue;
      slots_[static_cast<size_t>(i)] = Build(slot);
      for (CMarkedControl* control : slots_[static_cast<size_t>(i)]->Controls()) built.controls.push_back(control);
    }
    pages_.push_back(std::move(built));
  }
  // Linking waits until all pages are built, because the linked slot may have a higher number or
  // sit on a later page. The cast relies on the slot's kind, as Build makes a CSwitchedParameter
  // for each Switched slot.
  for (int i = 0; i < definition.slotCount; ++i) {
    const SlotDefinition& slot = definition.slotDefinitions[static_cast<size_t>(i)];
    if (slot.kind == SlotKind::Switched && slot.linkedSlot >= 0)
      static_cast<CSwitchedParameter*>(Slot(i))->SetLinked(Slot(slot.linkedSlot));
  }
  // Names and keywords are found by adding the slot number to a base, so their string ids must run
  // in slot order without gaps.
  ForEach([&](int i, CParameterValue& value) {
    value.Attach(owner, static_cast<StringId>(definition.nameBase + i), static_cast<StringId>(definition.keywordBase + i));
  });
}

CParameterValue* ParameterCatalogue::Slot(int index) const {
  if (index < 0 || index >= SlotCount()) return nullptr;
  return slots_[static_cast<size_t>(index)].get();
}

int ParameterCatalogue::NextPresent(int index) const {
  // In the system catalogue, where only slot 23 is present, -1 gives 23 and 23 gives 28, the slot
  // count.
  int i = index + 1;
  while (i < SlotCount() && Slot(i) == nullptr) ++i;
  return i < SlotCount() ? i : SlotCount();
}

// The page is needed because the same control id can occur on several pages.
CMarkedControl* ParameterCatalogue::Control(int pageId, int controlId) const {
  for (const CParameterPage& page : pages_) {
    if (page.dialogId != pageId) continue;
    for (CMarkedControl* control : page.controls)
      if (control->ControlId() == controlId) return control;
  }
  return nullptr;
}

}  // namespace kestrava
