#pragma once
// The values of one catalogue, built from its CatalogueDefinition with their bindings and
// controls, in slots indexed by ParameterIndex (a slot may be empty), and the pages
// that show them with the controls of each. Owns the values. UI thread only.

#include <memory>
#include <vector>

#include "params/CatalogueDefinition.h"
#include "params/CParameterValue.h"

namespace kestrava {

// A page of a parameter sheet: its dialog id and the controls registered for it.
struct CParameterPage {
  int dialogId = 0;
  std::vector<CMarkedControl*> controls;
};

class ParameterCatalogue {
 public:
  // Builds every present slot and attaches it to `owner` (must outlive the catalogue)
  // with its name and keyword.
  ParameterCatalogue(const CatalogueDefinition& definition, ParameterValueOwner* owner);

  const CatalogueDefinition& Definition() const { return definition_; }
  int SlotCount() const { return definition_.slotCount; }
  // Slot `index`, null when empty or outside the catalogue.
  CParameterValue* Slot(int index) const;
  // The lowest present slot above `index` (index -1: the first), or SlotCount().
  int NextPresent(int index) const;
  const std::vector<CParameterPage>& Pages() const { return pages_; }
  // The control with `controlId` on page `pageId`, or null.
  CMarkedControl* Control(int pageId, int controlId) const;

  // Calls `action` for every present slot in index order.
  template <typename Action>
  void ForEach(Action action) const {
    for (int i = 0; i < SlotCount(); ++i)
      if (CParameterValue* value = Slot(i)) action(i, *value);
  }

 private:
  const CatalogueDefinition& definition_;
  std::vector<std::unique_ptr<CParameterValue>> slots_;
  std::vector<CParameterPage> pages_;
};

}  // namespace kestrava
