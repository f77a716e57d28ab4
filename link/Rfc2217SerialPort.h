#pragma once
// A serial line on a serial device server reached over telnet with the Com Port Control
// option (rfc2217://HOST:PORT): opening negotiates binary transfer and the option and
// sets the line to the settings' baud rate, 8 data bits, no parity, one stop bit and
// their flow control; from then on line bytes 0xFF travel doubled, and what the server
// says in telnet is answered or passed over. Engine worker thread only once opened.

#include <memory>
#include <string>
#include <vector>

#include "link/TcpSerialPort.h"
#include "link/TelnetComPort.h"

namespace kestrava {

class Rfc2217SerialPort : public TcpSerialPort {
 public:
  // Connects and negotiates within `timeouts`. Null with `error` set on failure: the
  // connection's reason, a refused option, a line setting the server would not take, or
  // "timed out" when the server has not agreed and confirmed every setting in time.
  static std::unique_ptr<Rfc2217SerialPort> Open(const NetworkPortName& name, const ConnectionSettings& settings,
                                                 const NetworkPortTimeouts& timeouts, std::string* error);

 protected:
  void Decode(const uint8_t* bytes, size_t length, std::vector<uint8_t>* line) override;
  size_t Repeats(uint8_t byte) const override;

 private:
  Rfc2217SerialPort(int fd, std::string endpoint, int baud) : TcpSerialPort(fd, std::move(endpoint), baud) {}
  // The negotiation of Open; empty on success, else the reason.
  std::string Negotiate(const ConnectionSettings& settings, int timeoutMs);

  TelnetComPort telnet_;
};

}  // namespace kestrava
