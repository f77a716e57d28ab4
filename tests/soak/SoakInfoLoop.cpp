/*
 * Carries each information read across several Step calls: one call starts it, and a later one
 * judges it once the module control window is idle again. While that window is busy, a step only
 * checks how long it has been so. A confirmed outcome is not enough by itself: the information
 * window's counter, noted just before the read, must have moved and its text must not be empty.
 */
#include "SoakInfoLoop.h"

#include "app/ModuleNames.h"
#include "startup/SupervisorCore.h"

namespace kestrava::soak {

namespace {

using Outcome = CModuleControlDialog::Outcome;

const char* StepName(CommandStep step) {
  switch (step) {
    case CommandStep::Idle: return "Idle";
    case CommandStep::ConnectOutput: return "ConnectOutput";
    case CommandStep::DisconnectOutput: return "DisconnectOutput";
    case CommandStep::Identify: return "Identify";
    case CommandStep::ReadIdentity: return "ReadIdentity";
    case CommandStep::ReadFirmware: return "ReadFirmware";
    case CommandStep::ReadMaker: return "ReadMaker";
    case CommandStep::ReadSetting: return "ReadSetting";
    case CommandStep::ReadElectrical: return "ReadElectrical";
    case CommandStep::ReadExtensions: return "ReadExtensions";
    case CommandStep::ReadRunningHours: return "ReadRunningHours";
    case CommandStep::ReadUptime: return "ReadUptime";
  }
  return "?";
}

}  // namespace

std::string SoakInfoLoop::Step(SoakClock::time_point now) {
  CModuleControlDialog& control = context_.core.ModuleControl();
  if (control.Step() != CommandStep::Idle) {
    return BusyFailure(context_, started_, now, control.Title(), StepName(control.Step()));
  }
  if (running_) {
    running_ = false;
    if (control.LastOutcome() != Outcome::Confirmed) {
      ++reads_.failed;
    } else if (context_.core.ModuleInfo().TimesShown() == timesShownAtStart_ ||
               context_.core.ModuleInfo().CurrentText().empty()) {
      return control.Title() + ": the read ended confirmed, but the information window shows nothing new";
    } else {
      ++reads_.completed;
    }
  }
  // next_ starts at the clock's epoch, so the first read is due as soon as the link is up and the
  // connection phase is 2.
  if (now < next_ || !context_.core.Engine().IsLinkUp() || context_.core.MainDialog().ConnectionPhase() != 2)
    return std::string();
  next_ = now + period_;
  const int unit = NextUnit();
  if (unit < 0) return std::string();
  timesShownAtStart_ = context_.core.ModuleInfo().TimesShown();
  control.OpenFor(unit);
  control.OnInformation();
  // A window still idle after the press has started nothing, so no outcome is taken later and
  // neither count moves.
  running_ = control.Step() != CommandStep::Idle;
  started_ = now;
  return std::string();
}

// The unit after the last one read among the modules and the bypass present; -1 if
// none is.
int SoakInfoLoop::NextUnit() {
  const CMainDialog& main = context_.core.MainDialog();
  for (int i = 1; i <= kBypassModule; ++i) {
    // With 20 read last, i = 1 gives 21 and i = 2 wraps to 1; i = 21 comes back to 20 itself, so a
    // lone unit is read again.
    const int unit = (lastUnit_ + i - 1) % kBypassModule + 1;  // 1 .. 21
    if (main.IsModulePresent(unit)) return lastUnit_ = unit;
  }
  return -1;
}

}  // namespace kestrava::soak
