// kestrava-sim as a process: its first line, its control lines, its link and its end.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SimPtyClient.h"
#include "SimTestRequests.h"

extern char** environ;

namespace kestrava::sim {
namespace {

using test::Poll;
using test::PtyClient;

// One run of the executable with its three standard streams in pipes.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> all = {KESTRAVA_SIM_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~SimProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool started() const { return pid_ > 0; }
  // Bytes written to standard output that nobody has read yet.
  int UnreadOutput() const {
    int count = 0;
    return ioctl(stdout_, FIONREAD, &count) == 0 ? count : -1;
  }
  void Write(const std::string& text) { (void)!write(stdin_, text.data(), text.size()); }
  void CloseInput() {
    close(stdin_);
    stdin_ = -1;
  }
  // The next line of standard output (without its line feed); empty after 10 s.
  std::string Line() { return ReadLine(stdout_, outBuffer_); }
  std::string ErrorLine() { return ReadLine(stderr_, errBuffer_); }
  void Signal(int number) { kill(pid_, number); }
  // The exit status, or -1 when it has not ended within 10 s.
  int Wait() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }
  // Everything it writes to standard output until it closes it (within 10 s).
  std::string AllOutput() {
    std::string all = outBuffer_;
    outBuffer_.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char chunk[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) break;
      all.append(chunk, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  static std::string ReadLine(int fd, std::string& buffer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (buffer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[1024];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    const size_t end = buffer.find('\n');
    if (end == std::string::npos) return {};
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return line;
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
};

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/kestrava-sim-test-" + std::to_string(getpid()) + "-" + name;
  unlink(path.c_str());
  return path;
}

bool IsCharacterDevice(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

std::string LinkTarget(const std::string& path) {
  char target[512];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

TEST(SimExecutableTest, ServesControlsAndEndsCleanlyOnSigterm) {
  const std::string link = TempPath("link");
  SimProcess sim({"--link", link, "--seed", "5"});
  ASSERT_TRUE(sim.started());
  const std::string path = sim.Line();
  ASSERT_TRUE(IsCharacterDevice(path)) << path;
  EXPECT_EQ(LinkTarget(link), path);

  PtyClient client(link);
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.Send(Poll(0xFF, 0x61)));
  const auto summary = client.ReadFrame();
  ASSERT_EQ(summary.size(), 52u);
  EXPECT_TRUE(FrameIntact(summary.data(), summary.size()));
  // The default system: four modules answering, the rest absent, the bypass answering.
  EXPECT_EQ(std::vector<uint8_t>(summary.begin() + 6, summary.begin() + 11), (std::vector<uint8_t>{0, 0, 0, 0, 2}));
  EXPECT_EQ(summary[26], 0);

  sim.Write("silent 1\n");
  EXPECT_EQ(sim.Line(), "ok");
  sim.Write("fault 3 15\n");
  EXPECT_EQ(sim.Line(), "ok");
  sim.Write("explode 3\n");
  EXPECT_EQ(sim.Line().rfind("error: ", 0), 0u);
  sim.Write("silent 42\n");
  EXPECT_EQ(sim.Line().rfind("error: ", 0), 0u);

  std::vector<uint8_t> two = Poll(0x01, 0x63);
  const auto third = Poll(0x03, 0x63);
  two.insert(two.end(), third.begin(), third.end());
  ASSERT_TRUE(client.Send(two));
  const auto status = client.ReadFrame();
  ASSERT_EQ(status.size(), 40u) << "module 1 is silent, so module 3 answers first";
  EXPECT_EQ(status[3], 0x03);
  EXPECT_EQ(status[8] & 0x80, 0x80) << "fault 15 is set";
  EXPECT_EQ(status[5] & 0x01, 0) << "overheating took the output off";

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  struct stat info {};
  EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link is removed";
}

// A driver that sends control lines but never reads the answers fills the pipe of
// standard output; an end signal must still end the simulator at once, link removed.
TEST(SimExecutableTest, EndSignalIsTakenWhileNobodyReadsTheAnswers) {
  for (const int number : {SIGTERM, SIGINT}) {
    const std::string link = TempPath("unread");
    SimProcess sim({"--link", link});
    ASSERT_TRUE(IsCharacterDevice(sim.Line()));
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "show 1\n";
    sim.Write(lines);  // about 20 kB: it fits the input pipe even when no more is read
    bool full = false;
    for (int i = 0; i < 1000 && !full; ++i) {
      full = sim.UnreadOutput() >= 60000;
      if (!full) usleep(10000);
    }
    EXPECT_TRUE(full) << "the answers fill the pipe";
    sim.Signal(number);
    EXPECT_EQ(sim.Wait(), 0) << number;
    struct stat info {};
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link is removed";
    unlink(link.c_str());
  }
}

TEST(SimExecutableTest, QuitOnStandardInputEndsIt) {
  SimProcess sim({"--modules", "2", "--three-phase"});
  ASSERT_TRUE(IsCharacterDevice(sim.Line()));
  sim.Write("phase 2\nsilent 1\nquit\n");
  EXPECT_EQ(sim.Line(), "ok");
  EXPECT_EQ(sim.Line(), "ok");
  EXPECT_EQ(sim.Line(), "ok");
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimExecutableTest, EndOfControlInputDoesNotEndIt) {
  SimProcess sim({});
  const std::string path = sim.Line();
  ASSERT_TRUE(IsCharacterDevice(path));
  sim.CloseInput();
  PtyClient client(path);
  ASSERT_TRUE(client.Send(Poll(0x01, 0x01)));
  EXPECT_FALSE(client.ReadFrame().empty());
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimExecutableTest, FaultsInjectedAreCountedAtTheEnd) {
  SimProcess sim({"--corrupt", "1"});
  const std::string path = sim.Line();
  ASSERT_TRUE(IsCharacterDevice(path));
  PtyClient client(path);
  ASSERT_TRUE(client.Send(Poll(0x01, 0x01)));
  EXPECT_FALSE(client.ReadFrame().empty());
  sim.Write("show\n");
  EXPECT_EQ(sim.Line(), "ok replies 1 dropped 0 corrupted 1 delayed 0 split 0 foreign 0 noise 0 vanished 0");
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(sim.ErrorLine(), "kestrava-sim: replies 1 dropped 0 corrupted 1 delayed 0 split 0 foreign 0 noise 0 vanished 0");
}

TEST(SimExecutableTest, LinkIsMadeOnlyWhereItHarmsNothing) {
  // A regular file is never replaced.
  const std::string file = TempPath("file");
  {
    std::ofstream(file) << "keep me";
  }
  SimProcess refused({"--link", file});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_NE(refused.ErrorLine().find("not a symbolic link"), std::string::npos);
  std::string content;
  std::getline(std::ifstream(file), content);
  EXPECT_EQ(content, "keep me");
  unlink(file.c_str());

  // A link to something other than a terminal is left alone too.
  const std::string other = TempPath("other");
  ASSERT_EQ(symlink("/etc/hostname", other.c_str()), 0);
  SimProcess refusedLink({"--link", other});
  EXPECT_EQ(refusedLink.Wait(), 1);
  EXPECT_EQ(LinkTarget(other), "/etc/hostname");
  unlink(other.c_str());

  // A link left behind by an earlier run (pointing nowhere now) is replaced.
  const std::string stale = TempPath("stale");
  ASSERT_EQ(symlink("/dev/pts/does-not-exist", stale.c_str()), 0);
  SimProcess sim({"--link", stale});
  const std::string path = sim.Line();
  ASSERT_TRUE(IsCharacterDevice(path));
  EXPECT_EQ(LinkTarget(stale), path);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(LinkTarget(stale), "");
}

TEST(SimExecutableTest, PasswordFromAFileProtectsTheSystem) {
  const std::string file = TempPath("password");
  {
    std::ofstream(file) << "Secret1\n";
  }
  SimProcess sim({"--password-file", file});
  const std::string path = sim.Line();
  unlink(file.c_str());
  ASSERT_TRUE(IsCharacterDevice(path));
  PtyClient client(path);
  ASSERT_TRUE(client.Send(test::Request(0x01, 0x54, std::vector<uint8_t>(8, 0))));
  const auto reply = client.ReadFrame();
  ASSERT_EQ(reply.size(), 7u);
  EXPECT_EQ(reply[4], 0x45);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimExecutableTest, BadOptionsAreRefusedWithAMessage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--modules", "21"}, {"--drop", "2"}, {"--bogus"}, {"--seed"}, {"--absent", "3", "--silent", "3"},
           {"--password", "much-too-long"}, {"--password-file", "/nonexistent/password"}}) {
    SimProcess sim(args);
    EXPECT_EQ(sim.Wait(), 2) << args[0];
    EXPECT_EQ(sim.ErrorLine().rfind("kestrava-sim: ", 0), 0u) << args[0];
  }
}

TEST(SimExecutableTest, HelpNamesEveryOptionAndControlCommand) {
  SimProcess sim({"--help"});
  const std::string help = sim.AllOutput();
  EXPECT_EQ(sim.Wait(), 0);
  for (const char* word :
       {"--modules", "--absent", "--silent", "--loader", "--no-bypass", "--three-phase", "--off-bus-module",
        "--test-unit", "--password", "--password-file", "--log-size", "--log-entries", "--event-interval", "--no-drift", "--seed",
        "--baud", "--half-duplex", "--drop", "--corrupt", "--delay", "--delay-ms", "--split", "--split-pause-ms", "--foreign", "--noise", "--noise-sync", "--vanish-after", "--link",
        "--system-number", "--parameter-end", "--write-update-file", "--erase-ms", "--help",
        "\n  silent UNIT", "\n  absent UNIT", "\n  present UNIT", "\n  loader M", "\n  restart", "\n  event UNIT",
        "\n  fault UNIT", "\n  output M", "\n  button M", "\n  mains", "\n  demand P", "\n  password", "\n  set UNIT", "\n  rate FAULT", "\n  phase P",
        "\n  show UNIT", "\n  show  ", "\n  quit", "\n  clearlog UNIT", "\n  logerror UNIT", "\n  storefault UNIT", "\n  refuseparams UNIT",
        "\n  loaderfault erase|program"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace kestrava::sim
