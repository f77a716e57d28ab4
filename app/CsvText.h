#pragma once
// The pieces of the CSV files the program writes (the trend file, the log's CSV): fields
// and local times. Pure functions, thread-safe.

#include <cstdint>
#include <string>

namespace kestrava {

// A field as CSV carries it: quoted, with its quotes doubled, when it holds a comma, a
// double quote or a line end; as it is otherwise.
std::string CsvField(const std::string& text);

// `timeMs` (ms since the Unix epoch) as local ISO 8601 with milliseconds and the offset in
// force at that moment, e.g. "2026-12-18T21:40:05.123+01:00"; empty when the C library
// cannot convert it.
std::string IsoLocalTime(int64_t timeMs);

}  // namespace kestrava
