/*
 * Holds the telnet state of one connection and produces the bytes to send, leaving the sending to
 * the caller. Receive runs the server's bytes through a state machine that parts line bytes from
 * commands; Command settles options and Subnegotiation records confirmed settings. The order is
 * Offer, then LineSettings once OptionsAgreed holds, then LineSettingsConfirmed, while Refusal and
 * LineSettingsMismatch tell of a failure on the way.
 */
#include "link/TelnetComPort.h"

namespace kestrava {

namespace {

constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kServerReply = 100;  // the server's answer to code c is c + 100
constexpr uint8_t kDataBits = 8;
constexpr uint8_t kNoParity = 1;
constexpr uint8_t kOneStopBit = 1;
constexpr uint8_t kNoFlowControl = 1;
constexpr uint8_t kHardwareFlowControl = 3;

const char* const kSettingNames[] = {"baud rate", "data bits", "parity", "stop bits", "flow control"};

void Put(std::vector<uint8_t>* out, std::initializer_list<uint8_t> bytes) { out->insert(out->end(), bytes); }

}  // namespace

std::vector<uint8_t> TelnetComPort::Offer() {
  // Marked as requested so that Command takes the server's reply as an answer: agreement then
  // needs no reply, and a no is recorded as a refusal.
  local_[kBinary].requested = true;
  remote_[kBinary].requested = true;
  local_[kComPortOption].requested = true;
  return {kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPortOption};
}

bool TelnetComPort::Agreeable(uint8_t option, bool local) {
  // The Com Port Control option is accepted on this side only; a server that offers it for itself
  // gets DONT.
  return option == kBinary || option == kSuppressGoAhead || (local && option == kComPortOption);
}

// Answers an option command so that neither side loops: a command that confirms the
// state an option is in, or answers this side's request, is not answered.
void TelnetComPort::Command(uint8_t verb, uint8_t option, std::vector<uint8_t>* answers) {
  const bool local = verb == kDo || verb == kDont;  // about this side's option
  const bool enable = verb == kDo || verb == kWill;
  // Both tables have 256 entries, so any option byte is a valid index.
  OptionSide& side = local ? local_[option] : remote_[option];
  const uint8_t yes = local ? kWill : kDo;
  const uint8_t no = local ? kWont : kDont;
  if (enable) {
    if (!Agreeable(option, local)) {
      Put(answers, {kIac, no, option});
    } else if (!side.enabled) {
      side.enabled = true;
      // After Offer, DO BINARY only enables the option. An unrequested DO for suppress-go-ahead is
      // answered with WILL, and a repeat of it finds the option enabled and gets no answer.
      if (!side.requested) Put(answers, {kIac, yes, option});
    }
    side.requested = false;
    return;
  }
  // Switching off an enabled option must be acknowledged. A no to a pending request is itself the
  // answer, and a no to an option already off changes nothing.
  if (side.enabled) {
    side.enabled = false;
    Put(answers, {kIac, no, option});
  } else if (side.requested) {
    side.refused = true;
  }
  side.requested = false;
}

void TelnetComPort::Subnegotiation() {
  if (subTooLong_ || sub_.size() < 2 || sub_[0] != kComPortOption) return;
  // Computed as int, so codes below 100 turn negative and are dropped: 101 gives 1 (baud rate),
  // 105 gives 5 (flow control), 106 is passed over.
  const int code = sub_[1] - kServerReply;
  if (code < kSetBaudRate || code > kSettingCount) return;  // notifications and the rest
  const size_t size = code == kSetBaudRate ? 4 : 1;
  // An answer of the wrong length is ignored, which leaves the setting unconfirmed.
  if (sub_.size() != 2 + size) return;
  uint32_t value = 0;
  // Big-endian: 00 00 25 80 gives 0x2580, or 9600.
  for (size_t i = 0; i < size; ++i) value = value << 8 | sub_[2 + i];
  answered_[code - 1] = true;
  confirmed_[code - 1] = value;
}

void TelnetComPort::Receive(const uint8_t* bytes, size_t length, std::vector<uint8_t>* line,
                            std::vector<uint8_t>* answers) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::Data:
        if (byte == kIac) state_ = State::Command;
        else line->push_back(byte);
        break;
      case State::Command:
        state_ = State::Data;
        if (byte == kIac) {
          line->push_back(byte);
        } else if (byte >= kWill) {
          // WILL to DONT are 0xFB to 0xFE and 0xFF was handled above, so exactly these four get
          // here; the option byte follows.
          verb_ = byte;
          state_ = State::Option;
        } else if (byte == kSb) {
          sub_.clear();
          subTooLong_ = false;
          state_ = State::Sub;
        }  // other commands (NOP, data mark, go ahead, ...) carry nothing for a line
        break;
      case State::Option:
        Command(verb_, byte, answers);
        state_ = State::Data;
        break;
      case State::Sub:
        // An overlong subnegotiation is still consumed up to its end, so that its remainder does
        // not pass for line bytes; Subnegotiation then drops it.
        if (byte == kIac) state_ = State::SubCommand;
        else if (sub_.size() < kMaxSubnegotiation) sub_.push_back(byte);
        else subTooLong_ = true;
        break;
      case State::SubCommand:
        // A doubled 0xFF is one data byte, not the end.
        if (byte == kIac) {
          state_ = State::Sub;
          if (sub_.size() < kMaxSubnegotiation) sub_.push_back(byte);
          else subTooLong_ = true;
        } else {
          // IAC SE ends it; any other command ends it too, taken as a server's slip.
          if (byte == kSe) Subnegotiation();
          state_ = State::Data;
        }
        break;
    }
  }
}

bool TelnetComPort::OptionsAgreed() const {
  return local_[kBinary].enabled && remote_[kBinary].enabled && local_[kComPortOption].enabled;
}

std::string TelnetComPort::Refusal() const {
  if (local_[kComPortOption].refused) return "the server refuses the Com Port Control option (RFC 2217); use tcp:// for a raw TCP port";
  if (local_[kBinary].refused || remote_[kBinary].refused) return "the server refuses binary transfer";
  return std::string();
}

std::vector<uint8_t> TelnetComPort::LineSettings(uint32_t baud, bool rtsCts) {
  const uint32_t values[kSettingCount] = {baud, kDataBits, kNoParity, kOneStopBit,
                                          rtsCts ? kHardwareFlowControl : kNoFlowControl};
  std::vector<uint8_t> wire;
  for (int i = 0; i < kSettingCount; ++i) {
    asked_[i] = values[i];
    awaiting_[i] = true;
    // Forgets earlier answers, so that only a confirmation arriving after this call counts.
    answered_[i] = false;
    const uint8_t code = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> data = {kComPortOption, code};
    if (code == kSetBaudRate) {
      Put(&data, {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16), static_cast<uint8_t>(baud >> 8),
                  static_cast<uint8_t>(baud)});
    } else {
      data.push_back(static_cast<uint8_t>(values[i]));
    }
    Put(&wire, {kIac, kSb});
    // A baud rate can contain 0xFF: 65280 is 00 00 FF 00 and goes out as 00 00 FF FF 00.
    // Unescaped, the server would read a command there.
    Escape(data.data(), data.size(), &wire);
    Put(&wire, {kIac, kSe});
  }
  return wire;
}

bool TelnetComPort::LineSettingsConfirmed() const {
  for (int i = 0; i < kSettingCount; ++i)
    if (!awaiting_[i] || !answered_[i] || confirmed_[i] != asked_[i]) return false;
  return true;
}

std::string TelnetComPort::LineSettingsMismatch() const {
  for (int i = 0; i < kSettingCount; ++i) {
    // An unanswered setting is no mismatch, only unconfirmed: silence leaves the caller waiting,
    // while a differing value is reported at once.
    if (awaiting_[i] && answered_[i] && confirmed_[i] != asked_[i])
      return std::string(kSettingNames[i]) + " " + std::to_string(confirmed_[i]) + " instead of " + std::to_string(asked_[i]);
  }
  return std::string();
}

// Used here for subnegotiation data; line bytes written through the serial port are doubled by
// Repeats, and the two must agree.
void TelnetComPort::Escape(const uint8_t* bytes, size_t length, std::vector<uint8_t>* wire) {
  for (size_t i = 0; i < length; ++i) {
    wire->push_back(bytes[i]);
    if (bytes[i] == kIac) wire->push_back(kIac);
  }
}

}  // namespace kestrava
