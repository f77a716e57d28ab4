/*
 * Keeps a ser2net child and the folder it runs from. The constructor settles the folder, the port
 * and the configuration once, then calls Start; Start and Stop afterwards only replace or end the
 * child, which is why a restart keeps the same port. Both read the kernel's socket table to see
 * whether the port is up, so no probing connection ever reaches the serial device. A failed setup
 * throws nothing: it shows as Start returning false.
 */
#include "Ser2netProcess.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "nut/NutTestProcesses.h"

namespace kestrava::test {

namespace {

// True while a socket listens on 127.0.0.1:`port` (the kernel's table of TCP sockets:
// local address 0100007F, state 0A).
bool Listening(int port) {
  char wanted[32];
  // The port must be padded, upper-case hex to match the table's text: 3000 gives 0100007F:0BB8.
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

}  // namespace

std::string Ser2netProcess::Program() { return FindProgram({"/usr/sbin/ser2net", "/usr/bin/ser2net", "/sbin/ser2net"}); }

Ser2netProcess::Ser2netProcess(Form form, const std::string& device, int baud) : form_(form) {
  char pattern[] = "/tmp/kestrava-ser2net-XXXXXX";
  // On failure folder_ stays empty and port_ stays 0, so Start refuses and the destructor removes
  // nothing.
  if (mkdtemp(pattern) == nullptr) return;
  folder_ = pattern;
  port_ = FreeLocalPort();
  const std::string accepter = form == Form::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp";
  // The temporary stream closes at the end of this statement, so the file is complete before Start
  // runs.
  std::ofstream(folder_ + "/ser2net.yaml") << "connection: &kestrava\n"
                                           << "  accepter: " << accepter << ",127.0.0.1," << port_ << "\n"
                                           << "  connector: serialdev," << device << "," << baud << "n81,local\n"
                                           << "  options:\n    mdns: false\n";
  Start();
}

Ser2netProcess::~Ser2netProcess() {
  Stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool Ser2netProcess::Start() {
  if (folder_.empty() || port_ <= 0 || Program().empty()) return false;
  // An old child must release the port first, or its socket would pass for the new child's.
  Stop();
  // In the foreground, without lock files, with its pid file in the folder.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{Program(), "-n", "-u", "-c", folder_ + "/ser2net.yaml", "-P", folder_ + "/ser2net.pid"},
      ChildOptions().OutputTo(ChildSink::File(folder_ + "/ser2net.log")).ErrorsTo(ChildSink::WithOutput()));
  // A child that exits early ends the wait at once; the last check turns that case into false.
  return process_->Started() &&
         WaitFor([&] { return Listening(port_) || process_->Ended(); }, std::chrono::seconds(30)) && !process_->Ended();
}

void Ser2netProcess::Stop() {
  if (process_) process_->Stop(SIGTERM);
  process_.reset();
  WaitFor([&] { return !Listening(port_); }, std::chrono::seconds(30));
}

std::string Ser2netProcess::PortName() const {
  return std::string(form_ == Form::Rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
}

std::string Ser2netProcess::Log() const {
  std::ifstream file(folder_ + "/ser2net.log");
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace kestrava::test
