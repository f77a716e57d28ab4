// kestrava-cli raw, run as a process against a scripted device on a pty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/ScriptedDevice.h"
#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

// kestrava-cli run with `args` to its end.
ChildRun RunCli(std::vector<std::string> args) {
  // Only the program's path is put in front, so each test names its subcommand itself and an empty
  // list runs the tool with no arguments.
  args.insert(args.begin(), KESTRAVA_CLI_PATH);
  return RunToEnd(args);
}

// Upper case, high digit first and no separators, the form in which the tool prints a reply: 0xEF
// becomes "EF".
std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The status request 0x63 to module 3, without its CRC: EF, length 15, 03, FE, 63, 8 zeros.
const std::string kStatusRequest = "EF 0F 03 FE 63 00 00 00 00 00 00 00 00";

// Answers each non-probe request once, from the address it was sent to.
DeviceAnswer AnswerFromDestination(const Bytes& request) {
  // Probes go unanswered here, and the tests count only the other requests.
  if (IsProbe(request)) return {};
  // The request's destination, byte 2, becomes the reply's source unchanged. A destination shifted
  // for a phase therefore comes back shifted, which the phase test relies on.
  return {{0, MakeFrame(kPcAddress, request[2], 0x64, {1, 2, 3, 4})}};
}

TEST(CliRaw, PrintsTheReplyCancelsAndExitsZero) {
  ScriptedDevice device(AnswerFromDestination);
  const ChildRun run = RunCli({"raw", "--port", device.PortName(), "--frame", kStatusRequest});
  EXPECT_EQ(run.status, 0) << run.err;
  // Exactly one line is expected: the first good reply ends the run.
  EXPECT_EQ(run.out, "ReplyOk " + Hex(MakeFrame(kPcAddress, 0x03, 0x64, {1, 2, 3, 4})) + "\n");
  const std::vector<Bytes> sent = device.NonProbeRequests();
  // ASSERT, because sent[0] is read right after.
  ASSERT_EQ(sent.size(), 1u);
  // The 13 bytes given plus 2 for the CRC, which the length byte 15 already counts.
  EXPECT_EQ(sent[0].size(), 15u);
  // A CRC run over a frame together with its own CRC gives zero, so the test needs no expected CRC
  // bytes.
  EXPECT_EQ(Crc16(sent[0].data(), sent[0].data() + sent[0].size()), 0);  // the engine wrote the CRC
}

TEST(CliRaw, WithoutCancelTheTransactionRunsToItsDeadline) {
  ScriptedDevice device(AnswerFromDestination);
  const ChildRun run = RunCli({"raw", "--port", device.PortName(), "--no-cancel", "--timeout", "300", "--frame", kStatusRequest});
  EXPECT_EQ(run.status, 0) << run.err;
  // After the good reply the transaction stays open until its timeout of 300, and its end is
  // reported as ReplyBad. The exit status is still 0 because a good reply did come.
  EXPECT_EQ(run.out, "ReplyOk " + Hex(MakeFrame(kPcAddress, 0x03, 0x64, {1, 2, 3, 4})) + "\nReplyBad\n");
}

TEST(CliRaw, StatesArePrintedAsTheyArriveAndThePhaseShiftsTheDestination) {
  ScriptedDevice device(AnswerFromDestination);
  const ChildRun run =
      RunCli({"raw", "--port", device.PortName(), "--states", "--phase", "2", "--baud", "19200", "--frame", kStatusRequest});
  EXPECT_EQ(run.status, 0) << run.err;
  // Module 3 in phase L2 is 0x63 on the line; the reply's source comes back as 03,
  // its CRC as received (over 0x63).
  Bytes delivered = MakeFrame(kPcAddress, 0x63, 0x64, {1, 2, 3, 4});
  // Patched after MakeFrame and not passed to it, since MakeFrame would then compute the CRC over
  // 03 instead of the 0x63 that was on the line.
  delivered[3] = 0x03;
  // The whole sequence is compared: the reply has to stand between Connected and Closing, and the
  // last state must be Closed.
  EXPECT_EQ(run.out, "state Closed\nstate Opening\nstate Probing\nstate Connected\nReplyOk " + Hex(delivered) +
                         "\nstate Closing\nstate Closed\n");
  ASSERT_EQ(device.NonProbeRequests().size(), 1u);
  // Byte 2 is the destination: 03 from the command line has to leave as 0x63.
  EXPECT_EQ(device.NonProbeRequests()[0][2], 0x63);
}

TEST(CliRaw, ASilentSystemGivesReplyNoneAndExitOne) {
  ScriptedDevice device(Silence);
  // The bytes are grouped unevenly on purpose, as spaces between them don't matter. Length 07 is
  // these 5 bytes plus the 2 of the CRC.
  const ChildRun run = RunCli({"raw", "--port", device.PortName(), "--frame", "EF07 03FE 01"});
  EXPECT_EQ(run.status, 1) << run.err;
  // Silence is a result and is printed on standard output, unlike a port that can't be opened,
  // which leaves standard output empty.
  EXPECT_EQ(run.out, "ReplyNone\n");
}

TEST(CliRaw, APortThatDoesNotExistExitsOneWithTheReason) {
  const ChildRun run = RunCli({"raw", "--port", "/dev/kestrava-no-such-port", "--frame", kStatusRequest});
  // Status 1 stands for a failure of the link, 2 for arguments that are refused.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("/dev/kestrava-no-such-port"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

// `message` is a part of the expected error text, so the wording around it may change without
// breaking a row.
struct BadArguments {
  std::vector<std::string> args;
  const char* message;
};

TEST(CliRaw, BadArgumentsExitTwoWithTheReasonAndUsage) {
  // COM1 needn't exist, because the arguments are refused before a port is opened. In the length
  // row 13 bytes are given, so with the CRC the length byte would have to be 15, not 0x10 = 16.
  // "EF 05 03" is only 3 bytes, below the minimum of 5.
  const std::vector<BadArguments> rows = {
      {{"raw", "--frame", kStatusRequest}, "--port is required"},
      {{"raw", "--port", "COM1"}, "--frame is required"},
      {{"raw", "--port", "COM1", "--baud", "300", "--frame", kStatusRequest}, "--baud must be"},
      {{"raw", "--port", "COM1", "--baud", "4800x", "--frame", kStatusRequest}, "--baud must be"},
      {{"raw", "--port", "COM1", "--timeout", "0", "--frame", kStatusRequest}, "--timeout must be"},
      {{"raw", "--port", "COM1", "--phase", "4", "--frame", kStatusRequest}, "--phase must be"},
      {{"raw", "--port", "COM1", "--priority", "high", "--frame", kStatusRequest}, "--priority must be"},
      {{"raw", "--port", "COM1", "--frame", "EF 10 03 FE 63 00 00 00 00 00 00 00 00"}, "the length byte is 16"},
      {{"raw", "--port", "COM1", "--frame", "EF 07 03 FE 0"}, "only one hex digit"},
      {{"raw", "--port", "COM1", "--frame", "EF 07 03 FE 0G"}, "'G' is not a hex digit"},
      {{"raw", "--port", "COM1", "--frame", "EF 05 03"}, "5 to 253 bytes"},
      {{"raw", "--port", "COM1", "--frame", "AA 07 03 FE 01"}, "sync byte EF"},
      {{"raw", "--port", "COM1", "--frame"}, "--frame needs"},
      {{"raw", "--port", "COM1", "--verbose", "--frame", kStatusRequest}, "unknown option '--verbose'"},
      // A word after an option's value is not taken as a second value of it.
      {{"raw", "--port", "COM1", "stray", "--frame", kStatusRequest}, "unexpected argument 'stray'"},
      {{"raw", "--port", "tcp://127.0.0.1", "--frame", kStatusRequest}, "is not tcp://HOST:PORT"},
      {{"raw", "--port", "rfc2217://[::1]:0", "--frame", kStatusRequest}, "is not rfc2217://HOST:PORT"},
  };
  for (const BadArguments& row : rows) {
    SCOPED_TRACE(row.message);
    const ChildRun run = RunCli(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    // The usage has to follow the reason in each row, and standard output stays empty so that a
    // script reading it gets nothing.
    EXPECT_NE(run.err.find("usage: kestrava-cli raw --port NAME"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A network port name that is not well formed is a bad argument of every command that
// takes --port, refused before any connection; a well-formed one nothing answers at is
// a link failure.
TEST(Cli, AMalformedNetworkPortNameIsABadArgumentOfEveryCommand) {
  // Apart from the missing --port, the commands are given with their options, so the complaint
  // about the port name can be expected from each.
  const std::vector<std::vector<std::string>> commands = {
      {"status"},
      {"log", "--system"},
      {"params", "read", "--set", "system"},
      {"params", "diff", "--set", "inverter", KESTRAVA_DEMO_UPDATE_FILE},
      {"info", "--module", "1"},
      {"output", "disconnect", "--module", "1", "--yes"},
      {"identify", "--module", "1"},
      {"password", "change", "--disable"},
      {"update", "--module", "24", KESTRAVA_DEMO_UPDATE_FILE, "--yes"},
      {"restart", "--module", "24"},
  };
  // In turn: no port, a port above 65535, no host, and a port that is no number.
  for (const std::string name : {"tcp://127.0.0.1", "tcp://127.0.0.1:99999", "tcp://:4000", "rfc2217://host:x"}) {
    // `args` is a copy on purpose, as --port is added to it and the list is used again for the
    // next name.
    for (std::vector<std::string> args : commands) {
      SCOPED_TRACE(args[0] + " --port " + name);
      args.insert(args.end(), {"--port", name});
      const ChildRun run = RunCli(args);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find("the port name " + name + " is not "), std::string::npos) << run.err;
      // args[0] is only the first word, so for the params rows the usage is looked up by "params"
      // without the verb.
      EXPECT_NE(run.err.find("usage: kestrava-cli " + args[0]), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
  // This name is well formed, so the failure comes from connecting and the status is 1 instead of
  // 2.
  const ChildRun unreachable = RunCli({"status", "--port", "tcp://127.0.0.1:1"});
  EXPECT_EQ(unreachable.status, 1) << unreachable.err;
  EXPECT_NE(unreachable.err.find("tcp://127.0.0.1:1"), std::string::npos) << unreachable.err;
}

TEST(Cli, HelpListsTheSubcommandsAndUnknownOnesAreRefused) {
  const ChildRun help = RunCli({"--help"});
  // Help that was asked for is a success and goes to standard output; an unknown command is an
  // error and goes to standard error.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("kestrava-cli raw --port NAME"), std::string::npos) << help.out;
  const ChildRun unknown = RunCli({"frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos) << unknown.err;
  // No command at all is refused just as an unknown one is.
  EXPECT_EQ(RunCli({}).status, 2);
  const ChildRun rawHelp = RunCli({"raw", "--help"});
  EXPECT_EQ(rawHelp.status, 0);
  EXPECT_NE(rawHelp.out.find("usage: kestrava-cli raw"), std::string::npos) << rawHelp.out;
}

}  // namespace
}  // namespace kestrava::test
