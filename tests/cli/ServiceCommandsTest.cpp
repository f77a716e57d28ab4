// kestrava-cli info, output, identify and password change, run as processes against
// kestrava-sim run as a process with a protected system. While they run, the arguments
// and environment of the tool and of every process it starts are searched for the
// passwords, and afterwards their output and every file in their working folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <pty.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "Secret7";
const std::string kNew = "Fresh9xQ";

// The bytes of `path`, as far as they can be read: a process that ends while its /proc
// files are read leaves what was read so far (a stream would throw on that error).
std::string Slurp(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// The parent of process `pid`, or 0 when it cannot be read (the process has ended).
pid_t ParentOf(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) state ppid ...": the name may hold spaces and brackets, so look behind the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  return static_cast<pid_t>(std::atol(stat.c_str() + std::min(stat.size(), close + 4)));
}

// True when `pid` is `root` or one of its descendants.
bool DescendsFrom(pid_t pid, pid_t root) {
  for (int depth = 0; pid > 1 && depth < 64; ++depth, pid = ParentOf(pid))
    if (pid == root) return true;
  return false;
}

// True when the arguments or the environment of `root` or of a process it started hold
// one of `secrets`. Processes of other tests running meanwhile are not looked at: they
// may be given the same password on purpose.
bool AnyProcessShows(pid_t root, const std::vector<std::string>& secrets) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool shown = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (!DescendsFrom(static_cast<pid_t>(std::atol(entry->d_name)), root)) continue;
    for (const char* part : {"/cmdline", "/environ"}) {
      const std::string text = Slurp(std::string("/proc/") + entry->d_name + part);
      for (const std::string& secret : secrets) shown = shown || text.find(secret) != std::string::npos;
    }
  }
  ::closedir(proc);
  return shown;
}

struct CliRun {
  int status = -1;
  std::string out, err;
  bool passwordInAProcess = false;
};

// Runs kestrava-cli with `args` in folder `dir` (also its HOME), searching the process
// table for `secrets` until it ends. Standard input is empty, or `input` when given
// (a terminal); `onErrors` sees the standard error read so far, and the process, after
// every read.
CliRun RunCli(const std::string& dir, std::vector<std::string> args, const std::vector<std::string>& secrets,
              int input = -1, const std::function<void(const std::string&, pid_t)>& onErrors = {}) {
  args.insert(args.begin(), KESTRAVA_CLI_PATH);
  ChildProcess cli(args, ChildOptions().WithEnvironment({"HOME=" + dir}).InFolder(dir).WithInput(input));
  cli.CloseInput();
  CliRun run;
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  for (size_t seen = 0; std::chrono::steady_clock::now() < deadline;) {
    run.passwordInAProcess = run.passwordInAProcess || AnyProcessShows(cli.Pid(), secrets);
    const bool open = cli.ReadSome(std::chrono::milliseconds(20));
    if (onErrors && cli.Errors().size() > seen) onErrors(cli.Errors(), cli.Pid());
    seen = cli.Errors().size();
    if (!open) break;
  }
  run.status = cli.Wait();
  run.out = cli.Output();
  run.err = cli.Errors();
  return run;
}

// kestrava-sim as a process, with its control commands on standard input.
class Simulator {
 public:
  explicit Simulator(std::vector<std::string> options) : process_(WithExecutable(std::move(options)), kStreams) {
    port_ = process_.ReadLine();
  }
  const std::string& Port() const { return port_; }
  // Sends one control command and returns its answer line.
  std::string Control(const std::string& command) {
    return process_.Send(command + "\n") ? process_.ReadLine() : std::string();
  }
  bool OutputConnected(int module) {
    return Control("show " + std::to_string(module)).find("output connected") != std::string::npos;
  }

 private:
  static std::vector<std::string> WithExecutable(std::vector<std::string> options) {
    options.insert(options.begin(), KESTRAVA_SIM_PATH);
    return options;
  }
  inline static const ChildOptions kStreams = ChildOptions().ErrorsTo(ChildSink::Inherit());

  ChildProcess process_;
  std::string port_;
};

class ServiceCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrava-cli-service-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    Write("old.txt", kOld + "\n");
    Write("new.txt", kNew + "\r\n");
    sim = std::make_unique<Simulator>(std::vector<std::string>{"--modules", "2", "--password-file", dir + "/old.txt"});
    ASSERT_FALSE(sim->Port().empty());
  }
  void TearDown() override {
    sim.reset();
    // No file but the two the test wrote holds a password.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      if (name == "old.txt" || name == "new.txt") continue;
      const std::string text = Slurp(entry.path().string());
      EXPECT_EQ(text.find(kOld), std::string::npos) << entry.path();
      EXPECT_EQ(text.find(kNew), std::string::npos) << entry.path();
    }
    fs::remove_all(dir);
  }
  // Private to the user, as the tool wants a password file to be.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name) << text;
    fs::permissions(dir + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
  }
  CliRun Cli(std::vector<std::string> args) {
    args.insert(args.end(), {"--port", sim->Port(), "--timeout", "500"});
    CliRun run = RunCli(dir, args, {kOld, kNew});
    EXPECT_FALSE(run.passwordInAProcess) << args[0];
    for (const std::string* text : {&run.out, &run.err}) {
      EXPECT_EQ(text->find(kOld), std::string::npos) << *text;
      EXPECT_EQ(text->find(kNew), std::string::npos) << *text;
    }
    return run;
  }

  std::string dir;
  std::unique_ptr<Simulator> sim;
};

TEST_F(ServiceCommandsTest, OutputNeedsTheAnswerAndThePassword) {
  // Without --yes the question is answered no and nothing is sent: the missing --yes is
  // the user's input, not a device failure.
  CliRun run = Cli({"output", "disconnect", "--module", "2", "--password-file", "old.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Вы действительно хотите отключить выход  инвертора?"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("kestrava-cli output: not confirmed; nothing was done (--yes"), std::string::npos) << run.err;
  EXPECT_TRUE(sim->OutputConnected(2));
  // Without the password the system refuses, and the demand is printed.
  run = Cli({"output", "disconnect", "--module", "2", "--yes"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Эта операция требует пароль. Введите его ниже и повторите ввод."), std::string::npos) << run.err;
  EXPECT_TRUE(sim->OutputConnected(2));
  run = Cli({"output", "disconnect", "--module", "2", "--yes", "--password-file", "old.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Модуль 2: output disconnected\n");
  EXPECT_FALSE(sim->OutputConnected(2));
  // Module 1 is connected: connecting module 2 asks nothing.
  run = Cli({"output", "connect", "--module", "2", "--password-file", "old.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(sim->OutputConnected(2));
  run = Cli({"output", "disconnect", "--all", "--yes", "--password-file", "old.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Удаленная система: output disconnected\n");
  EXPECT_FALSE(sim->OutputConnected(1));
  EXPECT_FALSE(sim->OutputConnected(2));
}

// The action word may stand before, between or after the options: a value option takes
// its one value and no more, so the word after it is the action.
TEST_F(ServiceCommandsTest, OutputsActionWordInAnyPosition) {
  const std::string port = sim->Port();
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"output", "--port", port, "--timeout", "500", "disconnect", "--module", "2", "--yes", "--password-file",
        "old.txt"},
       false},
      {{"output", "--module", "2", "--password-file", "old.txt", "--port", port, "connect", "--timeout", "500"}, true},
      {{"output", "--yes", "--module=2", "--password-file=old.txt", "--port=" + port, "--timeout=500", "disconnect"},
       false},
  };
  for (const auto& [args, connected] : cases) {
    const CliRun run = RunCli(dir, args, {kOld});
    EXPECT_EQ(run.status, 0) << args.back() << ": " << run.err;
    EXPECT_EQ(run.out, std::string("Модуль 2: output ") + (connected ? "connected" : "disconnected") + "\n");
    EXPECT_EQ(sim->OutputConnected(2), connected) << args.back();
  }
}

// Without a password file, at a terminal: the demand, then the password typed without
// echo, then the command once more.
TEST_F(ServiceCommandsTest, PasswordTypedAtATerminalIsNotEchoed) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string echoed;
  bool typed = false;
  const CliRun run = RunCli(dir, {"output", "disconnect", "--module", "2", "--yes", "--port", sim->Port()}, {kOld}, slave,
                            [&](const std::string& errors, pid_t) {
                              if (typed || errors.find("Пароль: ") == std::string::npos) return;
                              typed = true;
                              const std::string line = kOld + "\n";
                              EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                            });
  ::close(slave);
  char chunk[256];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 100) > 0) {
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    echoed.append(chunk, static_cast<size_t>(got));
  }
  ::close(master);
  EXPECT_TRUE(typed) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Эта операция требует пароль."), std::string::npos);
  EXPECT_EQ(echoed.find(kOld), std::string::npos) << echoed;
  EXPECT_EQ(run.err.find(kOld), std::string::npos);
  EXPECT_FALSE(run.passwordInAProcess);
  EXPECT_FALSE(sim->OutputConnected(2));
}

// Interrupted at the password prompt: whatever is typed after, the command is not sent
// again.
TEST_F(ServiceCommandsTest, InterruptAtThePasswordPromptSendsNothing) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  bool typed = false;
  const CliRun run = RunCli(dir, {"output", "disconnect", "--module", "2", "--yes", "--port", sim->Port()}, {kOld}, slave,
                            [&](const std::string& errors, pid_t cli) {
                              if (typed || errors.find("Пароль: ") == std::string::npos) return;
                              typed = true;
                              ::kill(cli, SIGINT);
                              std::this_thread::sleep_for(std::chrono::milliseconds(300));
                              const std::string line = kOld + "\n";
                              EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                            });
  ::close(slave);
  ::close(master);
  EXPECT_TRUE(typed) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err << "|" << run.out;
  EXPECT_TRUE(sim->OutputConnected(2));
}

TEST_F(ServiceCommandsTest, InfoPrintsTheWindowsTextAndIdentifyIsConfirmed) {
  CliRun run = Cli({"info", "--module", "bypass"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Информация для Обводная цепь.\n\nID: SBS 200A/230V SN ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_EQ(run.out.find("Текущая установка"), std::string::npos);
  EXPECT_NE(run.out.find("\nРасширения: Параллель, Вентиляторы\n"), std::string::npos) << run.out;
  run = Cli({"identify", "--module", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Модуль 1: identifying itself\n");
}

// A parameter set is a changing request too: refused with the demand without the
// password, stored with it.
TEST_F(ServiceCommandsTest, ParamsWriteTakesThePasswordFile) {
  ASSERT_EQ(Cli({"params", "read", "--set", "bypass", "--out", dir + "/set.bpr"}).status, 0);
  std::string file = Slurp(dir + "/set.bpr");
  const size_t open = file.find('"', file.find("\r\nInverterMaxRMS "));
  const size_t close = file.find('"', open + 1);
  ASSERT_NE(close, std::string::npos) << file;
  const std::string value = file.substr(open + 1, close - open - 1) == "255" ? "254" : "255";
  file.replace(open + 1, close - open - 1, value);
  Write("set.bpr", file);

  CliRun run = Cli({"params", "write", "--set", "bypass", dir + "/set.bpr"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Эта операция требует пароль. Введите его ниже и повторите ввод."), std::string::npos) << run.err;
  run = Cli({"params", "write", "--set", "bypass", dir + "/set.bpr", "--password-file", "old.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  run = Cli({"params", "read", "--set", "bypass"});
  EXPECT_NE(run.out.find("InverterMaxRMS\t" + value + "\t"), std::string::npos) << run.out;
}

// So is an update: without the password the module refuses its first step and the
// demand is printed; with it, the update goes on to the module's next answer (here its
// connected output, which ends it before anything is written).
TEST_F(ServiceCommandsTest, UpdateTakesThePasswordFile) {
  CliRun run = Cli({"update", "--module", "1", KESTRAVA_DEMO_UPDATE_FILE, "--yes"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Эта операция требует пароль. Введите его ниже и повторите ввод."), std::string::npos) << run.err;
  run = Cli({"update", "--module", "1", "--password-file", "old.txt", KESTRAVA_DEMO_UPDATE_FILE, "--yes"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find("Эта операция требует пароль."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Выход модуля включен."), std::string::npos) << run.err;
}

TEST_F(ServiceCommandsTest, PasswordChangeAndDisable) {
  // A wrong old password changes nothing.
  Write("wrong.txt", "Secret8\n");
  CliRun run = Cli({"password", "change", "--password-file", "wrong.txt", "--new-password-file", "new.txt"});
  EXPECT_EQ(run.status, 1);
  // The message's CR LF line break reaches the terminal as LF.
  EXPECT_NE(run.err.find("Невозможно изменить пароль. Старый пароль отвергнут.\nДействителен старый пароль."),
            std::string::npos) << run.err;
  run = Cli({"password", "change", "--password-file", "old.txt", "--new-password-file", "new.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Пароль успешно изменен"), std::string::npos);
  // The new password holds, the old one no longer.
  EXPECT_EQ(Cli({"output", "disconnect", "--module", "1", "--yes", "--password-file", "old.txt"}).status, 1);
  EXPECT_TRUE(sim->OutputConnected(1));
  EXPECT_EQ(Cli({"output", "disconnect", "--module", "1", "--yes", "--password-file", "new.txt"}).status, 0);
  EXPECT_FALSE(sim->OutputConnected(1));
  run = Cli({"password", "change", "--password-file", "new.txt", "--disable"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Cli({"output", "connect", "--module", "1", "--yes"}).status, 0);
  EXPECT_TRUE(sim->OutputConnected(1));
}

TEST_F(ServiceCommandsTest, BadArgumentsEndWithStatusTwo) {
  Write("long.txt", "abcdefghijk\n");
  const std::vector<std::vector<std::string>> cases = {
      {"output", "toggle", "--module", "1"},
      {"output", "connect", "--module", "1", "--all"},
      {"output", "connect", "--module", "21"},
      {"identify", "--module", "bypass"},
      {"info", "--module", "26"},
      {"info"},
      {"output", "connect", "--module", "1", "--password-file", "missing.txt"},
      {"password", "change", "--password-file", "old.txt", "--new-password-file", "long.txt"},
      {"password", "change", "--password-file", "old.txt"},  // no new password and no terminal
      {"password", "change", "--disable", "--new-password-file", "new.txt"},
      {"output", "connect", "--module", "1", "--password", "Typed1"},  // never on the command line
      {"output", "--timeout", "500", "600", "connect", "--module", "1"},  // a value option takes one value
      {"output", "connect", "disconnect", "--module", "1"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> withPort = args;
    withPort.insert(withPort.end(), {"--port", sim->Port()});
    const CliRun run = RunCli(dir, withPort, {});
    EXPECT_EQ(run.status, 2) << args[0] << " " << args.back() << ": " << run.err;
  }
}

}  // namespace
}  // namespace kestrava::test
