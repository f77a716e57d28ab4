/*
 * Carries line bytes over a TCP socket behind the SerialPort interface. Receive polls the socket
 * and passes each chunk through Decode into `incoming_`, from which Read copies; Write expands its
 * bytes by Repeats and sends them through SendWire. Protocol bytes due to the server wait in
 * `owed_` and leave ahead of line bytes, whichever of Read, Write, Purge or Flush comes next.
 * Write also moves `drained_` on by the line time of what it sent, and Flush sleeps until then.
 */
#include "link/TcpSerialPort.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "link/TcpConnection.h"

namespace kestrava {

namespace {

constexpr size_t kReceiveChunk = 4096;
// How long sending what is owed to the server may take where no other time applies.
constexpr std::chrono::milliseconds kOwedSendTime{1000};

int RemainingMs(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::unique_ptr<TcpSerialPort> TcpSerialPort::Open(const NetworkPortName& name, const ConnectionSettings& settings,
                                                   const NetworkPortTimeouts& timeouts, std::string* error) {
  std::string reason;
  if (settings.baudRate <= 0) {
    reason = "unsupported baud rate " + std::to_string(settings.baudRate);
  } else if (const int fd = ConnectTcp(name, timeouts.connectMs, &reason); fd >= 0) {
    return std::unique_ptr<TcpSerialPort>(new TcpSerialPort(fd, EndpointText(name), settings.baudRate));
  }
  if (error != nullptr) *error = reason;
  return nullptr;
}

TcpSerialPort::TcpSerialPort(int fd, std::string endpoint, int baud)
    : fd_(fd), endpoint_(std::move(endpoint)), baud_(baud) {}

TcpSerialPort::~TcpSerialPort() { ::close(fd_); }

void TcpSerialPort::Decode(const uint8_t* bytes, size_t length, std::vector<uint8_t>* line) {
  line->insert(line->end(), bytes, bytes + length);
}

size_t TcpSerialPort::Repeats(uint8_t) const { return 1; }

void TcpSerialPort::Owe(const std::vector<uint8_t>& bytes) { owed_.insert(owed_.end(), bytes.begin(), bytes.end()); }

SerialIoResult::Outcome TcpSerialPort::Lost(const std::string& why) {
  lastError_ = "connection to " + endpoint_ + " lost: " + why;
  return SerialIoResult::Outcome::Failed;
}

SerialIoResult::Outcome TcpSerialPort::SendWire(const std::vector<uint8_t>& wire, size_t* sent, Clock::time_point end,
                                                int wakeFd) {
  while (*sent < wire.size()) {
    // MSG_NOSIGNAL makes a broken connection an error return; otherwise SIGPIPE would by default
    // end the process.
    const ssize_t moved = ::send(fd_, wire.data() + *sent, wire.size() - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (moved > 0) {
      *sent += static_cast<size_t>(moved);
      continue;
    }
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && errno != EAGAIN) return Lost(errno == ETIMEDOUT ? "timed out" : std::strerror(errno));
    const int waitMs = RemainingMs(end);
    // Done covers running out of time as well, so callers must compare `*sent` with the size of
    // the wire data.
    if (waitMs == 0) return SerialIoResult::Outcome::Done;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, wakeFd >= 0 ? 2 : 1, waitMs) < 0 && errno != EINTR) return Lost(std::strerror(errno));
    if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) return SerialIoResult::Outcome::Woken;
  }
  return SerialIoResult::Outcome::Done;
}

bool TcpSerialPort::SendOwed(Clock::time_point end) {
  size_t sent = 0;
  const SerialIoResult::Outcome outcome = SendWire(owed_, &sent, end, -1);
  // What was sent is removed even after a failure, so that a later attempt goes on where the
  // stream stopped and repeats no part of a command.
  owed_.erase(owed_.begin(), owed_.begin() + static_cast<std::ptrdiff_t>(sent));
  if (outcome == SerialIoResult::Outcome::Failed) return false;
  if (owed_.empty()) return true;
  Lost("the server takes no data");
  return false;
}

SerialIoResult::Outcome TcpSerialPort::Receive(Clock::time_point end, int wakeFd, bool* received) {
  *received = false;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, RemainingMs(end));
  if (ready < 0) return errno == EINTR ? SerialIoResult::Outcome::Done : Lost(std::strerror(errno));
  // The wake fd wins over waiting data, which stays in the socket for the next call.
  if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) return SerialIoResult::Outcome::Woken;
  // Hang-up and error events also go on to recv, which then tells the reason.
  if (fds[0].revents == 0) return SerialIoResult::Outcome::Done;
  uint8_t chunk[kReceiveChunk];
  const ssize_t moved = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (moved == 0) return Lost("the server closed the connection");
  if (moved < 0) {
    if (errno == EAGAIN || errno == EINTR) return SerialIoResult::Outcome::Done;
    return Lost(errno == ETIMEDOUT ? "timed out" : std::strerror(errno));
  }
  *received = true;
  // Once all decoded bytes are read the buffer starts again at its front; without this it would
  // keep bytes already read and go on growing.
  if (taken_ == incoming_.size()) DropIncoming();
  // `received` counts bytes of the connection: a chunk holding nothing but telnet commands sets it
  // yet adds no line byte.
  Decode(chunk, static_cast<size_t>(moved), &incoming_);
  return SerialIoResult::Outcome::Done;
}

void TcpSerialPort::DropIncoming() {
  incoming_.clear();
  taken_ = 0;
}

SerialIoResult TcpSerialPort::Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  size_t count = 0;
  for (;;) {
    // Bytes left over from an earlier chunk are served first, without touching the socket.
    if (const size_t take = std::min(length - count, IncomingCount()); take > 0) {
      std::memcpy(data + count, incoming_.data() + taken_, take);
      taken_ += take;
      count += take;
    }
    if (count == length) return {SerialIoResult::Outcome::Done, count};
    // The last Receive may have queued answers. They go out before the next wait and have a time
    // of their own, since the caller's may be 0.
    if (!owed_.empty() && !SendOwed(Clock::now() + kOwedSendTime)) return {SerialIoResult::Outcome::Failed, count};
    bool received = false;
    const SerialIoResult::Outcome outcome = Receive(end, wakeFd, &received);
    if (outcome != SerialIoResult::Outcome::Done) return {outcome, count};
    // After bytes came, the loop runs once more even at the deadline, so that they are copied out.
    if (!received && RemainingMs(end) == 0) return {SerialIoResult::Outcome::Done, count};
  }
}

SerialIoResult TcpSerialPort::Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  std::vector<uint8_t> wire = std::move(owed_);
  // A moved-from vector has no guaranteed content; clearing makes it empty for the refill below.
  owed_.clear();
  const size_t owedCount = wire.size();
  for (size_t i = 0; i < length; ++i) wire.insert(wire.end(), Repeats(data[i]), data[i]);
  size_t sent = 0;
  const SerialIoResult::Outcome outcome = SendWire(wire, &sent, end, wakeFd);
  // Not even the owed bytes all went: the rest is owed again, and no line byte counts as written.
  if (sent < owedCount) {
    owed_.assign(wire.begin() + static_cast<std::ptrdiff_t>(sent), wire.begin() + static_cast<std::ptrdiff_t>(owedCount));
    return {outcome, 0};
  }
  // The line bytes whose copies all went; a byte cut short owes the rest of its copies.
  size_t count = 0;
  // With 0x41 0xFF to write, nothing owed and 0xFF doubled, the wire holds 41 FF FF. If 2 bytes
  // went, 0xFF counts as written, `count` is 2 and one FF is owed; reporting it unwritten would
  // make a caller's retry send it again.
  for (size_t at = owedCount; count < length && at < sent; ++count) {
    const size_t copies = Repeats(data[count]);
    if (at + copies > sent) owed_.insert(owed_.end(), at + copies - sent, data[count]);
    at += copies;
  }
  const Clock::time_point now = Clock::now();
  // New bytes queue behind those still crossing the line. At 9600 baud 96 bytes take 100 ms; if
  // earlier ones need another 40 ms, the line is drained 140 ms from now. The division is safe
  // from zero because Open refuses baud rates below 1.
  drained_ = std::max(drained_, now) + std::chrono::microseconds(count * kBitsPerLineByte * 1000000 / static_cast<size_t>(baud_));
  return {outcome, count};
}

bool TcpSerialPort::Purge() {
  if (!owed_.empty() && !SendOwed(Clock::now() + kOwedSendTime)) return false;
  // A deadline of now makes each Receive a poll without waiting, repeated until nothing comes. The
  // bytes still pass through Decode, so a telnet command among them is not lost and its answer is
  // queued.
  for (bool received = true; received;) {
    if (Receive(Clock::now(), -1, &received) == SerialIoResult::Outcome::Failed) return false;
  }
  DropIncoming();
  return true;
}

bool TcpSerialPort::Flush() {
  if (!owed_.empty() && !SendOwed(Clock::now() + kOwedSendTime)) return false;
  // Returns at once when that time has passed or nothing was ever written.
  std::this_thread::sleep_until(drained_);
  return true;
}

}  // namespace kestrava
