#pragma once
// A serial line opened through termios: exclusive, raw 8N1, the baud rate of the
// settings, RTS/CTS flow control on request, DTR and RTS held on. Pseudo-terminals
// work too (they ignore the baud rate and have no modem lines). Engine worker thread
// only once opened.

#include <memory>
#include <string>

#include "link/ConnectionSettings.h"
#include "link/SerialPort.h"

namespace kestrava {

class PosixSerialPort : public SerialPort {
 public:
  // Opens and configures the port named in `settings`. Returns null and fills `error`
  // (if given) with the reason, including the operating system's, on failure.
  static std::unique_ptr<PosixSerialPort> Open(const ConnectionSettings& settings, std::string* error);

  // The device path for a port name: "COMn" (n from 1) becomes /dev/ttyS(n-1), any
  // other name is used as typed.
  static std::string DevicePath(const std::string& portName);

  ~PosixSerialPort() override;

  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override;
  SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) override;
  bool Purge() override;
  bool Flush() override;
  std::string LastError() const override { return lastError_; }

 private:
  explicit PosixSerialPort(int fd) : fd_(fd) {}
  SerialIoResult Transfer(uint8_t* readInto, const uint8_t* writeFrom, size_t length, int timeoutMs, int wakeFd);
  SerialIoResult Fail(const char* what, size_t count);

  int fd_;
  std::string lastError_;
};

}  // namespace kestrava
