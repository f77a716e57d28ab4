/*
 * Serves a Unix stream socket from the caller's poll loop: AddPollDescriptors and PollTimeoutMs
 * set up the wait, and Handle then accepts, reads commands, sends answers and finally removes the
 * connections that failed. Read, Send and Flush only mark a connection dead; its descriptor is
 * closed and its entry erased later, in Handle or Close, so loops over the connections stay valid.
 * Answers and broadcasts go through the same output buffer of a connection and so leave in the
 * order they were queued.
 */
#include "nut/NutSocketServer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "nut/NutProtocol.h"

namespace kestrava {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: a 108-byte sun_path takes at most 107 characters.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when a process accepts connections on the socket at `path`.
bool SocketAnswers(const sockaddr_un& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

}  // namespace

NutSocketServer::~NutSocketServer() { Close(); }

bool NutSocketServer::Listen(const std::string& path, std::string* error) {
  Close();
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    *error = "the socket path " + path + " is empty or too long";
    return false;
  }
  struct stat info;
  // lstat judges a symbolic link as itself, so a link is refused below rather than followed.
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      *error = path + " exists and is not a socket; it is left alone";
      return false;
    }
    if (SocketAnswers(address)) {
      *error = "another driver already serves " + path;
      return false;
    }
    unlink(path.c_str());  // left by a driver that is gone
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("cannot create a socket: ") + std::strerror(errno);
    return false;
  }
  // bind creates the file with 0777 less the umask, here 0660, so it never exists with wider
  // rights. The umask belongs to the whole process and is put back at once.
  const mode_t previous = umask(0117);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int bindErrno = errno;
  umask(previous);
  if (!bound || listen(fd, 16) != 0) {
    *error = "cannot listen at " + path + ": " + std::strerror(bound ? errno : bindErrno);
    close(fd);
    // After a failed bind the file at the path is not this server's to remove.
    if (bound) unlink(path.c_str());
    return false;
  }
  listenFd_ = fd;
  path_ = path;
  return true;
}

void NutSocketServer::Close() {
  for (Connection& c : connections_) close(c.fd);
  connections_.clear();
  // Only a successful Listen sets listenFd_, so after a failed one no file is removed.
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    unlink(path_.c_str());
  }
  path_.clear();
}

void NutSocketServer::AddPollDescriptors(std::vector<pollfd>& fds) const {
  if (listenFd_ >= 0 && !AcceptPaused()) fds.push_back({listenFd_, POLLIN, 0});
  for (const Connection& c : connections_) {
    // An idle socket is nearly always writable; asking for POLLOUT with nothing queued would make
    // every poll return at once.
    fds.push_back({c.fd, static_cast<short>(POLLIN | (c.output.empty() ? 0 : POLLOUT)), 0});
  }
}

int NutSocketServer::PollTimeoutMs() const {
  const auto now = std::chrono::steady_clock::now();
  if (listenFd_ < 0 || now >= acceptPausedUntil_) return -1;
  // The cast rounds down: with 0.4 ms left it gives 0 and the loop would spin, so 1 is added.
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(acceptPausedUntil_ - now).count()) + 1;
}

void NutSocketServer::Handle(const std::vector<pollfd>& fds, const CommandHandler& handler) {
  const auto revents = [&fds](int fd) {
    for (const pollfd& p : fds)
      if (p.fd == fd) return p.revents;
    return short{0};
  };
  if (listenFd_ >= 0 && !AcceptPaused() && (revents(listenFd_) & POLLIN) != 0) Accept();
  // Connections accepted just now have nothing to report yet (revents 0).
  for (Connection& c : connections_) {
    const short events = revents(c.fd);
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) Read(c, handler);
    if (!c.dead && (events & POLLOUT) != 0) Flush(c);
  }
  const auto dead = [](const Connection& c) { return c.dead; };
  // Closed only after Accept has run, so a new connection cannot get a descriptor number that
  // still has an entry in `fds`.
  for (Connection& c : connections_)
    if (c.dead) close(c.fd);
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(), dead), connections_.end());
}

void NutSocketServer::Broadcast(const std::string& text) {
  if (text.empty()) return;
  for (Connection& c : connections_) Send(c, text);
}

void NutSocketServer::Accept() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return;  // EAGAIN: none left
      // The peer stays in the backlog; it is taken once descriptors are free again.
      acceptPausedUntil_ = std::chrono::steady_clock::now() + kAcceptPause;
      if (!acceptFailing_ && logger_)
        logger_(std::string("cannot accept a connection: ") + std::strerror(error) + "; trying again every " +
                std::to_string(kAcceptPause.count()) + " ms");
      acceptFailing_ = true;
      return;
    }
    if (acceptFailing_ && logger_) logger_("accepting connections again");
    acceptFailing_ = false;
    connections_.push_back(Connection{fd, {}, {}, false});
  }
}

void NutSocketServer::Read(Connection& c, const CommandHandler& handler) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      c.dead = true;
      return;
    }
    // Drained, or interrupted by a signal; poll reports any remaining data again.
    if (n < 0) break;
    c.input.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = c.input.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::vector<std::string> words = SplitNutWords(std::string_view(c.input).substr(start, end - start));
      if (!words.empty()) Send(c, handler(words));
      if (c.dead) return;
    }
    // Keeps the unfinished line: of "DUMPALL\nPI" the first 8 bytes go and "PI" waits for the next
    // recv.
    c.input.erase(0, start);
    if (c.input.size() > kMaxLineBytes) {
      c.dead = true;  // no command is this long
      return;
    }
  }
}

void NutSocketServer::Send(Connection& c, const std::string& text) {
  if (c.dead || text.empty()) return;
  c.output += text;
  Flush(c);
  // Checked after Flush, so only what the kernel did not take counts.
  if (c.output.size() > kMaxPendingBytes) c.dead = true;  // the peer has stopped reading
}

void NutSocketServer::Flush(Connection& c) {
  while (!c.output.empty()) {
    // Without MSG_NOSIGNAL a peer that has hung up would raise SIGPIPE, which by default ends the
    // process.
    const ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
      return;
    }
    // A send may be partial: of 10 bytes with 4 taken, 6 stay for the next round.
    c.output.erase(0, static_cast<size_t>(n));
  }
}

}  // namespace kestrava
