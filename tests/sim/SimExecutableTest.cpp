// kestrava-sim as a process: its first line, its control lines, its link and its end.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SimPtyClient.h"
#include "SimTestRequests.h"
#include "support/ChildProcess.h"

namespace kestrava::sim {
namespace {

using kestrava::test::ChildProcess;
using test::Poll;
using test::PtyClient;

// The executable's command line with `options`; it is run with its three standard
// streams in pipes.
std::vector<std::string> Sim(std::vector<std::string> options) {
  // The program itself has to come first in the argument list, so Sim({"--seed", "5"}) becomes the
  // executable, "--seed", "5".
  options.insert(options.begin(), KESTRAVA_SIM_EXECUTABLE);
  return options;
}

// The process id keeps test processes that run side by side apart. Whatever an earlier run left
// under the name is removed, so the caller starts with nothing at the path. Asking twice for the
// same name in one process gives the same path and removes what was there.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/kestrava-sim-test-" + std::to_string(getpid()) + "-" + name;
  unlink(path.c_str());
  return path;
}

// stat follows symbolic links, so a link to a terminal counts as well. A path that can't be looked
// up, such as the empty string, gives false.
bool IsCharacterDevice(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// readlink writes no terminating zero, so the length has to come from its result. A missing path,
// or one that is no link, gives an empty string; callers use that to see that a link has gone.
std::string LinkTarget(const std::string& path) {
  char target[512];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

TEST(SimExecutableTest, ServesControlsAndEndsCleanlyOnSigterm) {
  const std::string link = TempPath("link");
  ChildProcess sim(Sim({"--link", link, "--seed", "5"}));
  ASSERT_TRUE(sim.Started());
  const std::string path = sim.ReadLine();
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

  // Each answer is read before the next line is sent, so every answer is matched to its own
  // command, and all four have been answered before the modules are polled.
  sim.Send("silent 1\n");
  EXPECT_EQ(sim.ReadLine(), "ok");
  sim.Send("fault 3 15\n");
  EXPECT_EQ(sim.ReadLine(), "ok");
  sim.Send("explode 3\n");
  // rfind with position 0 can match only at the very start, so this checks for a prefix and not
  // for the text anywhere in the line.
  EXPECT_EQ(sim.ReadLine().rfind("error: ", 0), 0u);
  sim.Send("silent 42\n");
  EXPECT_EQ(sim.ReadLine().rfind("error: ", 0), 0u);

  // Both polls go out in one write. Module 1 was silenced above, so the first frame to come back
  // has to be module 3's.
  std::vector<uint8_t> two = Poll(0x01, 0x63);
  const auto third = Poll(0x03, 0x63);
  two.insert(two.end(), third.begin(), third.end());
  ASSERT_TRUE(client.Send(two));
  const auto status = client.ReadFrame();
  ASSERT_EQ(status.size(), 40u) << "module 1 is silent, so module 3 answers first";
  EXPECT_EQ(status[3], 0x03);
  // The fault set starts at byte 7 with eight faults to a byte: fault 15 is in byte 7 + 15 / 8 =
  // 8, at bit 15 % 8 = 7, hence the mask 0x80.
  EXPECT_EQ(status[8] & 0x80, 0x80) << "fault 15 is set";
  EXPECT_EQ(status[5] & 0x01, 0) << "overheating took the output off";

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  struct stat info {};
  // lstat looks at the link itself. stat would fail for a link left dangling too, and so could not
  // show that it was removed.
  EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link is removed";
}

// A driver that sends control lines but never reads the answers fills the pipe of
// standard output; an end signal must still end the simulator at once, link removed.
TEST(SimExecutableTest, EndSignalIsTakenWhileNobodyReadsTheAnswers) {
  for (const int number : {SIGTERM, SIGINT}) {
    const std::string link = TempPath("unread");
    ChildProcess sim(Sim({"--link", link}));
    ASSERT_TRUE(IsCharacterDevice(sim.ReadLine()));
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "show 1\n";
    sim.Send(lines);  // about 20 kB: it fits the input pipe even when no more is read
    bool full = false;
    for (int i = 0; i < 1000 && !full; ++i) {
      // A Linux pipe holds 65536 bytes by default, so 60000 unread bytes mean it is nearly full.
      // The 3000 answers get there if they average 20 bytes. The wait is limited to 1000 rounds of
      // 10 ms, about 10 s.
      full = sim.UnreadOutput() >= 60000;
      if (!full) usleep(10000);
    }
    EXPECT_TRUE(full) << "the answers fill the pipe";
    sim.Signal(number);
    EXPECT_EQ(sim.Wait(), 0) << number;
    struct stat info {};
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link is removed";
    // The check above does not stop the test when it fails, so a link still there is cleared here.
    unlink(link.c_str());
  }
}

TEST(SimExecutableTest, QuitOnStandardInputEndsIt) {
  ChildProcess sim(Sim({"--modules", "2", "--three-phase"}));
  ASSERT_TRUE(IsCharacterDevice(sim.ReadLine()));
  // Three lines arrive in one write and each gets its own answer; quit too is answered before the
  // process ends.
  sim.Send("phase 2\nsilent 1\nquit\n");
  EXPECT_EQ(sim.ReadLine(), "ok");
  EXPECT_EQ(sim.ReadLine(), "ok");
  EXPECT_EQ(sim.ReadLine(), "ok");
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimExecutableTest, EndOfControlInputDoesNotEndIt) {
  ChildProcess sim(Sim({}));
  const std::string path = sim.ReadLine();
  ASSERT_TRUE(IsCharacterDevice(path));
  sim.CloseInput();
  PtyClient client(path);
  ASSERT_TRUE(client.Send(Poll(0x01, 0x01)));
  // An answer here shows that the simulator still serves its terminal after its control input has
  // closed; only the signal below ends it.
  EXPECT_FALSE(client.ReadFrame().empty());
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimExecutableTest, FaultsInjectedAreCountedAtTheEnd) {
  ChildProcess sim(Sim({"--corrupt", "1"}));
  const std::string path = sim.ReadLine();
  ASSERT_TRUE(IsCharacterDevice(path));
  PtyClient client(path);
  ASSERT_TRUE(client.Send(Poll(0x01, 0x01)));
  // With a rate of 1 the single reply is corrupted, so only its arrival is checked, not its
  // content. Reading it before "show" is sent makes sure it is already counted.
  EXPECT_FALSE(client.ReadFrame().empty());
  sim.Send("show\n");
  EXPECT_EQ(sim.ReadLine(), "ok replies 1 dropped 0 corrupted 1 delayed 0 split 0 foreign 0 noise 0 vanished 0");
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  // No poll was sent after "show", so the closing line on standard error repeats the same counts.
  EXPECT_EQ(sim.ReadErrorLine(), "kestrava-sim: replies 1 dropped 0 corrupted 1 delayed 0 split 0 foreign 0 noise 0 vanished 0");
}

TEST(SimExecutableTest, LinkIsMadeOnlyWhereItHarmsNothing) {
  // A regular file is never replaced.
  const std::string file = TempPath("file");
  {
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the simulator starts.
    std::ofstream(file) << "keep me";
  }
  ChildProcess refused(Sim({"--link", file}));
  // A refused link ends the process with 1, while options that can't be accepted end it with 2.
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_NE(refused.ReadErrorLine().find("not a symbolic link"), std::string::npos);
  std::string content;
  std::getline(std::ifstream(file), content);
  EXPECT_EQ(content, "keep me");
  unlink(file.c_str());

  // A link to something other than a terminal is left alone too.
  const std::string other = TempPath("other");
  ASSERT_EQ(symlink("/etc/hostname", other.c_str()), 0);
  ChildProcess refusedLink(Sim({"--link", other}));
  EXPECT_EQ(refusedLink.Wait(), 1);
  EXPECT_EQ(LinkTarget(other), "/etc/hostname");
  unlink(other.c_str());

  // A link left behind by an earlier run (pointing nowhere now) is replaced.
  const std::string stale = TempPath("stale");
  ASSERT_EQ(symlink("/dev/pts/does-not-exist", stale.c_str()), 0);
  ChildProcess sim(Sim({"--link", stale}));
  const std::string path = sim.ReadLine();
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
  ChildProcess sim(Sim({"--password-file", file}));
  const std::string path = sim.ReadLine();
  // The file may go only now: the first output line has been read, so the simulator has started
  // and no longer needs it.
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
           {"--password", "much-too-long"}, {"--password-file", "/nonexistent/password"},
           {"--unanswered", "0x3C,256"}}) {
    ChildProcess sim(Sim(args));
    // args[0] exists because no list in the table is empty; it names the failing case.
    EXPECT_EQ(sim.Wait(), 2) << args[0];
    EXPECT_EQ(sim.ReadErrorLine().rfind("kestrava-sim: ", 0), 0u) << args[0];
  }
}

TEST(SimExecutableTest, HelpNamesEveryOptionAndControlCommand) {
  ChildProcess sim(Sim({"--help"}));
  // The output is drained before Wait, since a child blocked on a full pipe would never exit.
  sim.ReadToEnd();
  const std::string help = sim.Output();
  EXPECT_EQ(sim.Wait(), 0);
  for (const char* word :
       {"--modules", "--absent", "--silent", "--loader", "--no-bypass", "--three-phase", "--off-bus-module",
        "--test-unit", "--password", "--password-file", "--log-size", "--log-entries", "--event-interval", "--no-drift", "--seed",
        "--baud", "--half-duplex", "--drop", "--corrupt", "--delay", "--delay-ms", "--split", "--split-pause-ms", "--foreign", "--noise", "--noise-sync", "--vanish-after", "--vanish-on", "--unanswered", "--link",
        "--system-number", "--parameter-end", "--write-update-file", "--erase-ms", "--help",
        "\n  silent UNIT", "\n  absent UNIT", "\n  present UNIT", "\n  loader M", "\n  restart", "\n  event UNIT",
        "\n  fault UNIT", "\n  output M", "\n  button M", "\n  mains", "\n  demand P", "\n  password", "\n  set UNIT", "\n  rate FAULT", "\n  phase P",
        "\n  show UNIT", "\n  show  ", "\n  quit", "\n  clearlog UNIT", "\n  logerror UNIT", "\n  storefault UNIT", "\n  refuseparams UNIT",
        "\n  loaderfault erase|program"}) {
    // The control commands are searched for with their line break and indent, so a mention within
    // a sentence does not count.
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace kestrava::sim
