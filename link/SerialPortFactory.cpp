/*
 * Picks the transport by the port name: names that are not network names go to the termios port,
 * parsed ones to telnet or raw TCP, and one that does not parse gives null with the parser's
 * reason.
 */
#include "link/SerialPortFactory.h"

#include "link/NetworkPortName.h"
#include "link/PosixSerialPort.h"
#include "link/Rfc2217SerialPort.h"

namespace kestrava {

std::unique_ptr<SerialPort> OpenSerialPort(const ConnectionSettings& settings, std::string* error,
                                           const NetworkPortTimeouts& timeouts) {
  if (!IsNetworkPortName(settings.portName)) return PosixSerialPort::Open(settings, error);
  NetworkPortName name;
  std::string reason;
  if (!ParseNetworkPortName(settings.portName, &name, &reason)) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  if (name.kind == NetworkPortName::Kind::Rfc2217) return Rfc2217SerialPort::Open(name, settings, timeouts, error);
  return TcpSerialPort::Open(name, settings, timeouts, error);
}

}  // namespace kestrava
