// kestrava-cli update, run as a process against kestrava-sim as a process: its exit
// statuses, what it says on standard error, and that nothing is sent before the file's
// checks and the confirmation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

// Runs kestrava-cli with `args`; standard output is dropped, standard error kept.
ChildRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRAVA_CLI_PATH);
  return RunToEnd(args, ChildOptions().OutputTo(ChildSink::Dropped()));
}

// kestrava-sim with `options`, its errors on ours; the first line it prints is the
// terminal to connect to.
std::vector<std::string> Sim(std::vector<std::string> options) {
  options.insert(options.begin(), KESTRAVA_SIM_PATH);
  return options;
}
const ChildOptions kSimStreams = ChildOptions().ErrorsTo(ChildSink::Inherit());

bool Says(const ChildRun& run, const std::string& text) { return run.err.find(text) != std::string::npos; }

const std::string kDemoFile = KESTRAVA_DEMO_UPDATE_FILE;
const std::string kNoPort = "/nonexistent/kestrava-port";

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

// Bad arguments, a file that fails its checks and an update not confirmed end with 2
// before the port is opened (the port here does not exist, which would give 1).
TEST(CliUpdate, RefusedBeforeAnythingIsSent) {
  char pattern[] = "/tmp/kestrava-cli-update-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string broken = directory + "/broken.loa";
  {
    const int fd = ::open(broken.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(::write(fd, "Loa update v0.12", 17), 17);
    ::close(fd);
  }
  const ArgumentCase cases[] = {
      {"no module", {"update", "--port", kNoPort, kDemoFile, "--yes"}, "--module is required"},
      {"module beyond 24", {"update", "--port", kNoPort, "--module", "25", kDemoFile, "--yes"}, "--module must be"},
      {"module not a number", {"update", "--port", kNoPort, "--module", "x", kDemoFile, "--yes"}, "--module must be"},
      {"no file", {"update", "--port", kNoPort, "--module", "1", "--yes"}, "the update file is required"},
      {"no port", {"update", "--module", "1", kDemoFile, "--yes"}, "--port is required"},
      {"two files", {"update", "--port", kNoPort, "--module", "1", kDemoFile, kDemoFile, "--yes"}, "unexpected argument"},
      {"missing file", {"update", "--port", kNoPort, "--module", "1", directory + "/none.loa", "--yes"},
       "Невозможно открыть файл"},
      {"a folder", {"update", "--port", kNoPort, "--module", "1", directory, "--yes"}, "Невозможно открыть файл"},
      {"file of another format", {"update", "--port", kNoPort, "--module", "1", broken, "--yes"},
       "Неизвестный формат файла"},
      {"not confirmed", {"update", "--port", kNoPort, "--module", "1", kDemoFile},
       "Вы уверены, что хотите продолжить обновление ПО?"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = Cli(c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Says(run, c.says)) << run.err;
  }
  const ChildRun unconfirmed = Cli({"update", "--port", kNoPort, "--module", "1", kDemoFile});
  EXPECT_TRUE(Says(unconfirmed, "Inverter module firmware 2.04 (simulator demo)")) << unconfirmed.err;
  EXPECT_TRUE(Says(unconfirmed, "kestrava-cli update: not confirmed; nothing was done (--yes")) << unconfirmed.err;

  const ChildRun help = Cli({"update", "--help"});
  EXPECT_EQ(help.status, 0);
  ::unlink(broken.c_str());
  ::rmdir(directory.c_str());
}

TEST(CliUpdate, ModuleInItsLoaderTakesTheFileAndRestarts) {
  ChildProcess sim(Sim({"--modules", "2", "--loader", "2", "--erase-ms", "300", "--event-interval", "0"}), kSimStreams);
  const std::string port = sim.ReadLine();
  ASSERT_FALSE(port.empty());
  // While module 2 sits in its loader no other module is touched.
  const ChildRun other = Cli({"update", "--port", port, "--module", "1", kDemoFile, "--yes", "--baud", "19200"});
  EXPECT_EQ(other.status, 1) << other.err;
  EXPECT_TRUE(Says(other, "Только один модуль может быть обновлен или настроен одновременно")) << other.err;
  EXPECT_FALSE(Says(other, "Вы уверены")) << other.err;

  const ChildRun run = RunToEnd({KESTRAVA_CLI_PATH, "update", "--port", port, "--module", "24", kDemoFile, "--yes", "--baud", "19200"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Says(run, "Вы уверены, что хотите продолжить обновление ПО?")) << run.err;
  EXPECT_TRUE(Says(run, "Обновление прошло успешно")) << run.err;
  // Not a terminal: one progress line per tenth, up to all 130 records.
  EXPECT_TRUE(Says(run, "] 10 %")) << run.err;
  EXPECT_TRUE(Says(run, "] 100 %  130/130 records")) << run.err;
  // The result once, on standard output.
  EXPECT_EQ(run.out, "the module restarted with its new firmware\n") << run.err;
  EXPECT_FALSE(Says(run, "the module restarted")) << run.err;
}

TEST(CliUpdate, DeviceRefusalsAndAbsentModulesEndWithOne) {
  ChildProcess sim(Sim({"--modules", "2", "--absent", "2", "--event-interval", "0"}), kSimStreams);
  const std::string port = sim.ReadLine();
  ASSERT_FALSE(port.empty());
  // Module 1 has its output connected: refused, retried as --yes allows, then given up.
  const ChildRun connected = Cli({"update", "--port", port, "--module", "1", kDemoFile, "--yes", "--baud", "19200"});
  EXPECT_EQ(connected.status, 1) << connected.err;
  EXPECT_TRUE(Says(connected, "Выход модуля включен.")) << connected.err;
  EXPECT_FALSE(Says(connected, "Обновление прошло успешно")) << connected.err;
  // The link was closed in order after the refusal; nothing may claim it was lost.
  EXPECT_FALSE(Says(connected, "Соединение потеряно")) << connected.err;

  const ChildRun absent = Cli({"update", "--port", port, "--module", "2", kDemoFile, "--yes", "--baud", "19200"});
  EXPECT_EQ(absent.status, 1) << absent.err;
  EXPECT_TRUE(Says(absent, "does not answer; nothing was sent")) << absent.err;

  const ChildRun noPort = Cli({"update", "--port", kNoPort, "--module", "1", kDemoFile, "--yes"});
  EXPECT_EQ(noPort.status, 1) << noPort.err;
}

}  // namespace
}  // namespace kestrava::test
