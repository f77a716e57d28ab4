#pragma once
// The transport under the link engine: one opened serial line. The engine's worker
// thread alone uses it. Implementations: PosixSerialPort (termios), TcpSerialPort and
// Rfc2217SerialPort (a line on a serial device server; OpenSerialPort chooses by the
// name) and small fakes in the tests. Not thread-safe.
//
// Read and Write wait at most `timeoutMs` and also return as soon as `wakeFd` (the
// engine's wake eventfd, or -1 for none) becomes readable, so that a queued request, a
// cancel or a close interrupts a wait. Neither consumes the wake fd.
//
// A read may sleep through the line time of the bytes due instead of waking for each
// of them; when fewer came in that time than the line can carry, it may return Silent
// early, so that the caller can look at what came and ask again for the rest.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrava {

// What one byte takes on the line: start bit, 8 data bits, stop bit.
constexpr int kBitsPerLineByte = 10;

struct SerialIoResult {
  enum class Outcome {
    Done,    // all bytes moved, or the time ran out with `count` < length
    Silent,  // a read only: the line fell silent before all bytes due came; `count` came
    Woken,   // the wake fd fired first; `count` bytes moved so far
    Failed,  // the port failed; LastError() says why
  };
  Outcome outcome = Outcome::Done;
  size_t count = 0;
};

class SerialPort {
 public:
  SerialPort() = default;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  // Closes the line.
  virtual ~SerialPort() = default;

  // Reads up to `length` bytes into `data` (owned by the caller).
  virtual SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) = 0;
  // Writes `length` bytes from `data`.
  virtual SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) = 0;
  // Discards everything waiting in both directions. False on failure.
  virtual bool Purge() = 0;
  // Waits until everything written has left the port. False on failure.
  virtual bool Flush() = 0;
  // Why the last operation failed, with the operating system's reason.
  virtual std::string LastError() const = 0;
};

}  // namespace kestrava
