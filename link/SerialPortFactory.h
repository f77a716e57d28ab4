#pragma once
// The one place where a port name becomes a serial port: tcp://HOST:PORT and
// rfc2217://HOST:PORT open a line on a serial device server, any other name a tty.
// Thread-safe (the ports it returns are not).

#include <memory>
#include <string>

#include "link/ConnectionSettings.h"
#include "link/SerialPort.h"
#include "link/TcpSerialPort.h"

namespace kestrava {

// Opens the port named in `settings`. Null with `error` (if given) set to the port's
// reason on failure.
std::unique_ptr<SerialPort> OpenSerialPort(const ConnectionSettings& settings, std::string* error,
                                           const NetworkPortTimeouts& timeouts = {});

}  // namespace kestrava
