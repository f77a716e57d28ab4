#pragma once
// The processes of the NUT tests and benchmark: the simulator, the driver and the real
// upsd, each started with posix_spawn and ended by its own id (SIGTERM, then SIGKILL
// after a generous wait), and upsc run to completion with its output captured. Also a
// temporary folder with the NUT configuration for one run and a free local TCP port.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrava::test {

// The first of `candidates` that is an executable file, or empty.
inline std::string FindProgram(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates)
    if (access(path.c_str(), X_OK) == 0) return path;
  return std::string();
}

inline std::string UpsdProgram() { return FindProgram({"/lib/nut/upsd", "/usr/lib/nut/upsd"}); }
inline std::string UpscProgram() { return FindProgram({"/bin/upsc", "/usr/bin/upsc"}); }

// One child process. Its standard input is a pipe (Send writes to it); standard output
// and error go to `logPath`. `environment` entries ("NAME=value") are added to ours.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment,
               const std::string& logPath) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (log >= 0) {
      posix_spawn_file_actions_adddup2(&actions, log, 1);
      posix_spawn_file_actions_adddup2(&actions, log, 2);
    }
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (log >= 0) close(log);
    input_ = in[1];
  }
  ~ChildProcess() {
    Stop(SIGTERM);
    if (input_ >= 0) close(input_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ >= 0) (void)!write(input_, text.data(), text.size());
  }
  // Sends `signal` and waits for the end (SIGKILL after 30 s). Returns the exit status,
  // 128 + the signal's number when a signal ended it, -1 when it was not running.
  int Stop(int signal) {
    if (pid_ <= 0 || ended_) return status_;
    kill(pid_, signal);
    for (int i = 0; i < 3000; ++i) {
      if (Reap(false)) return status_;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    Reap(true);
    return status_;
  }
  // True when it has ended by itself.
  bool Ended() { return ended_ || Reap(false); }

 private:
  bool Reap(bool block) {
    int status = 0;
    if (waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// Runs `args` to its end (killed after 30 s) and returns what it wrote to standard
// output and error.
inline std::string RunAndCapture(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (pid > 0) {
    kill(pid, SIGKILL);  // already ended unless it hung
    waitpid(pid, nullptr, 0);
  }
  return text;
}

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
inline int FreeLocalPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Polls `done` every 200 ms until it is true or `timeout` has passed; returns done().
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

// A temporary folder with NUT's configuration for one UPS served by kestrava-nut on
// the simulator's link, upsd listening on 127.0.0.1 only, and the state folder. Removed
// with everything in it when the object goes.
class NutFolder {
 public:
  explicit NutFolder(const std::string& upsName) : upsName_(upsName) {
    char pattern[] = "/tmp/kestrava-nut-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    chmod(root_.c_str(), 0755);
    std::filesystem::create_directory(ConfigFolder());
    std::filesystem::create_directory(StateFolder());
    chmod(StateFolder().c_str(), 0770);
    port_ = FreeLocalPort();
    std::ofstream(ConfigFolder() + "/ups.conf")
        << "[" << upsName << "]\n  driver = kestrava-nut\n  port = " << SimLink() << "\n  desc = \"Test system\"\n";
    std::ofstream(ConfigFolder() + "/upsd.conf") << "LISTEN 127.0.0.1 " << port_ << "\nMAXAGE 15\n";
    std::ofstream(ConfigFolder() + "/upsd.users") << "";
    for (const char* file : {"/ups.conf", "/upsd.conf", "/upsd.users"}) chmod((ConfigFolder() + file).c_str(), 0640);
  }
  ~NutFolder() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  NutFolder(const NutFolder&) = delete;
  NutFolder& operator=(const NutFolder&) = delete;

  bool Ready() const { return !root_.empty() && port_ > 0; }
  std::string ConfigFolder() const { return root_ + "/conf"; }
  std::string StateFolder() const { return root_ + "/state"; }
  std::string SimLink() const { return root_ + "/sim"; }
  std::string Log(const std::string& name) const { return root_ + "/" + name + ".log"; }
  std::string SocketPath() const { return StateFolder() + "/kestrava-nut-" + upsName_; }
  int Port() const { return port_; }
  // NUT_CONFPATH and NUT_STATEPATH of this folder.
  std::vector<std::string> Environment() const {
    return {"NUT_CONFPATH=" + ConfigFolder(), "NUT_STATEPATH=" + StateFolder()};
  }
  // What upsc prints for `variable` (all variables when empty) of the UPS, its errors
  // included, without the notice of its TLS library.
  std::string Upsc(const std::string& variable = std::string()) const {
    std::vector<std::string> args = {UpscProgram(), upsName_ + "@127.0.0.1:" + std::to_string(port_)};
    if (!variable.empty()) args.push_back(variable);
    std::string text = RunAndCapture(args);
    const std::string notice = "Init SSL without certificate database\n";
    for (size_t at; (at = text.find(notice)) != std::string::npos;) text.erase(at, notice.size());
    return text;
  }
  std::string ReadLog(const std::string& name) const {
    std::ifstream file(Log(name));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // Arguments that start upsd in the foreground; as root it stays root (-u root) so that
  // it can reach the test's folders.
  std::vector<std::string> UpsdArgs() const {
    std::vector<std::string> args = {UpsdProgram(), "-F"};
    if (geteuid() == 0) {
      args.push_back("-u");
      args.push_back("root");
    }
    return args;
  }

 private:
  std::string upsName_;
  std::string root_;
  int port_ = 0;
};

}  // namespace kestrava::test
