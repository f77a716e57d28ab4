// kestrava-cli status, run as a process against scripted devices on a pty: the exit
// status says whether a system answered, not only whether the link's probes were done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ModuleNames.h"
#include "link/Frame.h"
#include "link/ScriptedDevice.h"
#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

// kestrava-cli run with `args` to its end.
ChildRun RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRAVA_CLI_PATH);
  return RunToEnd(args);
}

// A system status reply of 52 bytes: flags, 21 link bytes (all absent), 21 event codes,
// the system number.
Bytes SystemStatusReply() {
  Bytes payload(45, 0);
  payload[0] = 0x06;
  for (int unit = 0; unit < 21; ++unit) payload[1 + unit] = 2;
  payload[44] = 7;
  return MakeFrame(kPcAddress, 0xFF, 0x62, payload);
}

// Answers the system status poll only.
DeviceAnswer OnlyTheSystem(const Bytes& request) {
  if (IsProbe(request) || request[2] != 0xFF || request[4] != 0x61) return {};
  return {{0, SystemStatusReply()}};
}

// Answers every unit's identification and status poll, never the system's, nor the
// three-phase controller's, which answers for the installation in a three-phase system.
DeviceAnswer EveryUnitButTheSystem(const Bytes& request) {
  if (IsProbe(request) || request[2] == 0xFF || request[2] == ToBusAddress(kThreePhaseModule)) return {};
  const uint8_t code = request[4] == 0x01 ? 0x02 : 0x64;
  Bytes payload(request[4] == 0x01 ? 4 : 33, 0);
  if (request[4] == 0x01) payload = {0x00, 'S', 'N', 0x00};
  return {{0, MakeFrame(kPcAddress, request[2], code, payload)}};
}

struct StatusCase {
  const char* name;
  DeviceScript script;
  int status;
  const char* error;  // expected on stderr; empty: stderr stays empty
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class CliStatusExit : public testing::TestWithParam<StatusCase> {};

TEST_P(CliStatusExit, ZeroOnlyWhenTheSystemStatusAnswered) {
  ScriptedDevice device(GetParam().script);
  const ChildRun run = RunCli({"status", "--port", device.PortName(), "--timeout", "500", "--cycles", "1", "--json"});
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  if (*GetParam().error == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.err.rfind(GetParam().error, 0), 0u) << run.err;
    // The state text follows in brackets.
    EXPECT_EQ(run.err.substr(run.err.size() - 2), ")\n") << run.err;
  }
  EXPECT_NE(run.out.find("\"state\""), std::string::npos) << "the lists are printed either way";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CliStatusExit,
    testing::Values(
        StatusCase{"SilentLine", Silence, 1, "kestrava-cli status: the system status never answered ("},
        StatusCase{"UnitsAnswerTheSystemDoesNot", EveryUnitButTheSystem, 1,
                   "kestrava-cli status: the system status never answered ("},
        StatusCase{"SystemAnswers", OnlyTheSystem, 0, ""}),
    [](const testing::TestParamInfo<StatusCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kestrava::test
