#pragma once
// The fixed description of the three parameter catalogues (inverter, bypass, system):
// slot count, wire commands, titles and file identity, and for every slot its kind,
// page, controls, unit, scale, decimals, offset and special value. The program holds
// no ranges or defaults: those come from the module with every read.
// Pure data, thread-safe.

#include <cstdint>
#include <vector>

#include "app/StringTable.h"

namespace kestrava {

enum class SlotKind {
  Empty,     // numbered by the module, not shown here
  Simple,    // a number edit
  Switched,  // a number edit and a check box for the special value
  CheckBit,  // a bit field whose bit 0 is a check box
  RadioBit,  // a bit field whose bit 0 is a radio pair
};

struct SlotDefinition {
  SlotKind kind = SlotKind::Empty;
  int page = 0;      // dialog id of the page that shows it
  int editId = 0;    // the number edit (Simple, Switched)
  int buttonId = 0;  // the check box (Switched, CheckBit) or the radio button for state 0
  int button1Id = 0; // the radio button for state 1 (RadioBit)
  int polarity = 1;  // check boxes: ticked in state 1 (1) or in state 0 (0)
  StringId unit = static_cast<StringId>(0);
  double scale = 1;
  double offset = 0;
  int decimals = 0;
  uint16_t specialValue = 0;                       // Switched
  StringId specialWord = static_cast<StringId>(0); // Switched
  int linkedSlot = -1;                             // Switched: held while special
  int bitNameBase = 0;                             // CheckBit: names of the bits
  StringId word0 = static_cast<StringId>(0);       // RadioBit: words of the states
  StringId word1 = static_cast<StringId>(0);
  StringId label = static_cast<StringId>(0);        // the edit's label, or the radio button's for state 0
  StringId buttonLabel = static_cast<StringId>(0);  // the check box's label, or the radio button's for state 1
};

struct CatalogueDefinition {
  int slotCount = 0;
  uint8_t readCommand = 0;
  uint8_t defaultsCommand = 0;
  uint8_t setCommand = 0;
  StringId windowTitle = static_cast<StringId>(0);
  StringId fileHeaderTitle = static_cast<StringId>(0);  // 0: no files
  StringId fileTypeName = static_cast<StringId>(0);     // 0: no files
  const char* extension = "";
  int nameBase = 0;
  int keywordBase = 0;
  std::vector<int> pages;  // dialog ids in tab order
  std::vector<SlotDefinition> slotDefinitions;

  bool HasFiles() const { return fileTypeName != 0; }
};

const CatalogueDefinition& InverterCatalogue();
const CatalogueDefinition& BypassCatalogue();
const CatalogueDefinition& SystemCatalogue();

// The page titles of the dialog ids the catalogues use; 0 for another id.
StringId PageTitle(int pageId);

}  // namespace kestrava
