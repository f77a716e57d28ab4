#pragma once
// Parsing of the option values the subcommands share. Pure functions.

namespace kestrava {

// True when `text` is a whole decimal number from `low` to `high`; then `*value` holds it.
// Null, empty, signs without digits, trailing text and overflow all fail.
bool ParseInt(const char* text, long low, long high, int* value);

// True when `text` is one of the line speeds the link supports (1200 .. 19200).
bool ParseBaud(const char* text, int* baud);

// The message for a --baud value ParseBaud refused.
extern const char kBaudError[];

}  // namespace kestrava
