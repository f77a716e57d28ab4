#pragma once
// When kestrava-cli log may print: whether the first read of a log window is over, and
// how it ended. A unit counts as absent only once the poll cycle has had its chance to
// find it: the cycle probed it without an answer, or (units 1 .. 21) the system's last
// full-cycle status reported it absent. The module off the control bus is probed only
// from the fifth cycle after a connection, and in a three-phase installation the
// modules of the chosen phase are reported only once the phase is chosen and the
// system answers, so a fixed number of cycles would not do. A unit that is never
// decided either way counts as absent after kCyclesToDecide cycles. Pure function of
// the window's and the main window's state; UI thread only.

#include <cstdint>
#include <vector>

namespace kestrava {

class CEventLogWindow;
class CMainDialog;

enum class LogReadOutcome {
  Pending,      // a unit is still being read, or not yet decided
  Complete,     // every unit there has been read to its log's end
  NothingRead,  // no unit of the window is there
  Incomplete,   // some log was given up or cut short; `incomplete` names the units
};

struct LogReadVerdict {
  LogReadOutcome outcome = LogReadOutcome::Pending;
  std::vector<int> incomplete;  // units whose log was not read whole, in rising order
};

// More than the cycles the probe pointer needs to visit every unit once.
constexpr uint32_t kCyclesToDecide = 30;

// `cyclesSinceOpened`: full poll cycles completed since the window was opened.
LogReadVerdict JudgeLogRead(const CEventLogWindow& window, const CMainDialog& main, uint32_t cyclesSinceOpened);

}  // namespace kestrava
