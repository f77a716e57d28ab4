#pragma once
// Parsing of the option values the subcommands share. Pure functions.

#include <string>

namespace kestrava {

// True when `text` is a whole decimal number from `low` to `high`; then `*value` holds it.
// Null, empty, signs without digits, trailing text and overflow all fail.
bool ParseInt(const char* text, long low, long high, int* value);

// True when `text` is one of the line speeds the link supports (1200 .. 19200).
bool ParseBaud(const char* text, int* baud);

// True when `text` names a port (not null, not empty, and a network port name of the
// form tcp://HOST:PORT or rfc2217://HOST:PORT); then `*port` holds it. Else false with
// `*error` saying why.
bool ParsePort(const char* text, std::string* port, std::string* error);

// The message for a --baud value the parser refused.
extern const char kBaudError[];

}  // namespace kestrava
