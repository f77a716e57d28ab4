// The serial lines on a serial device server: their port names, the telnet layer with
// the Com Port Control option on its own, and both ports against a scripted server on the
// loopback address.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptedTelnetPeer.h"
#include "link/NetworkPortName.h"
#include "link/Rfc2217SerialPort.h"
#include "link/SerialPortFactory.h"
#include "link/TcpSerialPort.h"
#include "link/TelnetComPort.h"

namespace kestrava {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ScriptedTelnetPeer;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---- names ----

TEST(NetworkPortName, SplitsHostAndPortOfBothSchemes) {
  struct Row {
    const char* name;
    NetworkPortName::Kind kind;
    const char* host;
    int port;
  };
  // The rows cover what parsing must normalise or accept: brackets around an IPv6 address are
  // dropped (`[::1]` gives `::1`), a zone such as `%eth0` stays in the host, the scheme matches in
  // either case, and the ports 1 and 65535 are the two ends of the valid range.
  const Row rows[] = {
      {"tcp://127.0.0.1:7000", NetworkPortName::Kind::RawTcp, "127.0.0.1", 7000},
      {"rfc2217://127.0.0.1:2217", NetworkPortName::Kind::Rfc2217, "127.0.0.1", 2217},
      {"rfc2217://[::1]:1", NetworkPortName::Kind::Rfc2217, "::1", 1},
      {"tcp://[fe80::1%eth0]:65535", NetworkPortName::Kind::RawTcp, "fe80::1%eth0", 65535},
      {"TCP://server-room.example:4001", NetworkPortName::Kind::RawTcp, "server-room.example", 4001},
      {"RFC2217://localhost:7001", NetworkPortName::Kind::Rfc2217, "localhost", 7001},
  };
  for (const Row& row : rows) {
    NetworkPortName name;
    std::string error;
    ASSERT_TRUE(IsNetworkPortName(row.name)) << row.name;
    ASSERT_TRUE(ParseNetworkPortName(row.name, &name, &error)) << row.name << ": " << error;
    EXPECT_EQ(name.kind, row.kind) << row.name;
    EXPECT_EQ(name.host, row.host) << row.name;
    EXPECT_EQ(name.port, row.port) << row.name;
  }
}

// Recognising a name and parsing it are separate steps. A bad address with a known scheme still
// counts as a network name, so the user gets a message about the HOST:PORT form and the text is
// not mistaken for a serial device.
TEST(NetworkPortName, RefusesAddressesThatAreNotHostAndPort) {
  // Among the near misses, 0 and 65536 lie just outside the port range, `7o00` has a letter among
  // the digits, and `::1:7000` without brackets leaves open where the address ends and the port
  // begins. A path or a blank is refused too, so nothing may follow the port.
  for (const char* bad : {"tcp://", "tcp://host", "tcp://host:", "tcp://:7000", "tcp://host:0", "tcp://host:65536",
                          "tcp://host:70000", "tcp://host:7o00", "tcp://::1:7000", "rfc2217://[::1]7000",
                          "rfc2217://[::1:7000", "rfc2217://host:7000/path", "tcp://a b:7000"}) {
    NetworkPortName name;
    std::string error;
    EXPECT_TRUE(IsNetworkPortName(bad)) << bad;
    EXPECT_FALSE(ParseNetworkPortName(bad, &name, &error)) << bad;
    EXPECT_NE(error.find("HOST:PORT"), std::string::npos) << bad << ": " << error;
  }
  for (const char* tty : {"COM1", "/dev/ttyUSB0", "/dev/pts/3", "tcp:/host:1", "telnet://host:23", ""})
    EXPECT_FALSE(IsNetworkPortName(tty)) << tty;
}

// ---- the telnet layer on its own ----

// A poll request of 15 bytes without 0xFF, and the same with 0xFF at each position.
Bytes PlainFrame() { return {0xEF, 0x0F, 0x01, 0xFE, 0x63, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x8A, 0x9B}; }
// Gives 17 frames, each with at least one 0xFF: 15 with a single one at a moving position, which
// also overwrites the header and length bytes, then two with runs of them.
// CarriesFramesWithIacAnywhereBothWays relies on that when it searches a frame for its first 0xFF.
std::vector<Bytes> FramesWithIacEverywhere() {
  std::vector<Bytes> frames;
  for (size_t at = 0; at < PlainFrame().size(); ++at) {
    Bytes frame = PlainFrame();
    frame[at] = 0xFF;
    frames.push_back(frame);
  }
  frames.push_back(Bytes(15, 0xFF));
  // Neighbouring 0xFF bytes are the hard case for undoubling: FF FF in the frame travels as FF FF
  // FF FF, and must come back as two bytes, not one or three.
  frames.push_back({0xEF, 0x07, 0xFF, 0xFF, 0x05, 0xFF, 0xFF});
  return frames;
}
// The frame as it travels: every 0xFF twice.
Bytes Doubled(const Bytes& frame) {
  Bytes wire;
  for (const uint8_t byte : frame) {
    wire.push_back(byte);
    if (byte == 0xFF) wire.push_back(0xFF);
  }
  return wire;
}

TEST(TelnetComPort, DoublesIacAtEveryPositionOfAFrame) {
  for (const Bytes& frame : FramesWithIacEverywhere()) {
    Bytes wire;
    TelnetComPort::Escape(frame.data(), frame.size(), &wire);
    EXPECT_EQ(wire, Doubled(frame));
  }
  Bytes wire;
  // The expected bytes here are written out by hand, so this check does not depend on Doubled(),
  // which the loop above uses as its model.
  const Bytes oneIac = {0x01, 0xFF, 0x02};
  TelnetComPort::Escape(oneIac.data(), oneIac.size(), &wire);
  EXPECT_EQ(wire, (Bytes{0x01, 0xFF, 0xFF, 0x02}));
}

TEST(TelnetComPort, UndoublesIacWhereverTheStreamIsSplit) {
  // Between frames the server also says things that carry no line bytes: a no-operation
  // and a modem state notification with a doubled 0xFF inside.
  const Bytes chatter = {0xFF, 0xF1, 0xFF, 0xFA, 0x2C, 0x6B, 0xFF, 0xFF, 0xFF, 0xF0};
  for (const Bytes& frame : FramesWithIacEverywhere()) {
    // The chatter sits between two frames so that the decoder must leave the command state
    // cleanly: a byte of the notification leaking out, or the second frame's first byte being
    // swallowed, would both change the line bytes.
    const Bytes wire = Join({Doubled(frame), chatter, Doubled(frame)});
    const Bytes expected = Join({frame, frame});
    // The split runs from 0 to the full size inclusive, so one of the two calls may get no bytes.
    // A frame with one 0xFF gives 16 + 10 + 16 = 42 wire bytes and thus 43 splits, among them the
    // ones between two copies of 0xFF and inside the subnegotiation.
    for (size_t split = 0; split <= wire.size(); ++split) {
      TelnetComPort telnet;
      Bytes line;
      Bytes answers;
      // Both calls get the same output vectors, so Receive has to append to them, and the object
      // has to remember an unfinished command from one call to the next.
      telnet.Receive(wire.data(), split, &line, &answers);
      telnet.Receive(wire.data() + split, wire.size() - split, &line, &answers);
      EXPECT_EQ(line, expected) << "split at " << split;
      EXPECT_TRUE(answers.empty());
    }
    TelnetComPort telnet;
    Bytes line;
    Bytes answers;
    // With one byte per call, no command or doubled 0xFF ever arrives whole, so the decoding has
    // to rest entirely on the state kept in the object.
    for (const uint8_t byte : wire) telnet.Receive(&byte, 1, &line, &answers);
    EXPECT_EQ(line, expected) << "byte by byte";
  }
}

TEST(TelnetComPort, AsksForEachLineSettingWithItsOwnBytes) {
  struct Row {
    uint32_t baud;
    bool rtsCts;
    Bytes baudBytes;  // after IAC SB 44 1, with 0xFF doubled
    uint8_t control;
  };
  // The baud rate travels as four bytes, high byte first: 4800 is 0x12C0, sent as 00 00 12 C0. The
  // row with 65535 is there for the escaping inside a subnegotiation: its two 0xFF bytes travel as
  // four. The control value is 3 with RTS/CTS and 1 without.
  const Row rows[] = {
      {1200, false, {0x00, 0x00, 0x04, 0xB0}, 1},
      {2400, false, {0x00, 0x00, 0x09, 0x60}, 1},
      {4800, true, {0x00, 0x00, 0x12, 0xC0}, 3},
      {19200, false, {0x00, 0x00, 0x4B, 0x00}, 1},
      {65535, false, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
  };
  for (const Row& row : rows) {
    TelnetComPort telnet;
    // The comparison also fixes the order: baud rate, data size, parity, stop size, then flow
    // control. The scripted servers below count these bytes, so another order or an extra command
    // would break them as well.
    const Bytes expected = Join({{0xFF, 0xFA, 0x2C, 0x01}, row.baudBytes, {0xFF, 0xF0},
                                 {0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0},
                                 {0xFF, 0xFA, 0x2C, 0x03, 0x01, 0xFF, 0xF0},
                                 {0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0},
                                 {0xFF, 0xFA, 0x2C, 0x05, row.control, 0xFF, 0xF0}});
    EXPECT_EQ(telnet.LineSettings(row.baud, row.rtsCts), expected) << row.baud;
  }
}

TEST(TelnetComPort, ConfirmsTheSettingsOnlyWhenEachCameBackAsAsked) {
  const Bytes confirmations = {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x12, 0xC0, 0xFF, 0xF0,
                               0xFF, 0xFA, 0x2C, 0x66, 0x08, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x67, 0x01, 0xFF, 0xF0,
                               0xFF, 0xFA, 0x2C, 0x68, 0x01, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x69, 0x01, 0xFF, 0xF0};
  TelnetComPort telnet;
  // The returned request bytes are not needed here, but the call is: it tells the object which
  // values to expect back, and the confirmations are judged against them.
  telnet.LineSettings(4800, false);
  Bytes line;
  Bytes answers;
  // The last 10 bytes are the 7 of the flow control confirmation and the closing 01 FF F0 of the
  // one before it. The first call therefore stops in the middle of the 0x68 subnegotiation, and
  // the second has to complete that one as well as the last.
  telnet.Receive(confirmations.data(), confirmations.size() - 10, &line, &answers);
  EXPECT_FALSE(telnet.LineSettingsConfirmed()) << "flow control still unanswered";
  telnet.Receive(confirmations.data() + confirmations.size() - 10, 10, &line, &answers);
  EXPECT_TRUE(telnet.LineSettingsConfirmed());
  EXPECT_TRUE(line.empty());

  TelnetComPort other;
  other.LineSettings(4800, false);
  // 0x2580 is 9600. A well-formed confirmation with another value must count as a mismatch that
  // names both rates, not as a confirmation.
  const Bytes wrongBaud = {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0};
  other.Receive(wrongBaud.data(), wrongBaud.size(), &line, &answers);
  EXPECT_EQ(other.LineSettingsMismatch(), "baud rate 9600 instead of 4800");
}

TEST(TelnetComPort, AnswersTheServersOffersAndNotesRefusals) {
  struct Row {
    const char* what;
    Bytes fromServer;  // after this side's offer
    Bytes answers;
    bool agreed;
    const char* refusal;  // part of Refusal(), or empty
  };
  // FB, FD, FC and FE are WILL, DO, WONT and DONT. A reply to this side's own offer gets no
  // answer, since answering replies could make the two sides answer each other endlessly. An
  // answer is due only when the server's message changes something: the final WONT echo in the
  // second row changes nothing, as echo was already refused, while the late DONT 0 in the last row
  // withdraws an agreed option and is acknowledged with WONT 0.
  const Row rows[] = {
      {"the server agrees", {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C}, {}, true, ""},
      {"suppress-go-ahead both ways is agreed to, echo and terminal type refused",
       {0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x18, 0xFF, 0xFE, 0x01},
       {0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF, 0xFE, 0x01, 0xFF, 0xFC, 0x18}, false, ""},
      {"an offer made twice is answered once", {0xFF, 0xFB, 0x03, 0xFF, 0xFB, 0x03}, {0xFF, 0xFD, 0x03}, false, ""},
      {"the Com Port Control option refused", {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFE, 0x2C}, {}, false,
       "refuses the Com Port Control option"},
      {"binary transfer from the server refused", {0xFF, 0xFD, 0x00, 0xFF, 0xFC, 0x00, 0xFF, 0xFD, 0x2C}, {}, false,
       "refuses binary transfer"},
      {"binary transfer agreed, then withdrawn",
       {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C, 0xFF, 0xFE, 0x00}, {0xFF, 0xFC, 0x00}, false, ""},
  };
  for (const Row& row : rows) {
    TelnetComPort telnet;
    // The offer has to come before Receive: it is what makes a later DO 0 or WILL 0 a reply rather
    // than a new request that would need an answer.
    EXPECT_EQ(telnet.Offer(), (Bytes{0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C})) << row.what;
    Bytes line;
    Bytes answers;
    telnet.Receive(row.fromServer.data(), row.fromServer.size(), &line, &answers);
    EXPECT_EQ(answers, row.answers) << row.what;
    EXPECT_EQ(telnet.OptionsAgreed(), row.agreed) << row.what;
    const std::string refusal = telnet.Refusal();
    // An empty expectation needs its own comparison, because find() with an empty string succeeds
    // on any text and would let an unexpected refusal pass.
    if (*row.refusal == '\0') EXPECT_EQ(refusal, "") << row.what;
    else EXPECT_NE(refusal.find(row.refusal), std::string::npos) << row.what << ": " << refusal;
    EXPECT_TRUE(line.empty()) << row.what;
  }
}

// ---- the ports against a scripted server ----

// What a ser2net-like server offers first, this side's answers to it, and the
// confirmations of the line settings 4800 8N1 without flow control.
const Bytes kOurOffer = {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C};
// In order: WILL and DO suppress-go-ahead, WILL echo, DONT echo, then the three replies to
// kOurOffer. Just the first three call for an answer, which gives the 9 bytes of kOurAnswers. DONT
// echo asks for the state this side is already in.
const Bytes kServerOffers = {0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01,
                             0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C};
const Bytes kOurAnswers = {0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF, 0xFE, 0x01};
// The result is 38 bytes long: 10 for the baud rate and 7 for each of the other four settings. The
// row with another baud rate in FailsToOpenWithTheServersRefusalOrSilence takes that number
// literally.
Bytes Settings4800(uint8_t control) {
  return {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x12, 0xC0, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0,
          0xFF, 0xFA, 0x2C, 0x03, 0x01, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0,
          0xFF, 0xFA, 0x2C, 0x05, control, 0xFF, 0xF0};
}
// A server confirms a setting with the same value under the command code plus 100, so 0x01 comes
// back as 0x65 and 0x05 as 0x69. The bytes FF FA mark each start, and the code lies two places
// after the FA's 0xFF partner's neighbour, at offset 3.
Bytes Confirmations4800(uint8_t control) {
  Bytes bytes = Settings4800(control);
  for (size_t at = 0; at + 3 < bytes.size(); ++at)
    if (bytes[at] == 0xFF && bytes[at + 1] == 0xFA) bytes[at + 3] += 100;
  return bytes;
}
// The steps of a server that opens the line as ser2net does.
std::vector<ScriptedTelnetPeer::Step> Opening(uint8_t control = 1) {
  // The server confirms nothing until it has taken the 9 answer bytes and the 38 bytes of
  // settings, 47 together. The port must therefore send its settings on the strength of the option
  // replies alone. The control value has to match the rtsCts setting used to open the port, or the
  // confirmation would disagree with the request.
  return {ScriptedTelnetPeer::Take(kOurOffer.size()), ScriptedTelnetPeer::Send(kServerOffers),
          ScriptedTelnetPeer::Take(kOurAnswers.size() + Settings4800(control).size()),
          ScriptedTelnetPeer::Send(Confirmations4800(control))};
}

ConnectionSettings Line(const std::string& portName, bool rtsCts = false, int baud = 4800) {
  ConnectionSettings settings;
  settings.portName = portName;
  settings.baudRate = baud;
  settings.rtsCts = rtsCts;
  settings.timeoutMs = 500;
  return settings;
}
constexpr NetworkPortTimeouts kShortOpen{3000, 400};

// Opens through the factory, so the scheme in the name decides which port class is tested. A
// failed opening shows as a null pointer with the reason in `error`.
std::unique_ptr<SerialPort> Open(const std::string& portName, std::string* error, bool rtsCts = false, int baud = 4800) {
  return OpenSerialPort(Line(portName, rtsCts, baud), error, kShortOpen);
}
std::string Rfc2217Name(const ScriptedTelnetPeer& peer) { return "rfc2217://127.0.0.1:" + std::to_string(peer.Port()); }

TEST(Rfc2217SerialPort, NegotiatesTheOptionAndSetsTheLineAsTheSettingsSay) {
  for (const bool rtsCts : {false, true}) {
    const uint8_t control = rtsCts ? 3 : 1;
    ScriptedTelnetPeer peer(Opening(control));
    ASSERT_TRUE(peer.Listening());
    std::string error;
    auto port = Open(Rfc2217Name(peer), &error, rtsCts);
    ASSERT_NE(port, nullptr) << error;
    ASSERT_TRUE(peer.Finished());
    // The 9 bytes of the offer, the 9 of the answers and the 38 of the settings must be all that
    // was sent, in this order, 56 bytes in total.
    EXPECT_EQ(peer.Taken(), Join({kOurOffer, kOurAnswers, Settings4800(control)})) << "RTS/CTS " << rtsCts;
  }
}

TEST(Rfc2217SerialPort, CarriesFramesWithIacAnywhereBothWays) {
  const std::vector<Bytes> frames = FramesWithIacEverywhere();
  std::vector<ScriptedTelnetPeer::Step> script = Opening();
  // The server has to take the frames in their doubled form: 15 frames of 16 bytes, one of 30 and
  // one of 11 make 281. A count of line bytes would end this step early and leave the rest unread.
  size_t written = 0;
  for (const Bytes& frame : frames) written += Doubled(frame).size();
  script.push_back(ScriptedTelnetPeer::Take(written));
  // Each frame comes after a notification of the server, in two pieces split between
  // the two copies of its first 0xFF.
  for (const Bytes& frame : frames) {
    const Bytes wire = Doubled(frame);
    size_t split = 0;
    while (wire[split] != 0xFF) ++split;
    // `middle` points just past the first copy. For a frame that starts with 0xFF, the first piece
    // ends in that single FF and the second begins with the other FF followed by 0F.
    const auto middle = wire.begin() + static_cast<long>(split) + 1;
    script.push_back(ScriptedTelnetPeer::Send(Join({{0xFF, 0xFA, 0x2C, 0x6B, 0x30, 0xFF, 0xF0}, Bytes(wire.begin(), middle)})));
    // TCP keeps no message boundaries. Without a pause the two pieces could easily arrive in one
    // read, and the pending 0xFF would not have to be carried over.
    script.push_back(ScriptedTelnetPeer::Pause(5));
    script.push_back(ScriptedTelnetPeer::Send(Bytes(middle, wire.end())));
  }
  ScriptedTelnetPeer peer(script);
  ASSERT_TRUE(peer.Listening());
  std::string error;
  auto port = Open(Rfc2217Name(peer), &error);
  ASSERT_NE(port, nullptr) << error;
  // The writes are done before the reads because the script sends nothing back until it has taken
  // the bytes of all the frames. The count reported is in line bytes: 15 for a frame that takes 16
  // on the wire.
  for (const Bytes& frame : frames) {
    const SerialIoResult result = port->Write(frame.data(), frame.size(), 1000, -1);
    EXPECT_EQ(result.outcome, SerialIoResult::Outcome::Done);
    EXPECT_EQ(result.count, frame.size());
  }
  // A read has to return a full frame although the frame comes in two pieces with a notification
  // in front. If it stopped at the first piece, the count would fall short and the later frames
  // would be shifted.
  for (const Bytes& frame : frames) {
    Bytes got(frame.size());
    const SerialIoResult result = port->Read(got.data(), got.size(), 5000, -1);
    EXPECT_EQ(result.count, frame.size()) << port->LastError();
    EXPECT_EQ(got, frame);
  }
  ASSERT_TRUE(peer.Finished());
  Bytes expected = Join({kOurOffer, kOurAnswers, Settings4800(1)});
  for (const Bytes& frame : frames) expected = Join({expected, Doubled(frame)});
  EXPECT_EQ(peer.Taken(), expected);
}

// A write that the connection cannot take whole in its time (the server reads nothing
// meanwhile) reports the line bytes that went; the rest, written after, makes a stream
// in which every 0xFF is still doubled, even where the cut fell between the two copies.
TEST(Rfc2217SerialPort, AWriteCutShortLeavesEveryIacDoubled) {
  const Bytes data(4 << 20, 0xFF);  // twice the size on the wire, beyond what the connection holds
  std::vector<ScriptedTelnetPeer::Step> script = Opening();
  // The pause outlasts the 100 ms given to the first write, so that write has to fill the
  // connection's buffers and run out of time before the server reads.
  script.push_back(ScriptedTelnetPeer::Pause(1000));
  script.push_back(ScriptedTelnetPeer::Take(2 * data.size()));
  ScriptedTelnetPeer peer(script);
  std::string error;
  auto port = Open(Rfc2217Name(peer), &error);
  ASSERT_NE(port, nullptr) << error;
  const SerialIoResult first = port->Write(data.data(), data.size(), 100, -1);
  ASSERT_EQ(first.outcome, SerialIoResult::Outcome::Done);
  // Makes sure the write really was cut short; otherwise the second write would have nothing to do
  // and the test would show nothing. Running out of time counts as Done with a smaller count, not
  // as a failure.
  ASSERT_LT(first.count, data.size());
  // Continues at the first line byte not reported as sent. Since the data is nothing but 0xFF, a
  // copy lost or sent twice at the cut cannot be seen in the content, only in the total of 2 *
  // 4194304 = 8388608 bytes checked below.
  const SerialIoResult rest = port->Write(data.data() + first.count, data.size() - first.count, 60000, -1);
  EXPECT_EQ(rest.count, data.size() - first.count) << port->LastError();
  ASSERT_TRUE(peer.Finished());
  const Bytes taken = peer.Taken();
  const size_t opening = kOurOffer.size() + kOurAnswers.size() + Settings4800(1).size();
  ASSERT_EQ(taken.size(), opening + 2 * data.size());
  EXPECT_TRUE(std::all_of(taken.begin() + static_cast<long>(opening), taken.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(Rfc2217SerialPort, FailsToOpenWithTheServersRefusalOrSilence) {
  const Bytes agreement = {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C};
  struct Row {
    const char* what;
    std::vector<ScriptedTelnetPeer::Step> script;
    const char* reason;
  };
  // Take(9) is the port's offer. After `agreement` the port owes no option answers, so the next 38
  // bytes are exactly its line settings. The plain TCP row sends without taking anything first,
  // and its bytes must be neither an agreement nor a refusal, so that opening ends by timeout.
  const Row rows[] = {
      {"Com Port Control refused",
       {ScriptedTelnetPeer::Take(9), ScriptedTelnetPeer::Send({0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFE, 0x2C})},
       "the server refuses the Com Port Control option"},
      {"binary transfer refused",
       {ScriptedTelnetPeer::Take(9), ScriptedTelnetPeer::Send({0xFF, 0xFC, 0x00, 0xFF, 0xFD, 0x2C})},
       "the server refuses binary transfer"},
      {"no answer at all", {ScriptedTelnetPeer::Take(9)},
       "timed out: the server did not agree to the Com Port Control option"},
      {"a plain TCP server that sends line bytes", {ScriptedTelnetPeer::Send({0xEF, 0x07, 0xFE, 0x01})},
       "timed out: the server did not agree"},
      {"settings never confirmed", {ScriptedTelnetPeer::Take(9), ScriptedTelnetPeer::Send(agreement)},
       "timed out: the server did not confirm the line settings"},
      {"another baud rate", {ScriptedTelnetPeer::Take(9), ScriptedTelnetPeer::Send(agreement), ScriptedTelnetPeer::Take(38),
                             ScriptedTelnetPeer::Send({0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0})},
       "the server set baud rate 9600 instead of 4800"},
      {"the server hangs up", {ScriptedTelnetPeer::Take(9), ScriptedTelnetPeer::Close()},
       "lost: the server closed the connection"},
  };
  for (const Row& row : rows) {
    ScriptedTelnetPeer peer(row.script);
    ASSERT_TRUE(peer.Listening());
    std::string error;
    EXPECT_EQ(Open(Rfc2217Name(peer), &error), nullptr) << row.what;
    // The message has two parts, checked separately: which address failed, common to the rows, and
    // the row's own reason, which may be just a part of the text.
    EXPECT_NE(error.find("cannot set up the line at 127.0.0.1:" + std::to_string(peer.Port()) + ": "), std::string::npos)
        << row.what << ": " << error;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.what << ": " << error;
  }
}

TEST(Rfc2217SerialPort, ALostConnectionFailsTheReadWithItsReason) {
  std::vector<ScriptedTelnetPeer::Step> script = Opening();
  // The pause leaves time for the opening to finish, so that the loss falls into the read and not
  // into the negotiation, which reports it with a different prefix.
  script.push_back(ScriptedTelnetPeer::Pause(50));
  script.push_back(ScriptedTelnetPeer::Close());
  ScriptedTelnetPeer peer(script);
  std::string error;
  auto port = Open(Rfc2217Name(peer), &error);
  ASSERT_NE(port, nullptr) << error;
  uint8_t byte = 0;
  const SerialIoResult result = port->Read(&byte, 1, 20000, -1);
  EXPECT_EQ(result.outcome, SerialIoResult::Outcome::Failed);
  EXPECT_EQ(port->LastError(), "connection to 127.0.0.1:" + std::to_string(peer.Port()) +
                                   " lost: the server closed the connection");
}

// ---- raw TCP and connecting ----

TEST(TcpSerialPort, PassesEveryByteAsItIsAndDiscardsWhatArrivedOnPurge) {
  const Bytes telnetLooking = {0xFF, 0xFD, 0x2C, 0xEF, 0x07, 0xFF, 0xFF};
  // The second Send waits behind the Take, so the reply cannot arrive before the request is
  // written. Otherwise the purge could discard part of it.
  ScriptedTelnetPeer peer({ScriptedTelnetPeer::Send({0x01, 0x02, 0x03}), ScriptedTelnetPeer::Take(telnetLooking.size()),
                           ScriptedTelnetPeer::Send(telnetLooking)});
  std::string error;
  auto port = Open("tcp://localhost:" + std::to_string(peer.Port()), &error);
  ASSERT_NE(port, nullptr) << error;
  // What came before the request is stale: the first byte read shows it has arrived (in
  // one piece, as it was sent), and the purge drops the rest.
  uint8_t first = 0;
  ASSERT_EQ(port->Read(&first, 1, 5000, -1).count, 1u);
  EXPECT_EQ(first, 0x01);
  // If the purge left 02 03 behind, they would be the first bytes of `got` below and the
  // comparison with the reply would fail.
  ASSERT_TRUE(port->Purge()) << port->LastError();
  ASSERT_EQ(port->Write(telnetLooking.data(), telnetLooking.size(), 1000, -1).count, telnetLooking.size());
  Bytes got(telnetLooking.size());
  EXPECT_EQ(port->Read(got.data(), got.size(), 5000, -1).count, got.size());
  EXPECT_TRUE(peer.Finished());
  EXPECT_EQ(peer.Taken(), telnetLooking);
  EXPECT_EQ(got, telnetLooking);
}

TEST(TcpSerialPort, FlushWaitsForTheBytesTimeOnTheServersLine) {
  ScriptedTelnetPeer peer({ScriptedTelnetPeer::Take(24)});
  std::string error;
  // The peer learns nothing of the speed over raw TCP; the wait has to come from the baud rate in
  // the settings. At the default of 4800 the same 240 bits would take just 50 ms.
  auto port = Open("tcp://127.0.0.1:" + std::to_string(peer.Port()), &error, false, 1200);
  ASSERT_NE(port, nullptr) << error;
  const Bytes frame(24, 0x55);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(port->Write(frame.data(), frame.size(), 1000, -1).count, frame.size());
  ASSERT_TRUE(port->Flush());
  // 24 bytes of 10 bits at 1200 baud take 200 ms on the line; the deadline starts after.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(peer.Finished());
}

TEST(TcpSerialPort, ReachesTheServerOverIpv6) {
  ScriptedTelnetPeer peer({ScriptedTelnetPeer::Send({0x42}), ScriptedTelnetPeer::Take(1)}, AF_INET6);
  // Has to come before the port is opened: on a machine without an IPv6 loopback address the peer
  // cannot listen, and the open would fail for a reason that has nothing to do with the port.
  if (!peer.Listening()) GTEST_SKIP() << "no IPv6 loopback address here";
  std::string error;
  auto port = Open("tcp://[::1]:" + std::to_string(peer.Port()), &error);
  ASSERT_NE(port, nullptr) << error;
  uint8_t byte = 0;
  EXPECT_EQ(port->Read(&byte, 1, 5000, -1).count, 1u);
  EXPECT_EQ(byte, 0x42);
  EXPECT_EQ(port->Write(&byte, 1, 1000, -1).count, 1u);
  EXPECT_TRUE(peer.Finished());
}

TEST(TcpSerialPort, APortNobodyListensOnIsRefused) {
  // A bound socket that does not listen keeps the port free of other listeners.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port number stays 0, so bind picks a free one. getsockname then reads it back in network
  // byte order, hence the ntohs below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // Both schemes must give the same text, because the connection fails before any telnet byte
  // could be exchanged.
  for (const std::string scheme : {"tcp://", "rfc2217://"}) {
    std::string error;
    EXPECT_EQ(Open(scheme + where, &error), nullptr);
    EXPECT_EQ(error, "cannot connect to " + where + ": connection refused");
  }
  std::string error;
  // Without a port number the name is refused while it is parsed, so the message describes the
  // expected form and does not speak of a connection.
  EXPECT_EQ(Open("tcp://127.0.0.1", &error), nullptr);
  EXPECT_NE(error.find("is not tcp://HOST:PORT"), std::string::npos) << error;
  ::close(fd);
}

}  // namespace
}  // namespace kestrava
