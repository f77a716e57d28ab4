#include "cli/RawCommand.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CliOptions.h"
#include "cli/OptionParsing.h"
#include "link/Frame.h"
#include "link/LinkEngine.h"

namespace kestrava {

namespace {

// The message number given to Queue for this transaction. It must differ from WM_LINK_STATE, which
// OnLinkMessage tests first; any other number is handled as a reply.
constexpr uint32_t kRawReplyMessage = 0x8100;
constexpr int kDefaultBaud = 4800;
constexpr int kDefaultTimeoutMs = 500;
constexpr int kMaxTimeoutMs = 600000;
// Generous limits for the link to come up (seven probes of 400 ms) and to close.
constexpr auto kLinkWait = std::chrono::seconds(60);

// The checked values of the options. The initial values stand for each option that was not given;
// port and frame have no usable default, and CheckOptions insists on them.
struct RawOptions {
  std::string port;
  int baud = kDefaultBaud;
  int timeoutMs = kDefaultTimeoutMs;
  int phase = 0;
  int priority = 0;
  bool cancel = true;
  bool states = false;
  std::vector<uint8_t> frame;  // without its CRC
};

// Hex digits in pairs, spaces allowed between the bytes.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text, std::string* error) {
  std::vector<uint8_t> bytes;
  // The first digit of a byte still waiting for its second, or -1 between bytes. For "EF", E
  // stores 14 and F completes 14 << 4 | 15 = 239.
  int high = -1;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A space may separate bytes but not split one: "EF 07" is accepted, "E F" is not.
      if (high >= 0) {
        *error = "a byte of the frame has only one hex digit";
        return std::nullopt;
      }
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      *error = std::string("'") + c + "' is not a hex digit";
      return std::nullopt;
    }
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) {
    *error = "a byte of the frame has only one hex digit";
    return std::nullopt;
  }
  // Empty or blank text gives an empty list rather than an error; the length test in CheckFrame
  // then rejects it.
  return bytes;
}

// The frame as typed must be a whole request without its two CRC bytes, whose length
// byte counts them.
bool CheckFrame(const std::vector<uint8_t>& frame, std::string* error) {
  // This test has to come first, as it guarantees that the sync and length bytes read below exist.
  if (frame.size() + 2 < kMinFrameLength || frame.size() + 2 > kMaxFrameLength) {
    *error = "the frame must have 5 to 253 bytes before its CRC, not " + std::to_string(frame.size());
    return false;
  }
  if (frame[0] != kFrameSync) {
    *error = "the frame must start with the sync byte EF";
    return false;
  }
  // Five typed bytes, such as EF 07 01 02 03, need 07 as the second one: 5 plus the 2 CRC bytes.
  if (frame[1] != frame.size() + 2) {
    char text[160];
    std::snprintf(text, sizeof text, "the length byte is %u but the frame with its CRC has %zu bytes (%02X)", frame[1],
                  frame.size() + 2, static_cast<unsigned>(frame.size() + 2));
    *error = text;
    return false;
  }
  return true;
}

// Two upper-case digits per byte without separators; `pair` holds both digits and the terminating
// zero.
std::string Hex(const uint8_t* bytes, size_t length) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed line by line, so that a reader on a pipe sees each state or reply as it happens.
  std::fflush(stdout);
}

// The state window and the requester of the one transaction.
class RawRequester : public LinkClient {
 public:
  // `reply` (600 bytes) must outlive the engine, which writes into it until the
  // transaction ends.
  RawRequester(UiQueue& queue, CLinkEngine& engine, const RawOptions& options, uint8_t* reply)
      : LinkClient(queue), engine_(engine), options_(options), reply_(reply) {}

  // Receives both the link's state changes and the results of the transaction, during Run's calls
  // of PumpUntil. It only records and prints; Run decides what to do next from Over() and
  // Closed().
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    if (message == WM_LINK_STATE) {
      if (options_.states) PrintLine(std::string("state ") + LinkStateName(engine_.NotifiedState()));
      // The orderly close has two steps: the engine announces it and is acknowledged here, and the
      // later "done" state sets the flag that ends Run's waits.
      if (wParam == kStateClosingBegins) engine_.AcknowledgeClosing();
      if (wParam == kStateClosingDone) closed_ = true;
      return;
    }
    ReplyStatus status;
    uint8_t* reply = nullptr;
    // Messages that do not match the tag of the queued request are dropped, so they neither print
    // nor end the wait.
    if (!CLinkEngine::MatchReply(wParam, frame, tag_, &status, &reply)) return;
    if (status == ReplyStatus::ReplyOk) {
      // The reply's own second byte is its length, and so decides how many bytes are printed.
      PrintLine(std::string("ReplyOk ") + Hex(reply, reply[1]));
      ++goodReplies_;
      // Cancelling ends the transaction after the first good reply, so it is marked over at once.
      // With --no-cancel it stays open, further good replies are printed and counted, and a result
      // other than ReplyOk ends it.
      if (options_.cancel) {
        engine_.Cancel(tag_);
        over_ = true;
      }
      return;
    }
    PrintLine(ReplyStatusName(status));
    over_ = true;
  }

  void Send(uint8_t* frame) {
    // The tag is kept for matching replies and for Cancel. The engine works on the caller's frame
    // and reply buffers, so both must stay alive and in place until the transaction is over.
    tag_ = engine_.Queue(this, kRawReplyMessage, frame, reply_, options_.timeoutMs, options_.priority);
  }
  bool Over() const { return over_; }
  bool Closed() const { return closed_; }
  int GoodReplies() const { return goodReplies_; }

 private:
  CLinkEngine& engine_;
  const RawOptions& options_;
  uint8_t* reply_;
  uint8_t tag_ = 0;
  bool over_ = false;
  bool closed_ = false;
  int goodReplies_ = 0;
};

class RawCommand : public Subcommand {
 public:
  const char* Name() const override { return "raw"; }
  const char* Usage() const override {
    return "raw --port NAME [--baud 1200|2400|4800|9600|19200] [--timeout MS] [--phase 0-3] [--priority N] "
           "[--no-cancel] [--states] --frame HEX";
  }
  const char* Summary() const override { return "send one request frame and print every reply"; }

  void AddOptions(CLI::App& app) override {
    AddTextOption(app, "--port", &port_, "NAME", "the serial port (COMn means /dev/ttyS(n-1))");
    AddTextOption(app, "--baud", &baud_, "B", "line speed: 1200, 2400, 4800 (default), 9600 or 19200");
    AddTextOption(app, "--timeout", &timeout_, "MS", "reply time-out in ms, 1 to 600000 (default 500)");
    AddTextOption(app, "--phase", &phase_, "N", "the phase of a three-phase system, 0 to 3");
    AddTextOption(app, "--priority", &priority_, "N", "the request's priority (default 0)");
    AddFlag(app, "--no-cancel", &noCancel_, "keep the transaction open after a good reply, until its deadline");
    AddFlag(app, "--states", &options_.states, "print every link state");
    AddTextOption(app, "--frame", &frame_, "HEX", "the request in hex, without its two CRC bytes");
  }

  bool CheckOptions(std::string* error) override {
    options_.cancel = !noCancel_;
    if (port_.given && !ParsePort(port_.text.c_str(), &options_.port, error)) return false;
    if (baud_.given && !ParseBaud(baud_.text.c_str(), &options_.baud)) return *error = kBaudError, false;
    if (timeout_.given && !ParseInt(timeout_.text.c_str(), 1, kMaxTimeoutMs, &options_.timeoutMs))
      return *error = "--timeout must be a number of milliseconds from 1 to " + std::to_string(kMaxTimeoutMs), false;
    if (phase_.given && !ParseInt(phase_.text.c_str(), 0, 3, &options_.phase))
      return *error = "--phase must be 0, 1, 2 or 3", false;
    if (priority_.given && !ParseInt(priority_.text.c_str(), -1000000, 1000000, &options_.priority))
      return *error = "--priority must be a whole number", false;
    if (frame_.given) {
      if (!frame_.hasValue) return *error = "--frame needs the frame in hex", false;
      const std::optional<std::vector<uint8_t>> frame = ParseHex(frame_.text, error);
      if (!frame || !CheckFrame(*frame, error)) return false;
      options_.frame = *frame;
    }
    if (options_.port.empty()) return *error = "--port is required", false;
    if (!frame_.given) return *error = "--frame is required", false;
    return true;
  }

  int Run() override {
    ConnectionSettings settings;
    settings.portName = options_.port;
    settings.baudRate = options_.baud;
    settings.timeoutMs = options_.timeoutMs;

    // The buffers of the transaction are declared first, so that they outlive the engine.
    std::vector<uint8_t> frame = options_.frame;
    frame.resize(frame.size() + 2);  // room for the CRC the engine writes
    std::vector<uint8_t> reply(kReplyBufferSize);
    UiQueue queue;
    CLinkEngine engine(queue);
    RawRequester requester(queue, engine, options_, reply.data());
    // Attached before Open, so that state changes during the opening reach the requester as well.
    engine.AttachStateWindow(&requester, WM_LINK_STATE);
    if (!engine.Open(settings)) {
      std::fprintf(stderr, "kestrava-cli raw: cannot open the port %s: %s\n", options_.port.c_str(),
                   engine.LastOpenError().c_str());
      return 1;
    }
    // The wait also ends when the link closes, so its success alone does not prove that the link
    // is up; hence the second test.
    if (!queue.PumpUntil([&] { return engine.IsLinkUp() || requester.Closed(); }, kLinkWait) || !engine.IsLinkUp()) {
      std::fprintf(stderr, "kestrava-cli raw: the link to %s did not come up (%s)\n", options_.port.c_str(),
                   LinkStateName(engine.State()));
      engine.RequestClose();
      // Keeps pumping after the request, because the acknowledgement of the close is given from
      // OnLinkMessage.
      queue.PumpUntil([&] { return requester.Closed(); }, kLinkWait);
      return 1;
    }

    // Selected before the request is queued, so that the choice is in place when the frame is
    // handled.
    engine.SetSelectedPhase(static_cast<uint8_t>(options_.phase));
    requester.Send(frame.data());
    // The transaction ends by its deadline, with allowance for the longest reply.
    const auto transactionWait = std::chrono::milliseconds(options_.timeoutMs) + kLinkWait;
    // With the default time-out this waits at most 500 ms + 60 s = 60.5 s. Running out of time is
    // only reported; the close below still takes place.
    if (!queue.PumpUntil([&] { return requester.Over() || requester.Closed(); }, transactionWait))
      std::fprintf(stderr, "kestrava-cli raw: the transaction did not end\n");

    engine.RequestClose();
    if (!queue.PumpUntil([&] { return requester.Closed(); }, kLinkWait))
      std::fprintf(stderr, "kestrava-cli raw: the link did not close in order\n");
    // Only good replies count for the exit code: a time-out after a good reply, or a close that
    // did not finish, still gives 0.
    return requester.GoodReplies() > 0 ? 0 : 1;
  }

 private:
  // RawRequester keeps a reference to this, so it must not be replaced while Run is active.
  RawOptions options_;
  OptionText port_, baud_, timeout_, phase_, priority_, frame_;
  bool noCancel_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> MakeRawCommand() { return std::make_unique<RawCommand>(); }

}  // namespace kestrava
