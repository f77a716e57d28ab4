#pragma once
// Opening the TCP connection to a serial device server. Thread-safe (blocking calls only).

#include <string>

#include "link/NetworkPortName.h"

namespace kestrava {

// Resolves the host of `name` and connects to each of its addresses in turn until one
// answers, all within `timeoutMs`. Returns the connected socket (non-blocking, close on
// exec, no delay for small writes), owned by the caller, or -1 with `reason` set to one
// of "host not found", "connection refused", "timed out" and the system's reason.
int ConnectTcp(const NetworkPortName& name, int timeoutMs, std::string* reason);

}  // namespace kestrava
