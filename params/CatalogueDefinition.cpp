/*
 * Builds the three catalogues as constant tables, each made once on first use and then handed out
 * by reference. Small builders fill one SlotDefinition per parameter, and Labelled adds the label
 * texts afterwards by slot number. A slot's position in its list is its number, and the names,
 * keywords and linked slots all count on it, so an entry may be replaced but not inserted, removed
 * or moved. The inverter and system tables share their numbering, wire commands and names.
 */
#include "params/CatalogueDefinition.h"

namespace kestrava {

namespace {

constexpr StringId kNoUnit = static_cast<StringId>(0);

// Decimals follow from the scale: 1 gives whole numbers, any other scale one decimal, so 0.1 gives
// one. A scale of 0.01 would also get just one decimal unless the slot is changed afterwards.
SlotDefinition Simple(int page, int editId, StringId unit, double scale = 1, double offset = 0) {
  SlotDefinition slot;
  slot.kind = SlotKind::Simple;
  slot.page = page;
  slot.editId = editId;
  slot.unit = unit;
  slot.scale = scale;
  slot.offset = offset;
  slot.decimals = scale == 1 ? 0 : 1;
  return slot;
}

// Starts as a Simple slot with scale 1, so the number has no decimals, then adds the check box and
// the special value. `polarity` says in which state the box is ticked, and `linked` is the slot
// held while the special value is set, -1 for none.
SlotDefinition Switched(int page, int editId, int checkId, int polarity, StringId unit, double offset, uint16_t special,
                  StringId word, int linked = -1) {
  SlotDefinition slot = Simple(page, editId, unit, 1, offset);
  slot.kind = SlotKind::Switched;
  slot.buttonId = checkId;
  slot.polarity = polarity;
  slot.specialValue = special;
  slot.specialWord = word;
  slot.linkedSlot = linked;
  return slot;
}

SlotDefinition Empty() { return SlotDefinition(); }

constexpr StringId kNone = static_cast<StringId>(0);

struct SlotLabels {
  int slot;
  StringId label;
  StringId buttonLabel;
};

// Takes the slots by value and returns the changed copy. Row numbers index the vector unchecked,
// so each must lie below its size; slots without a row keep label 0.
std::vector<SlotDefinition> Labelled(std::vector<SlotDefinition> slots, const std::vector<SlotLabels>& labels) {
  for (const SlotLabels& row : labels) {
    slots[static_cast<size_t>(row.slot)].label = row.label;
    slots[static_cast<size_t>(row.slot)].buttonLabel = row.buttonLabel;
  }
  return slots;
}

// The inverter and the system share one numbering of 28 slots.
//   0 ..  7  input voltage window      (page 105)
//   8 .. 13  output and overload       (page 106), 22 the alarm bits (page 106)
//  14 .. 21  temperature and fans      (page 107)
//  23        the system number         (system catalogue only, page 155)
//  24 .. 27  the control password words (no catalogue shows them)
std::vector<SlotDefinition> InverterSlots() {
  // Slot 22 has a check box and no number edit. Polarity 1 ticks the box when bit 0 is set.
  SlotDefinition bits;
  bits.kind = SlotKind::CheckBit;
  bits.page = 106;
  bits.buttonId = 1025;
  bits.polarity = 1;
  bits.bitNameBase = IDS_PARAM_BIT_GROUND_FAULT;
  // Control ids are unique only within a page: 1013 is the edit of slot 6 on page 105, of slot 13
  // on page 106 and of slot 15 on page 107. The arguments of slot 3 read: edit 1010, check box
  // 1020 ticked in state 0, seconds, offset 0, special value 0 with its word, and slot 2 held
  // while that value is set.
  return Labelled({
      Simple(105, 1022, IDS_UNIT_VOLTS, 0.1),
      Simple(105, 1008, IDS_UNIT_SECONDS),
      Simple(105, 1009, IDS_UNIT_VOLTS, 0.1),
      Switched(105, 1010, 1020, 0, IDS_UNIT_SECONDS, 0, 0, IDS_PARAM_WORD_RESTART, 2),
      Simple(105, 1011, IDS_UNIT_VOLTS, 0.1),
      Simple(105, 1012, IDS_UNIT_SECONDS),
      Simple(105, 1013, IDS_UNIT_VOLTS, 0.1),
      Switched(105, 1014, 1021, 0, IDS_UNIT_SECONDS, 0, 0, IDS_PARAM_WORD_RESTART, 6),
      Simple(106, 1024, IDS_UNIT_VOLTS),
      Simple(106, 1008, IDS_UNIT_HERTZ, 0.1),
      Simple(106, 1010, IDS_UNIT_SECONDS),
      Switched(106, 1011, 1023, 1, kNoUnit, 0, 255, IDS_PARAM_WORD_UNLIMITED),
      Simple(106, 1012, IDS_UNIT_SECONDS),
      Simple(106, 1013, IDS_UNIT_MINUTES),
      Simple(107, 1058, IDS_UNIT_CELSIUS, 1, -273),
      Simple(107, 1013, IDS_UNIT_CELSIUS, 1, -273),
      Switched(107, 1059, 1060, 1, kNoUnit, 0, 255, IDS_PARAM_WORD_UNLIMITED),
      Simple(107, 1061, IDS_UNIT_CELSIUS),
      Simple(107, 1063, IDS_UNIT_MINUTES),
      Switched(107, 1016, 1062, 1, IDS_UNIT_CELSIUS, -273, 0, IDS_PARAM_WORD_ALWAYS_ON),
      Simple(107, 1014, IDS_UNIT_CELSIUS, 1, -273),
      Simple(107, 1015, IDS_UNIT_CELSIUS),
      bits,
      Empty(),
      Empty(),
      Empty(),
      Empty(),
      Empty(),
  }, {
      {0, IDS_PARAM_LABEL_00, kNone},
      {1, IDS_PARAM_LABEL_01, kNone},
      {2, IDS_PARAM_LABEL_02, kNone},
      {3, IDS_PARAM_LABEL_03, IDS_PARAM_LABEL_04},
      {4, IDS_PARAM_LABEL_05, kNone},
      {5, IDS_PARAM_LABEL_01, kNone},
      {6, IDS_PARAM_LABEL_06, kNone},
      {7, IDS_PARAM_LABEL_03, IDS_PARAM_LABEL_04},
      {8, IDS_PARAM_LABEL_07, kNone},
      {9, IDS_PARAM_LABEL_08, kNone},
      {10, IDS_PARAM_LABEL_09, kNone},
      {11, IDS_PARAM_LABEL_10, IDS_PARAM_LABEL_11},
      {12, IDS_PARAM_LABEL_12, kNone},
      {13, IDS_PARAM_LABEL_13, kNone},
      {14, IDS_PARAM_LABEL_14, kNone},
      {15, IDS_PARAM_LABEL_15, kNone},
      {16, IDS_PARAM_LABEL_16, IDS_PARAM_LABEL_11},
      {17, IDS_PARAM_LABEL_17, kNone},
      {18, IDS_PARAM_LABEL_13, kNone},
      {19, IDS_PARAM_LABEL_18, IDS_PARAM_LABEL_19},
      {20, IDS_PARAM_LABEL_20, kNone},
      {21, IDS_PARAM_LABEL_21, kNone},
      {22, kNone, IDS_PARAM_LABEL_22},
  });
}

std::vector<SlotDefinition> BypassSlots() {
  // Slot 0 is a radio pair: button 1155 stands for state 0 and 1154 for state 1, with word0 and
  // word1 in the same order. Its two labels below follow that order too, `label` for state 0 and
  // `buttonLabel` for state 1.
  SlotDefinition supply;
  supply.kind = SlotKind::RadioBit;
  supply.page = 156;
  supply.buttonId = 1155;
  supply.button1Id = 1154;
  supply.word0 = IDS_PARAM_WORD_MAINS;
  supply.word1 = IDS_PARAM_WORD_INVERTERS;
  // The list goes by slot number, not by page: page 156 shows slots 0, 10 and 20, while pages 146
  // and 154 share the rest. Edit 1030 occurs twice, as slot 17 on page 146 and slot 20 on page
  // 156.
  return Labelled({
      supply,
      Simple(146, 1025, IDS_UNIT_VOLTS),
      Simple(146, 1156, IDS_UNIT_VOLTS),
      Simple(146, 1027, IDS_UNIT_VOLTS),
      Simple(146, 1026, IDS_UNIT_VOLTS),
      Simple(146, 1157, IDS_UNIT_MILLISECONDS),
      Simple(146, 1009, IDS_UNIT_MILLISECONDS),
      Simple(146, 1023, IDS_UNIT_HERTZ, 0.1),
      Simple(146, 1028, IDS_UNIT_HERTZ, 0.1),
      Simple(146, 1010, IDS_UNIT_PERCENT_PER_SECOND),
      Simple(156, 1029, IDS_UNIT_PERCENT),
      Simple(154, 1183, IDS_UNIT_CELSIUS, 1, -273),
      Switched(154, 1184, 1189, 0, IDS_UNIT_CELSIUS, -273, 0, IDS_PARAM_WORD_ALLOWED),
      Switched(154, 1186, 1185, 1, IDS_UNIT_CELSIUS, -273, 0, IDS_PARAM_WORD_ALWAYS_ON),
      Simple(154, 1187, IDS_UNIT_CELSIUS, 1, -273),
      Simple(154, 1188, IDS_UNIT_CELSIUS),
      Simple(146, 1031, IDS_UNIT_VOLTS),
      Simple(146, 1030, IDS_UNIT_VOLTS),
      Simple(146, 1033, IDS_UNIT_VOLTS),
      Simple(146, 1032, IDS_UNIT_VOLTS),
      Simple(156, 1030, IDS_UNIT_SECONDS),
  }, {
      {0, IDS_PARAM_LABEL_23, IDS_PARAM_LABEL_24},
      {1, IDS_PARAM_LABEL_25, kNone},
      {2, IDS_PARAM_LABEL_26, kNone},
      {3, IDS_PARAM_LABEL_25, kNone},
      {4, IDS_PARAM_LABEL_26, kNone},
      {5, IDS_PARAM_LABEL_27, kNone},
      {6, IDS_PARAM_LABEL_28, kNone},
      {7, IDS_PARAM_LABEL_26, kNone},
      {8, IDS_PARAM_LABEL_25, kNone},
      {9, IDS_PARAM_LABEL_29, kNone},
      {10, IDS_PARAM_LABEL_30, kNone},
      {11, IDS_PARAM_LABEL_31, kNone},
      {12, IDS_PARAM_LABEL_32, IDS_PARAM_LABEL_33},
      {13, IDS_PARAM_LABEL_18, IDS_PARAM_LABEL_19},
      {14, IDS_PARAM_LABEL_20, kNone},
      {15, IDS_PARAM_LABEL_21, kNone},
      {16, IDS_PARAM_LABEL_34, kNone},
      {17, IDS_PARAM_LABEL_34, kNone},
      {18, IDS_PARAM_LABEL_35, kNone},
      {19, IDS_PARAM_LABEL_35, kNone},
      {20, IDS_PARAM_LABEL_36, kNone},
  });
}

std::vector<SlotDefinition> SystemSlots() {
  // All 28 slots exist but start Empty, so the system number keeps its place 23 in the numbering
  // shared with the inverter. A shorter list would shift its name and keyword, which are found by
  // adding the slot number to a base.
  std::vector<SlotDefinition> slots(28);
  slots[23] = Simple(155, 1195, kNoUnit);
  slots[23].label = IDS_PARAM_LABEL_37;
  return slots;
}

}  // namespace

const CatalogueDefinition& InverterCatalogue() {
  // The slot count must equal the length of the list, 28 here, because ParameterCatalogue indexes
  // the list up to that count. The static lives until the program ends, so a catalogue can keep a
  // reference to it.
  static const CatalogueDefinition definition{28, 0x3C, 0x6C, 0x40, IDS_PARAM_TITLE_INVERTER, IDS_PARAM_FILE_TITLE_INVERTER,
                                  IDS_PARAM_FILETYPE_INVERTER, "ipr", IDS_PARAM_NAME_INV_00, IDS_PARAM_KEYWORD_INV_00,
                                  {105, 106, 107}, InverterSlots()};
  return definition;
}

const CatalogueDefinition& BypassCatalogue() {
  // Page 156 comes first in the tabs although its number is the highest; tab order is the order of
  // this list.
  static const CatalogueDefinition definition{21, 0x3D, 0x6D, 0x41, IDS_PARAM_TITLE_BYPASS, IDS_PARAM_FILE_TITLE_BYPASS,
                                  IDS_PARAM_FILETYPE_BYPASS, "bpr", IDS_PARAM_NAME_BYP_00, IDS_PARAM_KEYWORD_BYP_00,
                                  {156, 146, 154}, BypassSlots()};
  return definition;
}

const CatalogueDefinition& SystemCatalogue() {
  // The zero file type name makes HasFiles() false. The name and keyword bases are the inverter's,
  // so slot 23 is named by IDS_PARAM_NAME_INV_00 + 23.
  static const CatalogueDefinition definition{28, 0x3C, 0x6C, 0x40, IDS_PARAM_TITLE_SYSTEM, static_cast<StringId>(0),
                                  static_cast<StringId>(0), "", IDS_PARAM_NAME_INV_00, IDS_PARAM_KEYWORD_INV_00,
                                  {155}, SystemSlots()};
  return definition;
}

// A page added to a catalogue needs a case here as well, or its title comes out as 0.
StringId PageTitle(int pageId) {
  switch (pageId) {
    case 105: return IDS_PARAM_PAGE_105;
    case 106: return IDS_PARAM_PAGE_106;
    case 107: return IDS_PARAM_PAGE_107;
    case 156: return IDS_PARAM_PAGE_156;
    case 146: return IDS_PARAM_PAGE_146;
    case 154: return IDS_PARAM_PAGE_154;
    case 155: return IDS_PARAM_PAGE_155;
    default: return static_cast<StringId>(0);
  }
}

}  // namespace kestrava
