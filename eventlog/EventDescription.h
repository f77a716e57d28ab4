#pragma once
// The text of one logged event: the event code's text and, in parentheses, what its
// detail bytes say. Parameter events ask the parameter windows for the parameter's name
// and the value's text with its unit. UI thread only (the describers are windows).

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrava {

class ParameterDescriber;

// The parameter windows the log asks; non-owning, each may be null, and then the
// catalogue's name string and the decimal value stand in.
struct ParameterDescribers {
  const ParameterDescriber* inverter = nullptr;
  const ParameterDescriber* bypass = nullptr;
  const ParameterDescriber* system = nullptr;
};

// The text of the `n` bytes of event data at `data` (code, then details); "-" when n
// is 0.
std::string DescribeEvent(const uint8_t* data, size_t n, const ParameterDescribers& describers);

}  // namespace kestrava
