#include "link/PosixSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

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

int RemainingMs(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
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
    reason = Reason("cannot open " + path);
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
  // modem status ignored; reads return what is there (the engine waits with poll).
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
  return std::unique_ptr<PosixSerialPort>(new PosixSerialPort(fd));
}

PosixSerialPort::~PosixSerialPort() { CloseLine(fd_); }

SerialIoResult PosixSerialPort::Fail(const char* what, size_t count) {
  lastError_ = Reason(what);
  return {SerialIoResult::Outcome::Failed, count};
}

SerialIoResult PosixSerialPort::Transfer(uint8_t* readInto, const uint8_t* writeFrom, size_t length, int timeoutMs,
                                         int wakeFd) {
  const bool reading = readInto != nullptr;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  size_t count = 0;
  bool signalledReadable = false;  // poll said so: a read of nothing then means the far end is gone
  for (;;) {
    while (count < length) {
      const ssize_t moved = reading ? ::read(fd_, readInto + count, length - count)
                                    : ::write(fd_, writeFrom + count, length - count);
      if (moved > 0) {
        count += static_cast<size_t>(moved);
        signalledReadable = false;
        continue;
      }
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0 && errno != EAGAIN) return Fail(reading ? "serial read" : "serial write", count);
      if (moved == 0 && reading && signalledReadable) {
        errno = EIO;
        return Fail("serial line hung up", count);
      }
      break;  // nothing more just now
    }
    if (count == length) return {SerialIoResult::Outcome::Done, count};
    const int waitMs = RemainingMs(end);
    if (waitMs == 0) return {SerialIoResult::Outcome::Done, count};

    pollfd fds[2] = {{fd_, static_cast<short>(reading ? POLLIN : POLLOUT), 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail("waiting on the serial port", count);
    }
    if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) return {SerialIoResult::Outcome::Woken, count};
    const short events = fds[0].revents;
    if ((events & POLLNVAL) != 0) {
      errno = EBADF;
      return Fail("serial port", count);
    }
    if ((events & (POLLHUP | POLLERR)) != 0 && (events & (POLLIN | POLLOUT)) == 0) {
      errno = EIO;
      return Fail("serial line hung up", count);
    }
    signalledReadable = reading && (events & POLLIN) != 0;
  }
}

SerialIoResult PosixSerialPort::Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) {
  return Transfer(data, nullptr, length, timeoutMs, wakeFd);
}

SerialIoResult PosixSerialPort::Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) {
  return Transfer(nullptr, data, length, timeoutMs, wakeFd);
}

bool PosixSerialPort::Purge() {
  if (::tcflush(fd_, TCIOFLUSH) == 0) return true;
  lastError_ = Reason("clearing the serial port");
  return false;
}

bool PosixSerialPort::Flush() {
  for (;;) {
    if (::tcdrain(fd_) == 0) return true;
    if (errno != EINTR) break;
  }
  lastError_ = Reason("flushing the serial port");
  return false;
}

}  // namespace kestrava
