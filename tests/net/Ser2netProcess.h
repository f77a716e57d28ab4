#pragma once
// The real ser2net as a child process between a simulator's terminal and a free TCP port
// on 127.0.0.1, with its own configuration file, pid file and log in a temporary folder
// (never a system-wide one): one connection, a raw TCP port or telnet with the Com Port
// Control option. It can be stopped and started again on the same port. Not thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kestrava::test {

class Ser2netProcess {
 public:
  enum class Form { RawTcp, Rfc2217 };

  // The path of ser2net, or empty when it is not installed.
  static std::string Program();

  // Configures a connection of `form` from a free port to the serial device `device`
  // (set to 8N1 at `baud` when opened) and starts ser2net.
  Ser2netProcess(Form form, const std::string& device, int baud);
  ~Ser2netProcess();
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;

  // Starts ser2net and waits (generously) until it listens; false if it did not.
  bool Start();
  // Ends it (SIGTERM) and waits until it has gone.
  void Stop();

  // The port name that reaches the device through it: tcp://127.0.0.1:P or rfc2217://127.0.0.1:P.
  std::string PortName() const;
  int Port() const { return port_; }
  // What ser2net wrote to its standard output and error, for failure messages.
  std::string Log() const;

 private:
  Form form_;
  std::string folder_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace kestrava::test
