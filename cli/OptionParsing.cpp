/*
 * Checks the text of command-line option values and changes the caller's value only when the whole
 * text passes.
 */
#include "cli/OptionParsing.h"

#include <cerrno>
#include <cstdlib>

#include "link/NetworkPortName.h"

namespace kestrava {

const char kBaudError[] = "--baud must be 1200, 2400, 4800, 9600 or 19200";

namespace {
constexpr char kPortError[] = "--port needs a port name";
}  // namespace

bool ParseInt(const char* text, long low, long high, int* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success, so a leftover error
  // would reject good text.
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  // Without digits strtol leaves end at the start of the text, so the one test of *end rejects
  // both "-" and "12x".
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool ParseBaud(const char* text, int* baud) {
  int parsed = 0;
  if (!ParseInt(text, 1200, 19200, &parsed)) return false;
  if (parsed != 1200 && parsed != 2400 && parsed != 4800 && parsed != 9600 && parsed != 19200) return false;
  *baud = parsed;
  return true;
}

bool ParsePort(const char* text, std::string* port, std::string* error) {
  if (text == nullptr || *text == '\0') return *error = kPortError, false;
  // A network port name that is not well formed is a bad argument, not a port that
  // cannot be reached.
  NetworkPortName name;
  // A plain port name skips the parser and is taken as it stands.
  if (IsNetworkPortName(text) && !ParseNetworkPortName(text, &name, error)) return false;
  *port = text;
  return true;
}

}  // namespace kestrava
