/*
 * Holds the arrangement of the parameter pages as constant tables and picks one by page id. Small
 * helpers build the common row kinds, while radio and password rows are written out in full.
 * ParameterPage walks the result in order, so the order of groups and rows here is the order on
 * screen.
 */
#include "ui/ParameterPageLayout.h"

namespace kestrava {

namespace {

// Members left out take their defaults, so `second` and the caption are 0 in Edit and Check rows.
PageRow Edit(int id) { return {PageRowKind::Edit, id}; }
PageRow Check(int id) { return {PageRowKind::Check, id}; }
// The caption comes first here but last in PageRow.
PageRow Pair(StringId caption, int first, int second) { return {PageRowKind::Pair, first, second, caption}; }

}  // namespace

// The tables are function-local statics, built once on the first call, so the returned reference
// stays valid for callers to keep. Ids need to be unique only within a page: 1008 appears on both
// 105 and 106. In a radio row the order of the ids matters, as on page 156, where 1155 is the
// button for state 0 and 1154 the one for state 1.
const PageLayout& LayoutOfPage(int pageId) {
  // Input voltage window of the inverter.
  static const PageLayout page105{
      {{IDS_PARAM_GROUP_INPUT_LOW, {Edit(1022), Edit(1008), Edit(1009), Edit(1010), Check(1020)}}},
      {{IDS_PARAM_GROUP_INPUT_HIGH, {Edit(1011), Edit(1012), Edit(1013), Edit(1014), Check(1021)}}},
  };
  // Output voltage, the ground fault alarm and overload.
  static const PageLayout page106{
      {{IDS_PARAM_GROUP_OUTPUT, {Edit(1024), Edit(1008)}}, {IDS_PARAM_GROUP_ALARM, {Check(1025)}}},
      {{IDS_PARAM_GROUP_OVERLOAD, {Edit(1010), Edit(1011), Check(1023), Edit(1012), Edit(1013)}}},
  };
  // Inverter temperature and fans.
  static const PageLayout page107{
      {{IDS_PARAM_GROUP_OVERHEAT, {Edit(1058), Edit(1013), Edit(1059), Check(1060), Edit(1061), Edit(1063)}}},
      {{IDS_PARAM_GROUP_FANS, {Edit(1016), Check(1062), Edit(1014), Edit(1015)}}},
  };
  // The bypass's default supply.
  static const PageLayout page156{
      {{IDS_PARAM_GROUP_MAIN,
        {{PageRowKind::Radio, 1155, 1154, IDS_PARAM_CAPTION_SUPPLY}, Edit(1030), Edit(1029)}}},
      {},
  };
  // Mains and inverter voltage windows of the bypass.
  static const PageLayout page146{
      {{IDS_PARAM_GROUP_MAINS,
        {Pair(IDS_PARAM_CAPTION_MAINS_VOLTAGE, 1026, 1027), Pair(IDS_PARAM_CAPTION_HYSTERESIS, 1030, 1032),
         Edit(1009), Pair(IDS_PARAM_CAPTION_MAINS_FREQUENCY, 1023, 1028), Edit(1010)}}},
      {{IDS_PARAM_GROUP_INVERTERS,
        {Pair(IDS_PARAM_CAPTION_INVERTER_VOLTAGE, 1156, 1025), Pair(IDS_PARAM_CAPTION_HYSTERESIS, 1031, 1033),
         Edit(1157)}}},
  };
  // Bypass temperature and fans.
  static const PageLayout page154{
      {{IDS_PARAM_GROUP_OVERHEAT, {Edit(1183), Edit(1184), Check(1189)}}},
      {{IDS_PARAM_GROUP_FANS, {Edit(1186), Check(1185), Edit(1187), Edit(1188)}}},
  };
  // The system's number and its remote control password.
  static const PageLayout page155{
      {{IDS_PARAM_GROUP_IDENTIFICATION, {Edit(1195)}}},
      {{IDS_PARAM_GROUP_ACCESS, {{PageRowKind::Password, 1196, 1202, IDS_PARAM_CAPTION_PASSWORD}}}},
  };
  // Both columns are empty, so a page with an unknown id is built without any group boxes instead
  // of failing.
  static const PageLayout none{};
  switch (pageId) {
    case 105: return page105;
    case 106: return page106;
    case 107: return page107;
    case 156: return page156;
    case 146: return page146;
    case 154: return page154;
    case 155: return page155;
    default: return none;
  }
}

}  // namespace kestrava
