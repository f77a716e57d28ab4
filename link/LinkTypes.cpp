/*
 * Turns link states and reply results into texts: a state's number picks its table row, which
 * holds the diagnostic name and the string-table id, and a switch names the reply results.
 */
#include "link/LinkTypes.h"

#include "app/StringTable.h"

namespace kestrava {

namespace {

struct StateRow {
  const char* name;
  StringId text;
};

// By LinkState value.
constexpr StateRow kStates[] = {
    {"Closed", IDS_LINK_STATE_CLOSED},
    {"NoCarrier", IDS_LINK_STATE_NO_CARRIER},
    {"NoDialTone", IDS_LINK_STATE_NO_DIAL_TONE},
    {"LineBusy", IDS_LINK_STATE_LINE_BUSY},
    {"PortError", IDS_LINK_STATE_PORT_ERROR},
    {"Opening", IDS_LINK_STATE_OPENING},
    {"Probing", IDS_LINK_STATE_PROBING},
    {"Closing", IDS_LINK_STATE_CLOSING},
    {"NoResponse", IDS_LINK_STATE_NO_RESPONSE},
    {"BadPacket", IDS_LINK_STATE_BAD_PACKET},
    {"Connected", IDS_LINK_STATE_CONNECTED},
};

const StateRow* FindState(LinkState state) {
  const int value = static_cast<int>(state);
  // The bound comes from the table itself, rows 0 to 10; a value such as 11 or -1 gives null, and
  // each caller supplies its own fallback.
  if (value < 0 || value >= static_cast<int>(sizeof kStates / sizeof kStates[0])) return nullptr;
  return &kStates[value];
}

}  // namespace

const char* LinkStateName(LinkState state) {
  const StateRow* row = FindState(state);
  return row == nullptr ? "Unknown" : row->name;
}

const std::string& LinkStateText(LinkState state) {
  // The function returns a reference, so the empty fallback must outlive the call.
  static const std::string none;
  const StateRow* row = FindState(state);
  return row == nullptr ? none : Text(row->text);
}

const char* ReplyStatusName(ReplyStatus status) {
  switch (status) {
    case ReplyStatus::ReplyOk: return "ReplyOk";
    case ReplyStatus::ReplyDropped: return "ReplyDropped";
    case ReplyStatus::ReplyBad: return "ReplyBad";
    case ReplyStatus::ReplyNone: return "ReplyNone";
  }
  return "Unknown";
}

}  // namespace kestrava
