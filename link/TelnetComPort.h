#pragma once
// The client side of telnet with the Com Port Control option (RFC 2217), as bytes in and
// bytes out; no connection of its own. It offers binary transfer both ways and the Com
// Port Control option, answers the server's own offers (agreeing to binary transfer and
// suppress-go-ahead, refusing all else), asks for the line settings and checks the
// server's confirmation of each. Line bytes 0xFF (telnet's IAC) are sent twice and
// received twice. Not thread-safe; one connection uses one object.
//
// Commands, each after IAC (0xFF):
//   WILL 0xFB / WONT 0xFC / DO 0xFD / DONT 0xFE  <option>
//   SB 0xFA  <option> <data, 0xFF doubled>  IAC SE 0xF0
// Com Port Control (option 44), client to server; the server answers with code + 100:
//   1 SET-BAUDRATE  <4 bytes, bits per second, big-endian>
//   2 SET-DATASIZE  8        3 SET-PARITY  1 (none)        4 SET-STOPSIZE  1 (one)
//   5 SET-CONTROL   1 (no flow control) or 3 (RTS/CTS hardware flow control)

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrava {

class TelnetComPort {
 public:
  static constexpr uint8_t kIac = 0xFF;
  static constexpr uint8_t kSe = 0xF0;
  static constexpr uint8_t kSb = 0xFA;
  static constexpr uint8_t kWill = 0xFB;
  static constexpr uint8_t kWont = 0xFC;
  static constexpr uint8_t kDo = 0xFD;
  static constexpr uint8_t kDont = 0xFE;
  static constexpr uint8_t kBinary = 0;
  static constexpr uint8_t kSuppressGoAhead = 3;
  static constexpr uint8_t kComPortOption = 44;
  // The longest subnegotiation kept; longer ones are skipped whole.
  static constexpr size_t kMaxSubnegotiation = 64;

  // The offers that open the negotiation: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION.
  std::vector<uint8_t> Offer();

  // Takes `length` bytes from the server: line bytes are appended to `line`, the answers
  // owed to the server to `answers`. A command may be split across calls anywhere.
  void Receive(const uint8_t* bytes, size_t length, std::vector<uint8_t>* line, std::vector<uint8_t>* answers);

  // The server agreed to binary transfer both ways and to the Com Port Control option.
  bool OptionsAgreed() const;
  // Why the server cannot be used, once it refused an option this side needs; else empty.
  std::string Refusal() const;

  // The requests that set the line: `baud` bits per second, 8 data bits, no parity, one
  // stop bit, RTS/CTS or no flow control. Their confirmations are awaited from here on.
  std::vector<uint8_t> LineSettings(uint32_t baud, bool rtsCts);
  // Every requested setting has been confirmed with the value asked for.
  bool LineSettingsConfirmed() const;
  // The first setting the server confirmed with another value than asked for, as text
  // ("baud rate 9600 instead of 4800"), or empty.
  std::string LineSettingsMismatch() const;

  // Appends `length` line bytes to `wire` as they go on the connection (IAC doubled).
  static void Escape(const uint8_t* bytes, size_t length, std::vector<uint8_t>* wire);

 private:
  // One option on one side of the connection (this side's: WILL/WONT; the server's: DO/DONT).
  struct OptionSide {
    bool enabled = false;
    bool requested = false;  // asked for, answer awaited
    bool refused = false;    // asked for and refused
  };
  enum class State { Data, Command, Option, Sub, SubCommand };
  static constexpr int kSettingCount = 5;

  void Command(uint8_t verb, uint8_t option, std::vector<uint8_t>* answers);
  void Subnegotiation();
  static bool Agreeable(uint8_t option, bool local);

  State state_ = State::Data;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sub_;
  bool subTooLong_ = false;
  OptionSide local_[256];
  OptionSide remote_[256];
  // The value asked for each setting (codes 1 .. 5 at 0 .. 4), and what the server said.
  uint32_t asked_[kSettingCount] = {};
  uint32_t confirmed_[kSettingCount] = {};
  bool awaiting_[kSettingCount] = {};
  bool answered_[kSettingCount] = {};
};

}  // namespace kestrava
