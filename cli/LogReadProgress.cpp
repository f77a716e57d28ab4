/*
 * Judges from the window's readers and the poll cycle whether the first read of a log window is
 * over. JudgeLogRead sorts each unit's reader into read, incomplete or pending, and asks
 * DecidedAbsent about units not seen yet. Nothing is kept between calls, so it can be called again
 * and again while the state moves on.
 */
#include "cli/LogReadProgress.h"

#include "app/ModuleNames.h"
#include "eventlog/CEventLogWindow.h"
#include "monitor/CMainDialog.h"
#include "monitor/ModuleState.h"

namespace kestrava {

namespace {

// The link byte of a unit the system's status reports absent (or out of the system).
constexpr uint8_t kLinkAbsent = 2;

// Presence is tested first and overrides the rest, so a unit that is there but whose reader has
// not started keeps the verdict pending however many cycles have passed.
bool DecidedAbsent(int unit, const CMainDialog& main, uint32_t cyclesSinceOpened) {
  const PollCycle& cycle = main.Cycle();
  if (cycle.IsPresent(unit)) return false;
  if (cycle.State(unit) == ModuleState::Lost) return true;
  const std::optional<SystemStatus>& system = main.LastCycle().system;
  // The link array starts at unit 1, so unit 21 is read from link[20]; the range test keeps units
  // 0 and 22 from indexing outside those entries.
  if (unit >= kFirstInverter && unit <= kBypassModule && system && system->link[unit - 1] == kLinkAbsent) return true;
  return cyclesSinceOpened >= kCyclesToDecide;
}

}  // namespace

LogReadVerdict JudgeLogRead(const CEventLogWindow& window, const CMainDialog& main, uint32_t cyclesSinceOpened) {
  LogReadVerdict verdict;
  const bool stopped = window.State() == LogWindowState::Stopped;
  if (!stopped && window.State() != LogWindowState::Waiting) return verdict;
  bool pending = false;
  bool anyRead = false;
  for (int unit = kModuleOffBus; unit <= kThreePhaseModule; ++unit) {
    const ModuleLogReader* reader = window.Reader(unit);
    if (reader == nullptr) continue;
    switch (reader->state) {
      case LogReaderState::NotSeen:
        // Once the window has stopped, an unseen unit no longer holds up the verdict and is left
        // out of the incomplete list.
        if (!stopped && !DecidedAbsent(unit, main, cyclesSinceOpened)) pending = true;
        break;
      case LogReaderState::UpToDate:
        anyRead = true;
        if (reader->cutShort) verdict.incomplete.push_back(unit);
        break;
      case LogReaderState::GivenUp: verdict.incomplete.push_back(unit); break;
      case LogReaderState::HeaderFailed:
      case LogReaderState::ReadFailed:
        // Repeated with the unit's next status report, unless the cycle has lost it.
        if (stopped || main.Cycle().State(unit) == ModuleState::Lost) {
          verdict.incomplete.push_back(unit);
        } else {
          pending = true;
        }
        break;
      case LogReaderState::NeedHeader:
      case LogReaderState::Reading:
      case LogReaderState::ReadingStale:
        if (stopped) {
          verdict.incomplete.push_back(unit);
        } else {
          pending = true;
        }
        break;
    }
  }
  // One pending unit outweighs the rest: with unit 5 given up and unit 7 still reading, the
  // outcome stays Pending and the list is emptied. When unit 7 is up to date, the next call gives
  // Incomplete with unit 5.
  if (pending) {
    verdict.incomplete.clear();
  } else if (!verdict.incomplete.empty()) {
    verdict.outcome = LogReadOutcome::Incomplete;
  } else {
    verdict.outcome = anyRead ? LogReadOutcome::Complete : LogReadOutcome::NothingRead;
  }
  return verdict;
}

}  // namespace kestrava
