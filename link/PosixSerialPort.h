#pragma once
// A serial line opened through termios: exclusive, raw 8N1, the baud rate of the
// settings, RTS/CTS flow control on request, DTR and RTS held on. Pseudo-terminals
// work too (they ignore the baud rate and have no modem lines). Engine worker thread
// only once opened.

#include <termios.h>

#include <memory>
#include <string>

#include "link/ConnectionSettings.h"
#include "link/SerialPort.h"

namespace kestrava {

class PosixSerialPort : public SerialPort {
 public:
  // Opens and configures the port named in `settings`. Returns null and fills `error`
  // (if given) with the reason, including the operating system's, on failure; a port
  // refused for lack of rights adds a second line naming the group that owns it.
  static std::unique_ptr<PosixSerialPort> Open(const ConnectionSettings& settings, std::string* error);

  // The device path for a port name: "COMn" (n from 1) becomes /dev/ttyS(n-1), any
  // other name is used as typed.
  static std::string DevicePath(const std::string& portName);

  ~PosixSerialPort() override;

  // Waits until `length` bytes have come, the time is up (then takes what came) or the
  // wake fd fires. Bytes still due need their time on the line at the baud rate: the
  // wait sleeps through that time without watching the line, and watches it for the last
  // byte or two, so a frame's body costs a wake-up or two, not one per byte.
  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override;
  SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) override;
  // Discards both directions; with nothing waiting (the usual case) it only asks the
  // line and flushes nothing.
  bool Purge() override;
  bool Flush() override;
  std::string LastError() const override { return lastError_; }

 private:
  PosixSerialPort(int fd, const termios& settings, int baud) : fd_(fd), settings_(settings), baud_(baud) {}
  SerialIoResult Fail(const char* what, size_t count);
  // Makes the line report readable once `count` bytes wait (1 .. 255); changes the line's
  // settings only when the count differs from the last one.
  bool SetReadMinimum(size_t count);

  int fd_;
  termios settings_;        // as applied to the line, with the current minimum read count
  int baud_;
  bool outputPending_ = false;  // written since the last drain or flush
  std::string lastError_;
};

}  // namespace kestrava
