/*
 * Turns a host and port into a connected, non-blocking TCP socket. ConnectTcp looks the host up
 * and hands its addresses one at a time to ConnectOne, which starts a connect and polls for the
 * result until a deadline shared by all of them. The first socket that connects is returned;
 * otherwise the last error becomes the reason.
 */
#include "link/TcpConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;

// A server that stops acknowledging what is sent for this long has gone: the connection
// then fails with "timed out" instead of waiting for the system's retransmissions (minutes).
constexpr unsigned kUnacknowledgedMs = 15000;

std::string SocketReason(int error) {
  switch (error) {
    case ECONNREFUSED: return "connection refused";
    case ETIMEDOUT: return "timed out";
    default: return std::strerror(error);
  }
}

int RemainingMs(Clock::time_point end) {
  // Rounds up, so 0 means the deadline is reached: 0.4 ms left gives a wait of 1 ms, where
  // rounding down would give polls that return at once.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Connects a new socket to `address` by `end`; the socket, or -1 with `error` set.
int ConnectOne(const addrinfo& address, Clock::time_point end, int* error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      *error = errno;
      ::close(fd);
      return -1;
    }
    pollfd wait{fd, POLLOUT, 0};
    int ready = 0;
    // A signal restarts the wait with the time left, not with the full time.
    while ((ready = ::poll(&wait, 1, RemainingMs(end))) < 0 && errno == EINTR) {
    }
    socklen_t length = sizeof *error;
    // Writability only says that the attempt is over. SO_ERROR, read into `*error`, is 0 for a
    // connection made and else the reason it failed.
    if (ready <= 0) {
      *error = ready == 0 ? ETIMEDOUT : errno;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &length) != 0) {
      *error = errno;
    }
    if (*error != 0) {
      ::close(fd);
      return -1;
    }
  }
  // Frames are small and each waits for its answer: send them at once.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedMs, sizeof kUnacknowledgedMs);
  return fd;
}

}  // namespace

int ConnectTcp(const NetworkPortName& name, int timeoutMs, std::string* reason) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string where = "cannot connect to " + EndpointText(name) + ": ";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(name.host.c_str(), std::to_string(name.port).c_str(), &hints, &found);
  if (lookup != 0) {
    // Saved first, because building the strings below may change errno.
    const int system = errno;
    *reason = where + (lookup == EAI_SYSTEM ? std::string(std::strerror(system))
                                            : "host not found (" + std::string(::gai_strerror(lookup)) + ")");
    return -1;
  }
  int error = ETIMEDOUT;
  int fd = -1;
  for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
    // The time is shared, not given to each address: if the first one stays silent for all of 3000
    // ms, the second is not tried.
    if (RemainingMs(end) == 0) {
      error = ETIMEDOUT;
      break;
    }
    fd = ConnectOne(*address, end, &error);
  }
  ::freeaddrinfo(found);
  if (fd < 0) *reason = where + SocketReason(error);
  return fd;
}

}  // namespace kestrava
