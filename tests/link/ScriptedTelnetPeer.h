#pragma once
// A serial device server played from a script, for the network port tests: it listens on
// the loopback address (127.0.0.1 or ::1, a free port), takes one connection and runs its
// steps on a thread of its own: send bytes, take a number of bytes from the client, pause,
// close. After the last step it holds the connection open, saying nothing, until it goes.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrava::test {

class ScriptedTelnetPeer {
 public:
  struct Step {
    enum class Kind { Send, Take, Pause, Close };
    Kind kind = Kind::Send;
    std::vector<uint8_t> bytes;  // Send
    size_t count = 0;            // Take
    int ms = 0;                  // Pause
  };
  static Step Send(std::vector<uint8_t> bytes) { return {Step::Kind::Send, std::move(bytes), 0, 0}; }
  static Step Take(size_t count) { return {Step::Kind::Take, {}, count, 0}; }
  static Step Pause(int ms) { return {Step::Kind::Pause, {}, 0, ms}; }
  static Step Close() { return {Step::Kind::Close, {}, 0, 0}; }

  // Listens on the loopback address of `family` (AF_INET or AF_INET6).
  explicit ScriptedTelnetPeer(std::vector<Step> script, int family = AF_INET);
  ~ScriptedTelnetPeer();
  ScriptedTelnetPeer(const ScriptedTelnetPeer&) = delete;
  ScriptedTelnetPeer& operator=(const ScriptedTelnetPeer&) = delete;

  bool Listening() const { return port_ > 0; }
  int Port() const { return port_; }
  // Waits (generously) until every step has run; false when the script broke off (a
  // Take that the client did not fill in time) or never began.
  bool Finished();
  // The bytes the Take steps have taken so far.
  std::vector<uint8_t> Taken();

 private:
  void Run(std::vector<Step> script);
  bool Wait(int fd, short events, int ms);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<uint8_t> taken_;  // guarded by mutex_
  bool done_ = false;           // guarded by mutex_
  bool broken_ = false;         // guarded by mutex_
  std::thread thread_;
};

}  // namespace kestrava::test
