#pragma once
// What every loop of the soak works with: the composed core, the driver's prompt and
// the longest time a window may stay busy with one transaction. UI thread only.

#include <chrono>
#include <string>

namespace kestrava {
class SupervisorCore;
}

namespace kestrava::soak {

class SoakPrompt;

using SoakClock = std::chrono::steady_clock;

struct SoakContext {
  SupervisorCore& core;
  SoakPrompt& prompt;
  std::chrono::seconds busyLimit;
};

// "<what> stayed busy (<detail>) for N s" once `since` lies more than the busy limit
// back; empty otherwise.
inline std::string BusyFailure(const SoakContext& context, SoakClock::time_point since, SoakClock::time_point now,
                               const std::string& what, const std::string& detail) {
  if (now - since <= context.busyLimit) return std::string();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
  return what + " stayed busy (" + detail + ") for " + std::to_string(seconds) + " s";
}

}  // namespace kestrava::soak
