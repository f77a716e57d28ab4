// kestrava-cli reaching the simulator through the real ser2net on 127.0.0.1, as a raw TCP
// port and over telnet with the Com Port Control option: what it reads is what it reads
// on the terminal itself; a server that is not there, or goes, ends the run with the
// reason; a server started again is reached again.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Ser2netProcess.h"
#include "nut/NutTestProcesses.h"
#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

using Form = Ser2netProcess::Form;

ChildRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRAVA_CLI_PATH);
  return RunToEnd(args);
}

// A simulator on a terminal linked at a path of its own, and ser2net serving it in `form`.
class NetCli : public ::testing::TestWithParam<Form> {
 protected:
  void StartSystem(std::vector<std::string> options) {
    if (Ser2netProcess::Program().empty()) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
    link_ = std::string(folder_) + "/sim";
    options.insert(options.begin(), KESTRAVA_SIM_PATH);
    options.insert(options.end(), {"--event-interval", "0", "--no-drift", "--link", link_});
    sim_ = std::make_unique<ChildProcess>(options, ChildOptions().OutputTo(ChildSink::Dropped()));
    ASSERT_TRUE(WaitFor([&] { return access(link_.c_str(), F_OK) == 0; }));
    server_ = std::make_unique<Ser2netProcess>(GetParam(), link_, 19200);
    ASSERT_FALSE(server_->PortName().empty());
  }
  void TearDown() override {
    server_.reset();
    sim_.reset();
    rmdir(folder_);
  }
  // The command run once on the terminal itself and once through ser2net: both succeed
  // and print the same lines; with `undated`, the same lines after their first two
  // fields (entries are dated from the moment of reading, and those of one moment may
  // come in either order).
  void ExpectTheSameAsOnTheTerminal(const std::vector<std::string>& command, bool undated = false) {
    std::vector<std::string> direct = command;
    direct.insert(direct.end(), {"--port", link_, "--baud", "19200"});
    std::vector<std::string> network = command;
    network.insert(network.end(), {"--port", server_->PortName(), "--baud", "19200"});
    const ChildRun onTerminal = Cli(direct);
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.err;
    const ChildRun overNetwork = Cli(network);
    EXPECT_EQ(overNetwork.status, 0) << overNetwork.err << server_->Log();
    EXPECT_EQ(Lines(overNetwork.out, undated), Lines(onTerminal.out, undated));
    EXPECT_FALSE(overNetwork.out.empty());
  }
  static std::vector<std::string> Lines(const std::string& text, bool undated) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (undated) line = line.substr(std::min(line.size(), line.find('\t', line.find('\t') + 1)));
      lines.push_back(line);
    }
    if (undated) std::sort(lines.begin(), lines.end());
    return lines;
  }

  char folder_[32] = "/tmp/kestrava-net-XXXXXX";
  bool made_ = mkdtemp(folder_) != nullptr;
  std::string link_;
  std::unique_ptr<ChildProcess> sim_;
  std::unique_ptr<Ser2netProcess> server_;
};

TEST_P(NetCli, StatusPollsTheSystem) {
  StartSystem({"--modules", "2"});
  const ChildRun run = Cli({"status", "--port", server_->PortName(), "--baud", "19200", "--cycles", "2", "--json"});
  EXPECT_EQ(run.status, 0) << run.err << server_->Log();
  EXPECT_NE(run.out.find("{\"state\": \"Соединен\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"Модуль 2\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"Обводная цепь\""), std::string::npos) << run.out;
}

TEST_P(NetCli, ParamsReadReadsWhatTheTerminalReads) {
  StartSystem({"--modules", "2"});
  ExpectTheSameAsOnTheTerminal({"params", "read", "--set", "bypass"});
}

TEST_P(NetCli, TheSystemsLogReadsAsOnTheTerminal) {
  StartSystem({"--modules", "2", "--log-entries", "8"});
  ExpectTheSameAsOnTheTerminal({"log", "--system"}, true);
}

// Update records are full of 0xFF bytes, which telnet doubles.
TEST_P(NetCli, AnUpdateLoadsTheFileAndRestartsTheModule) {
  StartSystem({"--modules", "2", "--loader", "2", "--erase-ms", "300"});
  const ChildRun run =
      Cli({"update", "--port", server_->PortName(), "--module", "24", KESTRAVA_DEMO_UPDATE_FILE, "--yes", "--baud", "19200"});
  EXPECT_EQ(run.status, 0) << run.err << server_->Log();
  EXPECT_NE(run.err.find("Обновление прошло успешно"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("] 100 %  130/130 records"), std::string::npos) << run.err;
}

// The server goes while the tool polls: the run ends with the reason; once it is back the
// system is reached again.
TEST_P(NetCli, AServerThatGoesEndsTheRunWithTheReasonAndIsReachedWhenBack) {
  StartSystem({"--modules", "1"});
  ChildProcess watch({KESTRAVA_CLI_PATH, "status", "--port", server_->PortName(), "--baud", "19200", "--watch"},
                     ChildOptions());
  ASSERT_TRUE(WaitFor([&] {
    watch.ReadSome(std::chrono::milliseconds(100));
    return watch.Output().find("Модуль 1") != std::string::npos || watch.Ended();
  })) << watch.Errors();
  server_->Stop();
  EXPECT_EQ(watch.Wait(), 1);
  watch.ReadToEnd();
  const std::string lost = "Ошибка последовательного порта (connection to 127.0.0.1:" + std::to_string(server_->Port()) + " lost: ";
  EXPECT_NE(watch.Errors().find(lost), std::string::npos) << watch.Errors();

  const ChildRun refused = Cli({"status", "--port", server_->PortName(), "--cycles", "1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Невозможно открыть последовательный порт " + server_->PortName() +
                             ": cannot connect to 127.0.0.1:" + std::to_string(server_->Port()) + ": connection refused"),
            std::string::npos)
      << refused.err;

  ASSERT_TRUE(server_->Start()) << server_->Log();
  const ChildRun back = Cli({"status", "--port", server_->PortName(), "--baud", "19200", "--cycles", "1", "--json"});
  EXPECT_EQ(back.status, 0) << back.err << server_->Log();
  EXPECT_NE(back.out.find("\"Модуль 1\""), std::string::npos) << back.out;
}

INSTANTIATE_TEST_SUITE_P(BothForms, NetCli, ::testing::Values(Form::RawTcp, Form::Rfc2217),
                         [](const ::testing::TestParamInfo<Form>& form) {
                           return form.param == Form::Rfc2217 ? std::string("Rfc2217") : std::string("RawTcp");
                         });

// A host name that does not resolve: in a network of its own with no way out, so that
// the look-up asks no name server anywhere.
TEST(NetCliNames, AnUnknownHostIsNotFound) {
  const std::string unshare = FindProgram({"/usr/bin/unshare", "/bin/unshare"});
  if (unshare.empty() || RunToEnd({unshare, "--net", "/bin/true"}).status != 0) GTEST_SKIP() << "cannot make a network namespace here (unshare --net needs root)";
  const ChildRun run = RunToEnd({unshare, "--net", KESTRAVA_CLI_PATH, "status", "--port", "rfc2217://kestrava-no-such-host.invalid:2217",
                                 "--cycles", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot connect to kestrava-no-such-host.invalid:2217: host not found"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kestrava::test
