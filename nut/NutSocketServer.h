#pragma once
// The driver's end of NUT's driver/server socket: a Unix stream socket at a path in
// the state folder that upsd (and any number of other readers) connects to. Reads the
// servers' command lines, hands each to a handler and sends its answer; sends the
// driver's updates to every connection. Never blocks: writes that the peer does not
// take at once wait in a per-connection buffer, and a peer that lets it grow beyond a
// bound, sends an endless line or hangs up is dropped (upsd then reconnects and asks
// for the whole state again). When a connection cannot be accepted for want of
// descriptors or memory, accepting pauses for kAcceptPause (the socket is left out of
// the wait meanwhile, so the loop does not spin on it) while the connections in hand are
// served as before. Not thread-safe; the driver's loop owns it.

#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrava {

class NutSocketServer {
 public:
  // The answer to one command line split into words (what to send back, may be empty).
  using CommandHandler = std::function<std::string(const std::vector<std::string>& words)>;

  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr size_t kMaxPendingBytes = 4 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kAcceptPause{500};
  using Logger = std::function<void(const std::string& text)>;

  NutSocketServer() = default;
  // Closes every connection and removes the socket file.
  ~NutSocketServer();
  NutSocketServer(const NutSocketServer&) = delete;
  NutSocketServer& operator=(const NutSocketServer&) = delete;

  // Creates the socket at `path` (mode 0660). A socket file left by a driver that is
  // gone is replaced; a live socket (another driver answers there) or any other kind of
  // file is left alone and the call fails. False with `error` set on failure.
  bool Listen(const std::string& path, std::string* error);
  // Closes every connection and removes the socket file; Listen may be called again.
  void Close();

  // Where the server says why accepting pauses (once per run of failures); none by default.
  void SetLogger(Logger logger) { logger_ = std::move(logger); }

  // Adds the descriptors to wait on (the socket, unless accepting pauses, and every
  // connection) to `fds`.
  void AddPollDescriptors(std::vector<pollfd>& fds) const;
  // How long the wait may last before accepting resumes; -1 when it does not pause.
  int PollTimeoutMs() const;
  // Handles what `poll` reported in `fds` (as AddPollDescriptors left them, in any
  // position): accepts, reads and answers commands, sends what waits.
  void Handle(const std::vector<pollfd>& fds, const CommandHandler& handler);

  // Sends `text` to every connection.
  void Broadcast(const std::string& text);
  size_t ConnectionCount() const { return connections_.size(); }
  const std::string& Path() const { return path_; }

 private:
  struct Connection {
    int fd = -1;
    std::string input;
    std::string output;
    bool dead = false;
  };
  void Accept();
  void Read(Connection& connection, const CommandHandler& handler);
  void Send(Connection& connection, const std::string& text);
  void Flush(Connection& connection);

  bool AcceptPaused() const { return std::chrono::steady_clock::now() < acceptPausedUntil_; }

  int listenFd_ = -1;
  std::chrono::steady_clock::time_point acceptPausedUntil_{};
  bool acceptFailing_ = false;  // the last accept failed for want of resources
  Logger logger_;
  std::string path_;
  std::vector<Connection> connections_;
};

}  // namespace kestrava
