#pragma once
// Port names of serial lines on a serial device server reached over TCP:
//   tcp://HOST:PORT      the server's line as a raw byte stream (its line settings are its own)
//   rfc2217://HOST:PORT  telnet with the Com Port Control option, which carries the line settings
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]). Pure functions;
// thread-safe.

#include <cstdint>
#include <string>

namespace kestrava {

struct NetworkPortName {
  enum class Kind { RawTcp, Rfc2217 };
  Kind kind = Kind::RawTcp;
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
};

// True when `portName` begins with one of the two schemes (letter case aside), so that it
// names a network port and no tty, whether or not the rest is well formed.
bool IsNetworkPortName(const std::string& portName);

// Splits a network port name. False with `error` set when the address after the scheme is
// not HOST:PORT with a port from 1 to 65535.
bool ParseNetworkPortName(const std::string& portName, NetworkPortName* name, std::string* error);

// HOST:PORT as typed, with IPv6 addresses in brackets, for messages.
std::string EndpointText(const NetworkPortName& name);

}  // namespace kestrava
