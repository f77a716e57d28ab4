/*
 * Works one parameter window through a cycle of read, set and confirming read, one transition at a
 * time as Step finds the window Ready again. The phase remembers which transaction was started,
 * and the window's state and message boxes tell how it ended. A set reported as done leaves
 * confirmationDue_ and setValue_ for the next successful read, which compares them with the value
 * shown. Only a consistent read leads to a set, so the next value is derived from values just
 * read.
 */
#include "SoakParameterLoop.h"

#include <algorithm>

#include "SoakPrompt.h"
#include "app/StringTable.h"
#include "params/CNumberBinding.h"
#include "params/CParameterBar.h"
#include "params/CSimpleParameter.h"
#include "startup/SupervisorCore.h"

namespace kestrava::soak {

namespace {

// The states in which the window has a transaction of its own under way.
bool Busy(BarState state) { return static_cast<int>(state) >= static_cast<int>(BarState::RereadAfterDefaults); }

bool LinkReady(SupervisorCore& core) { return core.Engine().IsLinkUp() && core.MainDialog().ConnectionPhase() == 2; }

}  // namespace

SoakParameterLoop::SoakParameterLoop(const SoakContext& context, CParameterBar& bar, int slot,
                                     std::chrono::seconds period)
    : context_(context), bar_(bar), slot_(slot), period_(period) {}

std::string SoakParameterLoop::Step(SoakClock::time_point now) {
  const BarState state = bar_.State();
  if (state != BarState::Ready) {
    // A state that is neither Ready nor busy stops the busy time but keeps phase_, so a
    // transaction under way is still judged when the window is Ready again.
    if (!Busy(state)) {
      busySince_ = {};
      return std::string();
    }
    // The epoch value means that no busy span is open. The span begins at the first step that
    // finds the window busy, not at the button press.
    if (busySince_ == SoakClock::time_point{}) busySince_ = now;
    return BusyFailure(context_, busySince_, now, bar_.WindowTitle(), BarStateName(state));
  }
  busySince_ = {};
  switch (phase_) {
    case Phase::Reading: return ReadEnded(now);
    case Phase::Setting: return SetEnded();
    case Phase::ReadDone:
      if (bar_.Status() != ValuesStatus::Consistent) {
        phase_ = Phase::Idle;  // the values were lost meanwhile: read them first
      } else if (now >= nextSet_ && LinkReady(context_.core)) {
        return StartSet(now);
      }
      return std::string();
    case Phase::Idle:
      if (LinkReady(context_.core)) StartRead();
      return std::string();
  }
  return std::string();
}

std::string SoakParameterLoop::ReadEnded(SoakClock::time_point now) {
  phase_ = Phase::Idle;
  if (bar_.Status() != ValuesStatus::Consistent) {
    // confirmationDue_ survives a failed read, so the next successful one still checks the value
    // that was set.
    ++reads_.failed;  // read again at the next step
    return std::string();
  }
  ++reads_.completed;
  const CParameterValue* value = bar_.Catalogue().Slot(slot_);
  if (value == nullptr || !value->IsKnown() || !value->LimitsKnown())
    return bar_.WindowTitle() + ": the module did not report parameter " + std::to_string(slot_);
  if (confirmationDue_) {
    confirmationDue_ = false;
    if (value->SystemValue() != setValue_) {
      ++mismatched_;
      return bar_.WindowTitle() + ": parameter " + value->GetKeyword() + " was set to " + std::to_string(setValue_) +
             ", but the following read shows " + std::to_string(value->SystemValue());
    }
    ++confirmed_;
  }
  phase_ = Phase::ReadDone;
  // nextSet_ starts at the epoch, so the first successful read goes straight on to a set; later
  // ones wait in ReadDone until the period is over.
  return now >= nextSet_ ? StartSet(now) : std::string();
}

std::string SoakParameterLoop::SetEnded() {
  phase_ = Phase::Idle;  // the read that confirms the set follows at once
  const std::string text = context_.prompt.LastSince(bar_.WindowTitle(), messagesAtStart_);
  // The last box under this window's title since the press decides. No box at all, or any other
  // text, makes the set a failed one, and the read after it has nothing to confirm.
  if (text == Text(IDS_PARAM_SET_DONE_ONE) || text == Text(IDS_PARAM_SET_DONE_MANY)) {
    ++sets_.completed;
    confirmationDue_ = true;
  } else {
    ++sets_.failed;
  }
  // With the link down the phase stays Idle, and Step starts the read once the link is ready.
  if (LinkReady(context_.core)) StartRead();
  return std::string();
}

// Types the next value within the limits (the present one plus one step, or the
// lowest after the highest) into the parameter's edit and presses the set button.
std::string SoakParameterLoop::StartSet(SoakClock::time_point now) {
  nextSet_ = now + period_;
  CParameterValue* value = bar_.Catalogue().Slot(slot_);
  CMarkedEdit* edit = Edit();
  // Edit() casts the same slot, so an edit that is not null also shows that value may be
  // dereferenced below.
  if (edit == nullptr) return bar_.WindowTitle() + ": parameter " + std::to_string(slot_) + " is not a number edit";
  const uint16_t present = value->SystemValue();
  // With limits 210 and 250, a present 249 gives 250, and 250 gives 210. Equal limits give the
  // present value back, which the next line turns into a failure, since such a set would prove
  // nothing.
  const uint16_t next = present < value->Max() ? static_cast<uint16_t>(present + 1) : value->Min();
  if (next == present) return bar_.WindowTitle() + ": the limits of " + value->GetKeyword() + " allow one value only";
  // The edit shows the number without its unit, which FormatValue appends.
  const std::string shownPresent = value->FormatValue(present);
  // If FormatValue gives "230 V" and the edit holds "230", the unit takes 2 characters and "231 V"
  // is cut to "231". An edit text that does not begin the formatted value gives 0, and the whole
  // text is typed.
  const size_t unitLength = shownPresent.rfind(edit->Text(), 0) == 0 ? shownPresent.size() - edit->Text().size() : 0;
  std::string typed = value->FormatValue(next);
  typed.resize(typed.size() - std::min(unitLength, typed.size()));
  edit->OnFocusGained();
  edit->OnUserText(typed);
  edit->OnFocusLost();
  // Checked before the set button is pressed, so a number the edit did not take as meant ends the
  // run instead of being sent.
  if (!value->IsChanged() || value->ValueToSend() != next)
    return bar_.WindowTitle() + ": typing \"" + typed + "\" into " + value->GetKeyword() + " does not give " +
           std::to_string(next);
  setValue_ = next;
  // Noted before the press, so that a box shown during OnSetButton itself counts as belonging to
  // this set, while older ones are left out.
  messagesAtStart_ = context_.prompt.Sequence();
  bar_.OnSetButton();
  if (bar_.State() == BarState::Ready) {
    ++sets_.failed;  // the window did not start it
    phase_ = Phase::Idle;
  } else {
    phase_ = Phase::Setting;
  }
  return std::string();
}

void SoakParameterLoop::StartRead() {
  bar_.OnReadButton();
  if (bar_.State() != BarState::Ready) phase_ = Phase::Reading;  // else no module yet: try at the next step
}

CMarkedEdit* SoakParameterLoop::Edit() const {
  // Null unless the slot holds a simple parameter bound to a number; StartSet reports that as a
  // failure of the run.
  auto* simple = dynamic_cast<CSimpleParameter*>(bar_.Catalogue().Slot(slot_));
  auto* number = simple != nullptr ? dynamic_cast<CNumberBinding*>(&simple->Binding()) : nullptr;
  return number != nullptr ? &number->Edit() : nullptr;
}

// Completed sets equal confirmed plus mismatched ones, plus one while a confirming read is still
// due.
void SoakParameterLoop::AddTo(SoakFigures& figures) const {
  figures.parameterRead = reads_;
  figures.parameterSet = sets_;
  figures.setsConfirmed = confirmed_;
  figures.setsMismatched = mismatched_;
}

}  // namespace kestrava::soak
