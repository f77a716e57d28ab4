#pragma once
// Link states, result codes and the message numbers that results travel under.

#include <cstdint>
#include <string>

namespace kestrava {

// State of the connection as the link engine keeps it. The link counts as open at
// Opening (5) or above and as up at NoResponse (8) or above.
enum class LinkState : int {
  Closed = 0,
  NoCarrier = 1,
  NoDialTone = 2,
  LineBusy = 3,
  PortError = 4,
  Opening = 5,
  Probing = 6,
  Closing = 7,
  NoResponse = 8,
  BadPacket = 9,
  Connected = 10,
};

// The enumerator's name, such as "Connected"; for diagnostics.
const char* LinkStateName(LinkState state);
// The state's text from the string table, such as "Соединен"; empty for a value
// outside 0 .. 10.
const std::string& LinkStateText(LinkState state);

// Outcome of one transaction, the low byte of every result's wParam.
enum class ReplyStatus : uint8_t {
  ReplyOk = 0,       // a good frame addressed to the PC arrived; the frame pointer is set
  ReplyDropped = 1,  // the link is closing; the request was not (fully) carried out
  ReplyBad = 2,      // the deadline passed after bytes arrived but no further good frame
  ReplyNone = 3,     // the deadline passed and not one byte arrived
};

const char* ReplyStatusName(ReplyStatus status);

// Message numbers (WM_APP + n). Results carry wParam = ReplyStatus | tag << 8.
constexpr uint32_t WM_LINK_STATE = 0x8001;
constexpr uint32_t WM_SYSTEM_STATUS = 0x8002;
constexpr uint32_t WM_MODULE_STATUS = 0x8003;
constexpr uint32_t WM_PARAMETER_REPLY = 0x8004;
constexpr uint32_t WM_PASSWORD_BUTTON = 0x8005;
constexpr uint32_t WM_LOG_REPLY = 0x8006;
constexpr uint32_t WM_MODULE_COMMAND_REPLY = 0x8007;
constexpr uint32_t WM_UPDATE_REPLY = 0x8009;

// wParam of the state message.
constexpr uint32_t kStateChanged = 0;
constexpr uint32_t kStateClosingBegins = 1;  // the state window must call AcknowledgeClosing
constexpr uint32_t kStateClosingDone = 2;

}  // namespace kestrava
