#pragma once
// A firmware update file for trying the update procedure against the simulator: version
// 2.04 for the modules' loader, two segments of made-up program.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrava::sim {

// The file's bytes; the program follows `seed`.
std::vector<uint8_t> DemoUpdateFile(uint64_t seed);

// Writes DemoUpdateFile(seed) to `path` (replacing a file there). An empty text on
// success, else what went wrong.
std::string WriteDemoUpdateFile(const std::string& path, uint64_t seed);

}  // namespace kestrava::sim
