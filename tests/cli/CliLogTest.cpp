// kestrava-cli log run as a process against kestrava-sim run as a process.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/CodeTexts.h"
#include "app/Cp1251.h"

extern char** environ;

namespace kestrava {
namespace {

constexpr int kGenerousMs = 60000;

// A child process with pipes to its standard input and output; standard error is kept
// apart. Killed by its id if it is still running when the object goes.
class Process {
 public:
  explicit Process(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~Process() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return pid_ > 0; }
  void Send(const std::string& text) {
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "write";
  }
  // Standard output once it holds `count` lines, or all of it if it ends first.
  const std::string& Lines(size_t count) {
    while (static_cast<size_t>(std::count(output_.begin(), output_.end(), '\n')) < count && ReadSome(out_, output_)) {
    }
    return output_;
  }
  const std::string& All() {
    while (ReadSome(out_, output_)) {
    }
    return output_;
  }
  std::string Errors() {
    std::string errors;
    while (ReadSome(err_, errors)) {
    }
    return errors;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static bool ReadSome(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kGenerousMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string output_;
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  size_t from = 0;
  for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    columns.push_back(line.substr(from, tab - from));
  columns.push_back(line.substr(from));
  return columns;
}

// Two modules and the bypass, twelve entries in each log, no events of their own.
class CliLogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    const std::string first = sim.Lines(1);
    port = first.substr(0, first.find('\n'));
    ASSERT_FALSE(port.empty());
  }
  void TearDown() override {
    sim.Send("quit\n");
    sim.Wait();
  }
  std::vector<std::string> Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "log", "--port", port});
    return args;
  }

  Process sim{{KESTRAVA_SIM_PATH, "--modules", "2", "--event-interval", "0", "--log-entries", "12", "--seed", "3"}};
  std::string port;
};

TEST_F(CliLogTest, ModuleLogIsPrintedAndWrittenAsTheWindowSavesIt) {
  char folder[] = "/tmp/kestrava-cli-log-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/module-1.txt";
  Process cli(Cli({"--module", "1", "--out", path}));
  const std::vector<std::string> lines = SplitLines(cli.All());
  EXPECT_EQ(cli.Wait(), 0) << cli.Errors();
  ASSERT_EQ(lines.size(), 12u);
  for (const std::string& line : lines) {
    ASSERT_EQ(Columns(line).size(), 4u) << line;
    EXPECT_EQ(Columns(line)[2], "1") << line;
  }
  EXPECT_EQ(Columns(lines.front())[3], "Журнал очищен");  // the oldest entry of the history

  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string text = FromCp1251(file);
  EXPECT_EQ(text.rfind("Файл журнала создан Kestrava ", 0), 0u);
  EXPECT_NE(text.find("\r\n\r\nМодуль 1 ID: "), std::string::npos);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 6 + 12);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\r'), 6 + 12);
  unlink(path.c_str());
  rmdir(folder);
}

TEST_F(CliLogTest, SystemLogShowsEveryUnitAndFollowsNewEventsUntilInterrupted) {
  Process cli(Cli({"--system", "--follow"}));
  // The first read of three logs of 12 entries; events that several units logged at the
  // same moment are one row.
  const std::vector<std::string> first = SplitLines(cli.Lines(20));
  const size_t rows = first.size();
  ASSERT_GE(rows, 20u) << cli.Errors();
  bool bypass = false;
  for (const std::string& line : first) bypass = bypass || Columns(line)[2].find("Обводная цепь") != std::string::npos;
  EXPECT_TRUE(bypass);
  // A new event of module 2 is traced and printed.
  sim.Send("event 2 0x8A\n");
  const std::string wanted = "\t2\t" + EventCodeText(0x8A) + "\n";
  for (size_t count = rows + 1; cli.Lines(count).find(wanted) == std::string::npos && count < rows + 200; ++count) {
  }
  EXPECT_NE(cli.Lines(0).find(wanted), std::string::npos) << cli.Lines(0);
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(), 0) << cli.Errors();
}

TEST_F(CliLogTest, AUnitThatIsNotThereEndsWithStatusOne) {
  Process cli(Cli({"--module", "7"}));
  EXPECT_EQ(cli.All(), "");
  EXPECT_EQ(cli.Wait(), 1);
  EXPECT_NE(cli.Errors().find("kestrava-cli log: "), std::string::npos);
}

TEST(CliLogArgumentsTest, BadArgumentsEndWithStatusTwoBeforeAnyLink) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "/nonexistent"},
      {"--port", "/nonexistent", "--module", "1", "--system"},
      {"--port", "/nonexistent", "--module", "23"},
      {"--port", "/nonexistent", "--module", "x"},
      {"--port", "/nonexistent", "--system", "--out"},
      {"--module", "1"},
      {"--port", "/nonexistent", "--system", "--bogus"},
  };
  for (std::vector<std::string> args : cases) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "log"});
    Process cli(args);
    EXPECT_EQ(cli.All(), "");
    const std::string errors = cli.Errors();
    EXPECT_EQ(cli.Wait(), 2) << args.back();
    EXPECT_NE(errors.find("usage: kestrava-cli log --port NAME (--module N | --system)"), std::string::npos) << errors;
  }
}

}  // namespace
}  // namespace kestrava
