// kestrava-cli and the terminal: a password prompt on a real pseudo-terminal (the tool's
// controlling terminal, as in a shell) that Ctrl-C ends at once with the terminal's
// settings restored; texts of a device or a file that reach the terminal with their
// control characters replaced; password files that others may read refused; and the
// module an update left in its loader, restarted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/ScriptedDevice.h"
#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;

const std::string kNoPort = "/nonexistent/kestrava-port";
const std::string kReplaced = "?";

std::vector<std::string> Cli(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRAVA_CLI_PATH);
  return args;
}
std::vector<std::string> Sim(std::vector<std::string> options) {
  options.insert(options.begin(), KESTRAVA_SIM_PATH);
  return options;
}
const ChildOptions kSimStreams = ChildOptions().ErrorsTo(ChildSink::Inherit());

// A folder of its own for a test, removed with it.
class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/kestrava-cli-terminal-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path_); }
  // Writes `bytes` to the file `name` with permissions `mode`; returns its path.
  std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0600) const {
    const std::string path = path_ + "/" + name;
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// What the tool left on its terminal and how it ended.
struct TerminalRun {
  int status = -1;          // as ChildProcess::Wait gives it; -1: still running at the deadline
  std::string screen;       // everything it wrote to the terminal
  bool promptSeen = false;
  termios before{}, after{};  // the terminal's settings before the start and after the end
};

// Runs kestrava-cli on a new pseudo-terminal that is its controlling terminal and its
// standard input, output and error, as a shell would start it. Once `prompt` shows on
// the screen, `keys` are typed; nothing else is.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt, const std::string& keys) {
  TerminalRun run;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  ::tcgetattr(slave, &run.before);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    ::close(master);
    ::close(slave);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The slave stays open here, so the screen can be read to its end after the tool ended.
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{master, POLLIN, 0};
    if (::poll(&wait, 1, 20) > 0) {
      char chunk[512];
      const ssize_t got = ::read(master, chunk, sizeof chunk);
      if (got > 0) run.screen.append(chunk, static_cast<size_t>(got));
    }
    if (!run.promptSeen && run.screen.find(prompt) != std::string::npos) {
      run.promptSeen = true;
      if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
    }
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  for (pollfd wait{master, POLLIN, 0}; ::poll(&wait, 1, 100) > 0;) {
    char chunk[512];
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    run.screen.append(chunk, static_cast<size_t>(got));
  }
  ::tcgetattr(slave, &run.after);
  ::close(master);
  ::close(slave);
  return run;
}

struct PromptCase {
  const char* name;
  std::vector<std::string> args;  // --port is added
  const char* prompt;
  const char* keys;
  int status;
  const char* says;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class CliPasswordPrompt : public testing::TestWithParam<PromptCase> {};

// Ctrl-C ends the command at once, before Enter: before the link is opened (the old
// password of a change) and while it is up (the password the system asked for). The
// end of input ends it too. Either way the terminal is left as it was found: echo on.
TEST_P(CliPasswordPrompt, EndsTheCommandAtOnceAndRestoresTheTerminal) {
  const PromptCase& c = GetParam();
  ChildProcess sim(Sim({"--modules", "2", "--password", "Secret7", "--event-interval", "0"}), kSimStreams);
  const std::string port = sim.ReadLine();
  ASSERT_FALSE(port.empty());
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--port", port, "--timeout", "500"});
  const TerminalRun run = RunOnTerminal(Cli(args), c.prompt, c.keys);
  ASSERT_TRUE(run.promptSeen) << run.screen;
  EXPECT_EQ(run.status, c.status) << run.screen;
  EXPECT_NE(run.screen.find(c.says), std::string::npos) << run.screen;
  EXPECT_TRUE(run.after.c_lflag & ECHO) << "echo left off";
  EXPECT_EQ(run.after.c_lflag, run.before.c_lflag);
  EXPECT_EQ(run.after.c_cc[VSUSP], run.before.c_cc[VSUSP]);
  EXPECT_EQ(run.after.c_cc[VQUIT], run.before.c_cc[VQUIT]);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CliPasswordPrompt,
    testing::Values(
        PromptCase{"CtrlCAtTheOldPassword", {"password", "change"}, "Старый пароль: ", "\x03", 1, "interrupted"},
        PromptCase{"EndOfInputAtTheOldPassword", {"password", "change"}, "Старый пароль: ", "\x04", 2,
                   "no old password was typed"},
        PromptCase{"CtrlCAtThePasswordTheSystemWants",
                   {"output", "disconnect", "--module", "2", "--yes"}, "Пароль: ", "\x03", 1, "interrupted"},
        PromptCase{"EndOfInputAtThePasswordTheSystemWants",
                   {"output", "disconnect", "--module", "2", "--yes"}, "Пароль: ", "\x04", 1,
                   "Эта операция требует пароль."}),
    [](const testing::TestParamInfo<PromptCase>& c) { return std::string(c.param.name); });

// A module's identification that would set the terminal's title and colours, return to
// the start of its line and forge a line of its own.
const std::string kHostileText = "SN 7\x1B]0;owned\x07\x1B[31mred\rover\r\nforged\x7F\tend";

// A system whose every unit answers its identification with kHostileText, its status
// with zeros and every step of an information read with kHostileText in its texts.
DeviceAnswer HostileUnits(const Bytes& request) {
  if (IsProbe(request)) return {};
  const uint8_t unit = request[2];
  const Bytes text(kHostileText.begin(), kHostileText.end());
  Bytes payload;
  uint8_t code = 0;
  switch (request[4]) {
    case 0x61: {  // the system: flags, 21 link bytes (all absent), 21 event codes, its number
      payload.assign(45, 0);
      payload[0] = 0x06;
      for (int i = 0; i < 21; ++i) payload[1 + i] = 2;
      payload[44] = 7;
      code = 0x62;
      break;
    }
    case 0x63: payload.assign(33, 0), code = 0x64; break;
    case 0x01:
      payload = {3};
      payload.insert(payload.end(), text.begin(), text.end());
      code = 0x02;
      break;
    case 0x46: case 0x48: case 0x4A: case 0x4C:
      payload = text;
      code = static_cast<uint8_t>(request[4] + 1);
      break;
    case 0x4E: payload = {0, 1, 0}, code = 0x4F; break;
    case 0x75: payload = {0, 0, 0, 0, 0, 0x00, 0x10, 0x5E, 0xF3, 0x9C}, code = 0x76; break;  // 10 000 hours
    case 0x50: payload = {0x00, 0x00, 0x00, 0x6E, 0xF8, 0x01, 0x02}, code = 0x51; break;  // 1:02:03.4, word 258
    default: return {};
  }
  return {{0, MakeFrame(kPcAddress, unit, code, payload)}};
}

// What a terminal must never be given by a device's text.
void ExpectNoControlCharacters(const std::string& out) {
  for (const char c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    EXPECT_FALSE((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) << "control character " << int(u) << " in\n" << out;
  }
  EXPECT_EQ(out.find("\nforged"), std::string::npos) << out;
}

TEST(CliTerminalText, ModuleTextsReachTheTerminalWithTheirControlCharactersReplaced) {
  ScriptedDevice device(HostileUnits);
  const std::string safe = "SN 7" + kReplaced + "]0;owned" + kReplaced + kReplaced + "[31mred" + kReplaced + "over" +
                           kReplaced + kReplaced + "forged" + kReplaced + "\tend";

  const ChildRun status = RunToEnd(Cli({"status", "--port", device.PortName(), "--cycles", "2"}));
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find(safe), std::string::npos) << status.out;
  ExpectNoControlCharacters(status.out);

  const ChildRun info = RunToEnd(Cli({"info", "--port", device.PortName(), "--module", "1"}));
  ASSERT_EQ(info.status, 0) << info.err;
  ExpectNoControlCharacters(info.out);
  EXPECT_NE(info.out.find("\nID: " + safe + "\nПО: Rev 3, " + safe + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\nИнформация производителя:: " + safe + "\nТекущая установка:  " + safe +
                          "\nЭлектрические параметры:" + safe + "\nРасширения: Параллель, Внутренняя обводная цепь\n"),
            std::string::npos)
      << info.out;

  // JSON escapes the texts instead: they arrive whole.
  const ChildRun json = RunToEnd(Cli({"info", "--port", device.PortName(), "--module", "1", "--json"}));
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"module\": 1, \"name\": \"Модуль 1\", "
            "\"identification\": \"SN 7\\u001b]0;owned\\u0007\\u001b[31mred\\rover\\r\\nforged\x7F\\tend\", "
            "\"revision\": 3, "
            "\"firmware\": \"SN 7\\u001b]0;owned\\u0007\\u001b[31mred\\rover\\r\\nforged\x7F\\tend\", "
            "\"maker\": \"SN 7\\u001b]0;owned\\u0007\\u001b[31mred\\rover\\r\\nforged\x7F\\tend\", "
            "\"setting\": \"SN 7\\u001b]0;owned\\u0007\\u001b[31mred\\rover\\r\\nforged\x7F\\tend\", "
            "\"electrical\": \"SN 7\\u001b]0;owned\\u0007\\u001b[31mred\\rover\\r\\nforged\x7F\\tend\", "
            "\"extensions\": [{\"position\": 0, \"name\": \"Параллель\"}, "
            "{\"position\": 2, \"name\": \"Внутренняя обводная цепь\"}], "
            "\"running_hours\": 10000, \"since_start_s\": 3723.4, \"since_start\": \"1:02:03.4\", "
            "\"diagnostic_words\": [258]}\n");
  const ChildRun statusJson = RunToEnd(Cli({"status", "--port", device.PortName(), "--cycles", "2", "--json"}));
  EXPECT_NE(statusJson.out.find("SN 7\\u001b]0;owned\\u0007"), std::string::npos) << statusJson.out;
}

// An update file: the header, `description` and one segment of one record of zeros.
std::string UpdateFileWith(const std::string& description) {
  std::string file = std::string("Loa update v0.11") + '\0' + description + '\0';
  file += std::string(41, '\0') + "\xFF\x78\x0F";
  return file;
}

// The file's description is shown for confirmation: before the port is opened when the
// update is not confirmed, and in the procedure with --yes.
TEST(CliTerminalText, UpdateFileDescriptionIsShownWithItsControlCharactersReplaced) {
  const Folder folder;
  const std::string file =
      folder.Write("hostile.loa", UpdateFileWith("fw 9\x1B[2J\x1B]0;owned\x07\r\nforged"));
  const std::string shown = "fw 9" + kReplaced + "[2J" + kReplaced + "]0;owned" + kReplaced + kReplaced + kReplaced +
                            "forged\n\nВы уверены";
  const ChildRun unconfirmed = RunToEnd(Cli({"update", "--port", kNoPort, "--module", "1", file}));
  EXPECT_EQ(unconfirmed.status, 2) << unconfirmed.err;
  EXPECT_NE(unconfirmed.err.find(shown), std::string::npos) << unconfirmed.err;
  ExpectNoControlCharacters(unconfirmed.err);

  ChildProcess sim(Sim({"--modules", "2", "--loader", "2", "--erase-ms", "0", "--event-interval", "0"}), kSimStreams);
  const std::string port = sim.ReadLine();
  ASSERT_FALSE(port.empty());
  const ChildRun run = RunToEnd(Cli({"update", "--port", port, "--module", "24", file, "--yes", "--baud", "19200"}));
  EXPECT_NE(run.err.find(shown), std::string::npos) << run.err;
  ExpectNoControlCharacters(run.err);
}

struct PasswordFileCase {
  mode_t mode;
  bool refused;
};

// As ssh with its keys: a password file that others than its owner may read or write is
// refused before anything is sent, with what to do about it.
TEST(CliPasswordFile, OpenToOthersIsRefusedWithHowToMendIt) {
  const Folder folder;
  const PasswordFileCase cases[] = {{0644, true}, {0640, true}, {0604, true}, {0660, true}, {0602, true},
                                    {0620, true}, {0600, false}, {0400, false}, {0700, false}};
  for (const PasswordFileCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    const std::string file = folder.Write("password.txt", "Secret7\n", c.mode);
    struct Command {
      std::vector<std::string> args;
      int statusOfAFileInOrder;
    };
    // A file in order gets as far as the port, which does not exist, or as far as the
    // question that only --yes answers, or the update file that is no parameter file.
    const std::vector<Command> commands = {
        {{"output", "disconnect", "--module", "1", "--yes", "--password-file", file}, 1},
        {{"password", "change", "--password-file", file, "--disable"}, 1},
        {{"password", "change", "--new-password-file", file}, 1},
        {{"update", "--module", "24", KESTRAVA_DEMO_UPDATE_FILE, "--yes", "--password-file", file}, 1},
        {{"update", "--module", "24", KESTRAVA_DEMO_UPDATE_FILE, "--password-file", file}, 2},
        {{"params", "write", "--set", "inverter", KESTRAVA_DEMO_UPDATE_FILE, "--password-file", file}, 2},
        {{"params", "set", "--set", "system", "SystemID=7", "--password-file", file}, 1},
    };
    for (const Command& command : commands) {
      std::vector<std::string> args = command.args;
      SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
      args.insert(args.end(), {"--port", kNoPort});
      const ChildRun run = RunToEnd(Cli(args), ChildOptions().InFolder(folder.Path()));
      EXPECT_EQ(run.status, c.refused ? 2 : command.statusOfAFileInOrder) << run.err;
      EXPECT_EQ(run.err.find("chmod 600 " + file) != std::string::npos, c.refused) << run.err;
      // Refused before any question is asked.
      if (c.refused) {
        EXPECT_EQ(run.err.find("  -> "), std::string::npos) << run.err;
      }
    }
  }
}

// At a terminal, a refused password file ends the command before a password is typed.
TEST(CliPasswordFile, OpenToOthersIsRefusedBeforeAnyPasswordIsTyped) {
  const Folder folder;
  const std::string file = folder.Write("new-password.txt", "Secret7\n", 0644);
  const TerminalRun run =
      RunOnTerminal(Cli({"password", "change", "--new-password-file", file, "--port", kNoPort}), "Старый пароль: ", "\x03");
  EXPECT_FALSE(run.promptSeen) << run.screen;
  EXPECT_EQ(run.status, 2) << run.screen;
  EXPECT_NE(run.screen.find("chmod 600 " + file), std::string::npos) << run.screen;
}

TEST(CliRestart, TheModuleInItsLoaderIsRestartedOnce) {
  ChildProcess sim(Sim({"--modules", "2", "--loader", "2", "--event-interval", "0"}), kSimStreams);
  const std::string port = sim.ReadLine();
  ASSERT_FALSE(port.empty());
  const ChildRun restart = RunToEnd(Cli({"restart", "--port", port, "--module", "24", "--baud", "19200"}));
  EXPECT_EQ(restart.status, 0) << restart.err;
  // The result once, on standard output.
  EXPECT_EQ(restart.out, "the module restarted\n");
  EXPECT_EQ(restart.err.find("restarted"), std::string::npos) << restart.err;
  // Module 2 runs its firmware again: nothing answers at the update address now.
  const ChildRun again = RunToEnd(Cli({"restart", "--port", port, "--module", "24", "--baud", "19200"}));
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_NE(again.err.find("no module answers at the update address 24; nothing was sent"), std::string::npos)
      << again.err;
  const ChildRun info = RunToEnd(Cli({"info", "--port", port, "--module", "2", "--json", "--baud", "19200"}));
  EXPECT_EQ(info.status, 0) << info.err;

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"restart", "--port", port},
                                             std::vector<std::string>{"restart", "--port", port, "--module", "2"}}) {
    const ChildRun run = RunToEnd(Cli(bad));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("usage: kestrava-cli restart --port NAME --module 24"), std::string::npos) << run.err;
  }
}

// An update the loader refused leaves the module in its loader: the command says so and
// how to go on, and the restart it names brings the module back.
TEST(CliRestart, AnUpdateThatLeftTheModuleInItsLoaderSaysHowToGoOn) {
  const Folder folder;
  const std::string file = folder.Write("zeros.loa", UpdateFileWith("zeros"));
  ChildProcess sim(Sim({"--modules", "2", "--loader", "2", "--erase-ms", "0", "--event-interval", "0"}), kSimStreams);
  const std::string port = sim.ReadLine();
  ASSERT_FALSE(port.empty());
  const ChildRun update = RunToEnd(Cli({"update", "--port", port, "--module", "24", file, "--yes", "--baud", "19200"}));
  EXPECT_EQ(update.status, 1) << update.err;
  EXPECT_NE(update.err.find("a module waits in its loader at the update address 24"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("kestrava-cli update --port " + port + " --module 24 FILE"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("kestrava-cli restart --port " + port + " --module 24"), std::string::npos) << update.err;
  EXPECT_EQ(RunToEnd(Cli({"restart", "--port", port, "--module", "24", "--baud", "19200"})).status, 0);
}

}  // namespace
}  // namespace kestrava::test
