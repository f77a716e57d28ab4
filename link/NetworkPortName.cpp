/*
 * Recognises a network port name by its scheme, splits the rest into host and port, and fills the
 * caller's structure only once every check has passed, so a refused name leaves it unchanged.
 */
#include "link/NetworkPortName.h"

#include <strings.h>

#include <cctype>

namespace kestrava {

namespace {

constexpr const char kTcpScheme[] = "tcp://";
constexpr const char kRfc2217Scheme[] = "rfc2217://";

bool HasScheme(const std::string& text, const char* scheme, size_t length) {
  return text.size() >= length && ::strncasecmp(text.c_str(), scheme, length) == 0;
}

// Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
// check. Leading zeros pass: 00080 gives 80.
bool ParsePort(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool IsNetworkPortName(const std::string& portName) {
  return HasScheme(portName, kTcpScheme, sizeof kTcpScheme - 1) ||
         HasScheme(portName, kRfc2217Scheme, sizeof kRfc2217Scheme - 1);
}

bool ParseNetworkPortName(const std::string& portName, NetworkPortName* name, std::string* error) {
  const bool raw = HasScheme(portName, kTcpScheme, sizeof kTcpScheme - 1);
  const size_t schemeLength = raw ? sizeof kTcpScheme - 1 : sizeof kRfc2217Scheme - 1;
  const std::string scheme = raw ? "tcp://" : "rfc2217://";
  auto fail = [&] {
    if (error != nullptr) {
      *error = "the port name " + portName + " is not " + scheme + "HOST:PORT (PORT 1 .. 65535; an IPv6 address in brackets: " +
               scheme + "[::1]:PORT)";
    }
    return false;
  };
  // Must come before substr, which throws when the start lies past the end, as with COM1 (length
  // 4, start 10).
  if (!IsNetworkPortName(portName)) return fail();
  const std::string address = portName.substr(schemeLength);
  std::string host;
  std::string port;
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') return fail();
    // For [::1]:4001 the bracket closes at 4, so the host is the 3 characters from 1 and the port
    // starts at 6.
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const size_t colon = address.find(':');
    // A second colon is refused, as an unbracketed IPv6 address could not be told from its port.
    if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) return fail();
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  NetworkPortName parsed;
  parsed.kind = raw ? NetworkPortName::Kind::RawTcp : NetworkPortName::Kind::Rfc2217;
  parsed.host = host;
  if (host.empty() || host.find_first_of("/[] \t") != std::string::npos || !ParsePort(port, &parsed.port)) return fail();
  *name = parsed;
  return true;
}

std::string EndpointText(const NetworkPortName& name) {
  // The parser lets a colon into the host only from a bracketed address, so the brackets go back
  // on here.
  const bool ipv6 = name.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + name.host + "]" : name.host) + ":" + std::to_string(name.port);
}

}  // namespace kestrava
