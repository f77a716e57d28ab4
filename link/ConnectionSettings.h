#pragma once
// The connection settings in force. All fields start zero or empty; the connection
// dialog fills them when it is confirmed, before the first open of the link.
// UI thread only.

#include <string>

namespace kestrava {

struct ConnectionSettings {
  int baudRate = 0;
  bool readLogAtStart = false;
  std::string portName;
  bool readParametersAtStart = false;
  int timeoutMs = 0;  // base time-out T of every transaction
  bool rtsCts = false;
  bool viaModem = false;
};

}  // namespace kestrava
