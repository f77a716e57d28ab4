#pragma once
// What the NUT tests and benchmark share: where upsd and upsc are, a temporary folder
// with the NUT configuration for one run (and the options that run the simulator, the
// driver and upsd with their output in its logs), upsc run to its end, and a free local
// TCP port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace kestrava::test {

// The first of `candidates` that is an executable file, or empty.
inline std::string FindProgram(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates)
    if (access(path.c_str(), X_OK) == 0) return path;
  return std::string();
}

inline std::string UpsdProgram() { return FindProgram({"/lib/nut/upsd", "/usr/lib/nut/upsd"}); }
inline std::string UpscProgram() { return FindProgram({"/bin/upsc", "/usr/bin/upsc"}); }
inline std::string UpsmonProgram() { return FindProgram({"/lib/nut/upsmon", "/usr/lib/nut/upsmon"}); }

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
    std::ofstream(ConfigFolder() + "/upsd.users") << "[monitor]\n  password = kestrava-test\n  upsmon primary\n";
    // upsmon as the primary of the one UPS: every notice and the shutdown command append
    // a line to the notices file, polling each second.
    const std::string notices = Notices();
    std::ofstream(ConfigFolder() + "/upsmon.conf")
        << "MONITOR " << upsName << "@127.0.0.1:" << port_ << " 1 monitor kestrava-test primary\n"
        << "MINSUPPLIES 1\nPOLLFREQ 1\nPOLLFREQALERT 1\nHOSTSYNC 1\nDEADTIME 15\nFINALDELAY 0\n"
        << "RBWARNTIME 43200\nNOCOMMWARNTIME 300\n"
        << "SHUTDOWNCMD \"/bin/sh -c 'echo SHUTDOWNCMD >> " << notices << "'\"\n"
        << "NOTIFYCMD \"/bin/sh -c 'echo $NOTIFYTYPE >> " << notices << "'\"\n"
        << "POWERDOWNFLAG " << root_ << "/killpower\n";
    for (const char* type : {"ONLINE", "ONBATT", "LOWBATT", "FSD", "COMMOK", "COMMBAD", "SHUTDOWN", "NOCOMM"})
      std::ofstream(ConfigFolder() + "/upsmon.conf", std::ios::app) << "NOTIFYFLAG " << type << " EXEC\n";
    for (const char* file : {"/ups.conf", "/upsd.conf", "/upsd.users", "/upsmon.conf"})
      chmod((ConfigFolder() + file).c_str(), 0640);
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
  // Where upsmon's notices (NOTIFYTYPE) and the SHUTDOWNCMD line go, one a line.
  std::string Notices() const { return root_ + "/notices"; }
  std::string SocketPath() const { return StateFolder() + "/kestrava-nut-" + upsName_; }
  int Port() const { return port_; }
  // NUT_CONFPATH and NUT_STATEPATH of this folder.
  std::vector<std::string> Environment() const {
    return {"NUT_CONFPATH=" + ConfigFolder(), "NUT_STATEPATH=" + StateFolder()};
  }
  // A child with this folder's environment, its output and errors at the end of Log(name).
  ChildOptions Logged(const std::string& name) const {
    return ChildOptions().WithEnvironment(Environment()).OutputTo(ChildSink::File(Log(name))).ErrorsTo(ChildSink::WithOutput());
  }
  // What upsc prints for `variable` (all variables when empty) of the UPS, its errors
  // included, without the notice of its TLS library.
  std::string Upsc(const std::string& variable = std::string()) const {
    std::vector<std::string> args = {UpscProgram(), upsName_ + "@127.0.0.1:" + std::to_string(port_)};
    if (!variable.empty()) args.push_back(variable);
    const ChildRun run =
        RunToEnd(args, ChildOptions().ErrorsTo(ChildSink::WithOutput()), std::chrono::seconds(30));  // a hung upsc is killed
    std::string text = run.out;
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
  // Arguments that start upsmon in the foreground, privileged (as root it has no user to
  // take on, and the test's folders are root's).
  std::vector<std::string> UpsmonArgs() const { return {UpsmonProgram(), "-F", "-p"}; }

 private:
  std::string upsName_;
  std::string root_;
  int port_ = 0;
};

}  // namespace kestrava::test
