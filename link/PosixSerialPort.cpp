#include "link/PosixSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/PortAccessHint.h"

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

bool BaudConstant(int baud, speed_t* speed) {
  switch (baud) {
    case 1200: *speed = B1200; return true;
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    default: return false;
  }
}

// Modem line ioctls are refused by pseudo-terminals and some adapters; that is no fault.
bool ModemLinesUnsupported(int error) { return error == ENOTTY || error == EINVAL; }

// The exclusive mark stays on the line after our descriptor closes while anyone else
// (a simulator, another program) still holds it; give it up first.
void CloseLine(int fd) {
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

// The bytes still due that a read watches the line for; for more it first sleeps.
constexpr size_t kWatchedBytes = 2;

int RemainingMs(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// What failed when poll answers `events` for the line instead of it being ready for
// `ready` (errno set to match), or null: a closed descriptor, or a hang-up or error.
const char* PollFailure(short events, short ready) {
  if ((events & POLLNVAL) != 0) {
    errno = EBADF;
    return "serial port";
  }
  if ((events & (POLLHUP | POLLERR)) != 0 && (events & ready) == 0) {
    errno = EIO;
    return "serial line hung up";
  }
  return nullptr;
}

}  // namespace

std::string PosixSerialPort::DevicePath(const std::string& portName) {
  if (portName.size() > 3 && std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(portName[2])) == 'M' && portName.size() <= 6) {
    int number = 0;
    for (size_t i = 3; i < portName.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(portName[i]))) return portName;
      number = number * 10 + (portName[i] - '0');
    }
    if (number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
  }
  return portName;
}

std::unique_ptr<PosixSerialPort> PosixSerialPort::Open(const ConnectionSettings& settings, std::string* error) {
  std::string reason;
  auto fail = [&](int fd) -> std::unique_ptr<PosixSerialPort> {
    if (fd >= 0) CloseLine(fd);
    if (error != nullptr) *error = reason;
    return nullptr;
  };

  speed_t speed = B0;
  if (!BaudConstant(settings.baudRate, &speed)) {
    reason = "unsupported baud rate " + std::to_string(settings.baudRate) + " (1200, 2400, 4800, 9600 or 19200)";
    return fail(-1);
  }
  if (settings.portName.empty()) {
    reason = "no port name given";
    return fail(-1);
  }
  const std::string path = DevicePath(settings.portName);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const bool refused = errno == EACCES;
    reason = Reason("cannot open " + path);
    // Lack of rights gets a second line saying what the user can do about it.
    const std::string hint = refused ? PortAccessHint(path) : std::string();
    if (!hint.empty()) reason += "\n" + hint;
    return fail(-1);
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    reason = Reason(path + " is not a serial port");
    return fail(fd);
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    reason = Reason("cannot take " + path + " for exclusive use");
    return fail(fd);
  }
  // Binary transfer, 8 data bits, no parity, 1 stop bit, no software flow control,
  // modem status ignored; reads never block (Read waits with poll, the minimum read count
  // set to the bytes it wants, and no inter-byte timer).
  ::cfmakeraw(&tio);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  if (settings.rtsCts) tio.c_cflag |= CRTSCTS;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tio.c_cc[VSTART] = 0x11;
  tio.c_cc[VSTOP] = 0x13;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    reason = Reason("cannot configure " + path);
    return fail(fd);
  }
  // DTR and RTS held on; with RTS/CTS the driver takes over RTS as the handshake.
  const int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIS, &lines) != 0 && !ModemLinesUnsupported(errno)) {
    reason = Reason("cannot raise DTR and RTS on " + path);
    return fail(fd);
  }
  if (::tcflush(fd, TCIOFLUSH) != 0) {
    reason = Reason("cannot clear " + path);
    return fail(fd);
  }
  return std::unique_ptr<PosixSerialPort>(new PosixSerialPort(fd, tio, settings.baudRate));
}

PosixSerialPort::~PosixSerialPort() { CloseLine(fd_); }

SerialIoResult PosixSerialPort::Fail(const char* what, size_t count) {
  lastError_ = Reason(what);
  return {SerialIoResult::Outcome::Failed, count};
}

bool PosixSerialPort::SetReadMinimum(size_t count) {
  const cc_t minimum = static_cast<cc_t>(count < 1 ? 1 : count > 255 ? 255 : count);
  if (settings_.c_cc[VMIN] == minimum) return true;
  termios next = settings_;
  next.c_cc[VMIN] = minimum;
  if (::tcsetattr(fd_, TCSANOW, &next) != 0) return false;
  settings_ = next;
  return true;
}

SerialIoResult PosixSerialPort::Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  size_t count = 0;
  bool watched = false;  // the line said readable: a read of nothing then means the far end is gone
  size_t carried = 0;    // after a sleep: the bytes the line carries in its time, had it kept going
  for (;;) {
    const ssize_t moved = ::read(fd_, data + count, length - count);
    if (moved > 0) {
      count += static_cast<size_t>(moved);
    } else if (moved == 0 && watched) {
      errno = EIO;
      return Fail("serial line hung up", count);
    } else if (moved < 0 && errno != EAGAIN && errno != EINTR) {
      return Fail("serial read", count);
    }
    if (count == length) return {SerialIoResult::Outcome::Done, count};
    const int waitMs = RemainingMs(end);
    if (waitMs == 0) return {SerialIoResult::Outcome::Done, count};
    if (count < carried) return {SerialIoResult::Outcome::Silent, count};

    // Sleeping, only the wake fd is watched, for as long as all but the last bytes due
    // take at least (rounded down): the line is watched again before the last one is due.
    // Whatever the line carried in that time is in by then; when less came, it fell
    // silent, and the read ends early instead of watching it until the time-out.
    const size_t due = length - count;
    const size_t sleptBytes = due <= kWatchedBytes ? 0 : due - kWatchedBytes;
    const int lineMs = static_cast<int>(sleptBytes * kBitsPerLineByte * 1000 / static_cast<size_t>(baud_));
    const bool watch = lineMs == 0;
    if (watch && !SetReadMinimum(due)) return Fail("configuring the serial port", count);
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd_, POLLIN, 0}};
    pollfd* watching = wakeFd >= 0 ? fds : fds + 1;
    const nfds_t watchCount = (wakeFd >= 0 ? 1 : 0) + (watch ? 1 : 0);
    const int ready = ::poll(watching, watchCount, watch ? waitMs : std::min(lineMs, waitMs));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail("waiting on the serial port", count);
    }
    if (ready == 0 && !watch) carried = count + static_cast<size_t>(lineMs) * static_cast<size_t>(baud_) / (kBitsPerLineByte * 1000);
    if (wakeFd >= 0 && (fds[0].revents & POLLIN) != 0) return {SerialIoResult::Outcome::Woken, count};
    const short events = watch ? fds[1].revents : 0;
    if (const char* failure = PollFailure(events, POLLIN)) return Fail(failure, count);
    watched = (events & POLLIN) != 0;
  }
}

SerialIoResult PosixSerialPort::Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  size_t count = 0;
  for (;;) {
    while (count < length) {
      const ssize_t moved = ::write(fd_, data + count, length - count);
      if (moved > 0) {
        count += static_cast<size_t>(moved);
        outputPending_ = true;
        continue;
      }
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0 && errno != EAGAIN) return Fail("serial write", count);
      break;  // the line takes no more just now
    }
    if (count == length) return {SerialIoResult::Outcome::Done, count};
    const int waitMs = RemainingMs(end);
    if (waitMs == 0) return {SerialIoResult::Outcome::Done, count};

    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail("waiting on the serial port", count);
    }
    if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) return {SerialIoResult::Outcome::Woken, count};
    if (const char* failure = PollFailure(fds[0].revents, POLLOUT)) return Fail(failure, count);
  }
}

bool PosixSerialPort::Purge() {
  int waiting = 0;
  if (!outputPending_ && ::ioctl(fd_, TIOCINQ, &waiting) == 0 && waiting == 0) return true;
  if (::tcflush(fd_, TCIOFLUSH) == 0) {
    outputPending_ = false;
    return true;
  }
  lastError_ = Reason("clearing the serial port");
  return false;
}

bool PosixSerialPort::Flush() {
  if (!outputPending_) return true;
  for (;;) {
    if (::tcdrain(fd_) == 0) {
      outputPending_ = false;
      return true;
    }
    if (errno != EINTR) break;
  }
  lastError_ = Reason("flushing the serial port");
  return false;
}

}  // namespace kestrava
