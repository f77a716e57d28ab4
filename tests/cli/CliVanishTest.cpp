// Every kestrava-cli subcommand that talks to the system, run as a process against
// kestrava-sim as a process whose port vanishes in the middle of the run: closed by the
// simulator at the first request of the command's own transaction (or of a window the
// command does not use, which then says nothing of it), or gone with the simulator
// itself once the command has printed its first line. Each ends with status 1 and says
// on standard error that the serial port failed, with the system's reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

struct VanishCase {
  const char* name;
  std::vector<std::string> simOptions;
  std::vector<std::string> cliArgs;  // --port and --timeout are added
  bool killAfterFirstLine = false;   // the simulator is killed once the command printed a line
  // A window the command does not work with, which must say nothing of the lost link,
  // and the line of the command's own window, which must.
  const char* unrelatedWindow = nullptr;
  const char* ownWindowLine = nullptr;
};

void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.name; }

class CliVanishTest : public testing::TestWithParam<VanishCase> {};

TEST_P(CliVanishTest, EndsWithStatusOneAndThePortsReason) {
  const VanishCase& c = GetParam();
  std::vector<std::string> simArgs = {KESTRAVA_SIM_PATH, "--modules", "2", "--event-interval", "0", "--log-entries", "30"};
  simArgs.insert(simArgs.end(), c.simOptions.begin(), c.simOptions.end());
  ChildProcess sim(simArgs, ChildOptions().ErrorsTo(ChildSink::Dropped()));
  const std::string port = sim.ReadLine();
  ASSERT_FALSE(port.empty());

  std::vector<std::string> cliArgs = {KESTRAVA_CLI_PATH};
  cliArgs.insert(cliArgs.end(), c.cliArgs.begin(), c.cliArgs.end());
  cliArgs.insert(cliArgs.end(), {"--port", port, "--timeout", "500"});
  // Run in a folder of its own, which holds the control password and a new one.
  char pattern[] = "/tmp/kestrava-cli-vanish-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  for (const auto& [name, password] : {std::pair{"/old.txt", "Secret7\n"}, std::pair{"/new.txt", "Fresh9xQ\n"}}) {
    std::ofstream(folder + name) << password;
    std::filesystem::permissions(folder + name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  ChildProcess cli(cliArgs, ChildOptions().InFolder(folder));
  cli.CloseInput();
  if (c.killAfterFirstLine) {
    ASSERT_NE(cli.ReadLine(), "") << "nothing printed before the port was to vanish";
    sim.Signal(SIGKILL);
  }
  cli.ReadToEnd();
  EXPECT_EQ(cli.Wait(), 1) << cli.Errors();
  const std::string& errors = cli.Errors();
  EXPECT_NE(errors.find("Ошибка последовательного порта ("), std::string::npos) << errors;
  EXPECT_NE(errors.find("Input/output error)"), std::string::npos) << errors;
  if (c.unrelatedWindow != nullptr) {
    EXPECT_EQ(errors.find(c.unrelatedWindow), std::string::npos) << errors;
  }
  if (c.ownWindowLine != nullptr) {
    EXPECT_NE(errors.find(c.ownWindowLine), std::string::npos) << errors;
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Subcommands, CliVanishTest,
    testing::Values(
        VanishCase{"Status", {"--vanish-on", "0x63"}, {"status", "--cycles", "3"}},
        VanishCase{"StatusWatch", {}, {"status", "--watch", "--json", "--cycles", "1"}, true},
        VanishCase{"ModuleLog", {"--vanish-on", "0x68"}, {"log", "--module", "1"}},
        VanishCase{"SystemLogFollowed", {}, {"log", "--system", "--follow"}, true},
        VanishCase{"ParamsRead", {"--vanish-on", "0x3C"}, {"params", "read", "--set", "inverter"}},
        VanishCase{"Info", {"--vanish-on", "0x48"}, {"info", "--module", "1"}},
        VanishCase{"Output", {"--vanish-on", "0x54"}, {"output", "disconnect", "--module", "1", "--yes"}},
        VanishCase{"Identify", {"--vanish-on", "0x57"}, {"identify", "--module", "1"}},
        VanishCase{"Update",
                   {"--loader", "2", "--erase-ms", "0", "--vanish-on", "0x0C"},
                   {"update", "--module", "24", KESTRAVA_DEMO_UPDATE_FILE, "--yes"}},
        // The port goes when the parameter windows read, at link-up, while the loader erases.
        VanishCase{"UpdateWhileTheParameterWindowsRead",
                   {"--loader", "2", "--erase-ms", "60000", "--vanish-on", "0x3C"},
                   {"update", "--module", "24", KESTRAVA_DEMO_UPDATE_FILE, "--yes"},
                   false,
                   "Параметры",
                   "Обновление ПО: Соединение потеряно"},
        VanishCase{"PasswordChange",
                   {"--password", "Secret7", "--vanish-on", "0x40"},
                   {"password", "change", "--password-file", "old.txt", "--new-password-file", "new.txt"}}),
    [](const testing::TestParamInfo<VanishCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kestrava::test
