#pragma once
// A serial line on a serial device server, reached as a raw TCP byte stream
// (tcp://HOST:PORT): every byte on the connection is a byte on the line, whose settings
// are the server's. Also the transport under Rfc2217SerialPort, which adds telnet to the
// stream through the two protected hooks. Engine worker thread only once opened.
//
// Timing matches a local line: Flush returns once the bytes written would have crossed
// the server's line at the settings' baud rate (10 bits a byte), as a drain of a tty does,
// so a reply's deadline starts at the same moment. The network's round trip is not added
// to it: it comes out of the time-out.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/ConnectionSettings.h"
#include "link/NetworkPortName.h"
#include "link/SerialPort.h"

namespace kestrava {

// How long opening a network port may take, in ms.
struct NetworkPortTimeouts {
  int connectMs = 3000;    // resolving the host and connecting
  int negotiateMs = 3000;  // telnet option negotiation and line settings (rfc2217:// only)
};

class TcpSerialPort : public SerialPort {
 public:
  // Connects to the server named in `name`. Null with `error` set ("cannot connect to
  // HOST:PORT: connection refused") on failure.
  static std::unique_ptr<TcpSerialPort> Open(const NetworkPortName& name, const ConnectionSettings& settings,
                                             const NetworkPortTimeouts& timeouts, std::string* error);
  // Closes the connection.
  ~TcpSerialPort() override;

  // A connection the server closes or resets fails the operation with "connection to
  // HOST:PORT lost: ...".
  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override;
  SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) override;
  // Discards what has arrived and is not yet read.
  bool Purge() override;
  bool Flush() override;
  std::string LastError() const override { return lastError_; }

 protected:
  using Clock = std::chrono::steady_clock;

  // Takes the connected socket `fd` (owned from here on) to the server at `endpoint`.
  TcpSerialPort(int fd, std::string endpoint, int baud);

  // Turns `length` bytes from the connection into line bytes, appended to `line`; what
  // the server must be answered goes to Owe. The raw stream copies them.
  virtual void Decode(const uint8_t* bytes, size_t length, std::vector<uint8_t>* line);
  // How many times a line byte is sent on the connection: once in the raw stream.
  virtual size_t Repeats(uint8_t byte) const;

  // Queues bytes owed to the server; they go out before any further line byte.
  void Owe(const std::vector<uint8_t>& bytes);
  // Sends the bytes owed, waiting for the connection until `end`. False on failure.
  bool SendOwed(Clock::time_point end);
  // Takes what the connection holds, waiting for it until `end` unless the wake fd (-1:
  // none) fires first; line bytes are decoded for Read. Sets `received` when any byte came.
  SerialIoResult::Outcome Receive(Clock::time_point end, int wakeFd, bool* received);
  // Drops the line bytes received and not read.
  void DropIncoming();

 private:
  size_t IncomingCount() const { return incoming_.size() - taken_; }
  SerialIoResult::Outcome Lost(const std::string& why);
  // Sends `wire` from `*sent` on until all of it is sent, `end` passes or the wake fd fires.
  SerialIoResult::Outcome SendWire(const std::vector<uint8_t>& wire, size_t* sent, Clock::time_point end, int wakeFd);

  int fd_;
  std::string endpoint_;
  int baud_;
  std::vector<uint8_t> incoming_;  // line bytes received; those from `taken_` on are not read yet
  size_t taken_ = 0;
  // Owed to the server before any further line byte: telnet answers, and the second copy
  // of an escaped byte whose first copy was the last one a cut-short write sent.
  std::vector<uint8_t> owed_;
  Clock::time_point drained_{};  // when the bytes written will have crossed the server's line
  std::string lastError_;
};

}  // namespace kestrava
