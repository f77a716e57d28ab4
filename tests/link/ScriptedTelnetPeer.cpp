/*
 * Plays one end of a TCP connection on a thread of its own. The constructor opens the listening
 * socket and starts Run, which accepts one client and works through the steps until one fails.
 * Bytes taken and the final verdict pass to the test's thread under mutex_, while stop_ ends waits
 * early when the object is destroyed.
 */
#include "ScriptedTelnetPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kestrava::test {

namespace {

constexpr int kSliceMs = 20;              // how often a wait looks at the stop flag
constexpr int kGenerousMs = 20000;        // how long a step waits for the client

}  // namespace

ScriptedTelnetPeer::ScriptedTelnetPeer(std::vector<Step> script, int family) {
  listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *v4;
  }
  // A small receive window, so that a client's write outruns what the connection holds
  // with a few megabytes.
  const int window = 64 * 1024;
  // Set before listen, because an accepted connection takes its buffer size from the listening
  // socket.
  if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
  // back. On failure port_ stays 0 and no thread starts.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // Started last: port_ is written before the thread exists and not changed afterwards, so it
  // needs no lock.
  thread_ = std::thread([this, script = std::move(script)]() mutable { Run(std::move(script)); });
}

ScriptedTelnetPeer::~ScriptedTelnetPeer() {
  stop_ = true;
  // Joined before the listener is closed, since Run may still be polling it. A Pause under way is
  // slept out first.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

bool ScriptedTelnetPeer::Wait(int fd, short events, int ms) {
  for (int waited = 0; waited < ms && !stop_; waited += kSliceMs) {
    pollfd wait{fd, events, 0};
    // Also true on a hang-up or error, which the caller's next accept or recv then reports.
    if (::poll(&wait, 1, kSliceMs) > 0) return true;
  }
  return false;
}

void ScriptedTelnetPeer::Run(std::vector<Step> script) {
  int connection = -1;
  bool ok = Wait(listener_, POLLIN, kGenerousMs) && (connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
  for (const Step& step : script) {
    if (!ok) break;
    switch (step.kind) {
      case Step::Kind::Send:
        // MSG_NOSIGNAL turns a vanished client into a failed step instead of a SIGPIPE that would
        // end the test process.
        ok = ::send(connection, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(step.bytes.size());
        break;
      case Step::Kind::Take:
        // Take(100000) needs at least two reads, as the buffer holds 65536. Bytes beyond the count
        // stay queued for the next Take.
        for (size_t got = 0; ok && got < step.count;) {
          uint8_t buffer[65536];
          ok = Wait(connection, POLLIN, kGenerousMs);
          const ssize_t n = ok ? ::recv(connection, buffer, std::min(sizeof buffer, step.count - got), 0) : -1;
          ok = n > 0;
          if (!ok) break;
          got += static_cast<size_t>(n);
          std::lock_guard<std::mutex> lock(mutex_);
          taken_.insert(taken_.end(), buffer, buffer + n);
        }
        break;
      case Step::Kind::Pause:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        break;
      case Step::Kind::Close:
        ::close(connection);
        connection = -1;
        break;
    }
  }
  {
    // Both flags change under one lock, so Finished can't see done_ with an outdated broken_.
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    broken_ = !ok;
  }
  // Holds the connection, silent, until the peer goes.
  while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
  if (connection >= 0) ::close(connection);
}

bool ScriptedTelnetPeer::Finished() {
  for (int waited = 0; waited < kGenerousMs; waited += kSliceMs) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (done_) return !broken_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
  }
  return false;
}

std::vector<uint8_t> ScriptedTelnetPeer::Taken() {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_;
}

}  // namespace kestrava::test
