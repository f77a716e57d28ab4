/*
 * Chooses the module the window works with and vets edited values against live readings before
 * they go out. SelectTarget moves the base class's target and marks the values unread whenever it
 * changes. ConfirmChanges puts the lines from ChangeWarningLines to the user, and an empty text
 * means there is nothing to ask.
 */
#include "params/CInverterParameterBar.h"

#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/Prompt.h"
#include "monitor/CMainDialog.h"

namespace kestrava {

namespace {

// The slots the change warning looks at.
constexpr int kLowStopLevel = 0;
constexpr int kLowStopDelay = 1;
constexpr int kHighStopLevel = 4;
constexpr int kHighStopDelay = 5;
constexpr int kOverTempShutdown = 15;

}  // namespace

CInverterParameterBar::CInverterParameterBar(const ParameterBarContext& context)
    : CParameterBar(context, InverterCatalogue()) {
  InitialiseSheet();
}

bool CInverterParameterBar::SelectTarget(StringId messageId) {
  int n = -1;
  for (int id = kLastInverter; id >= 0; --id) {
    if (Main().IsModulePresent(id)) {
      n = id;
      break;
    }
  }
  // With no module present, a silent call (messageId 0) clears the target and fails; otherwise the
  // current target stays, or module 1 stands in when there is none.
  if (n < 0) {
    if (messageId == 0) {
      SetTarget(-1);
      return false;
    }
    n = Target() == -1 ? 1 : Target();
  }
  // Only a move to or from module 0 is asked about: 5 to 7 passes silently, 5 to 0 asks. Cancel
  // leaves target and status untouched.
  if (messageId != 0 && (n == 0) != (Target() == 0)) {
    const std::string text = Format(messageId, ModuleName(WireTarget(n), kNameFull)).value_or("");
    if (Tell(text, PromptIcon::Information, PromptButtons::OkCancel) == PromptAnswer::Cancel) return false;
  }
  if (n != Target()) {
    SetStatus(ValuesStatus::NotRead);
    SetTarget(n);
  }
  return true;
}

// Changes that may switch outputs off at once: a low stop level raised above the input
// voltage now present (or a shorter delay for it), a high stop level lowered below it,
// and a shutdown temperature lowered below the hottest module's.
std::string CInverterParameterBar::ChangeWarningLines() const {
  const int voltage = Main().AverageInputVoltage();
  // A negative voltage leaves nothing to compare with, and this exit skips the temperature check
  // too.
  if (!Main().AnyOutputConnected() || voltage < 0) return std::string();
  const auto u = static_cast<uint16_t>(voltage);
  const auto t = static_cast<uint16_t>(Main().HottestTemperature());
  const ParameterCatalogue& catalogue = Catalogue();
  auto newValue = [&](int slot) { return catalogue.Slot(slot)->ValueToSend(); };
  auto oldValue = [&](int slot) { return catalogue.Slot(slot)->SystemValue(); };
  std::string lines;
  auto line = [&](int slot) {
    const CParameterValue& value = *catalogue.Slot(slot);
    lines += Format(IDS_PARAM_WARNING_LINE, value.GetName(), value.FormatValue(oldValue(slot)),
                    value.FormatValue(newValue(slot)))
                 .value_or("");
  };
  // With input 200, raising the level from 190 to 210 lists the level; if it was already 210, only
  // a shortened delay is listed.
  if (u < newValue(kLowStopLevel)) {
    if (oldValue(kLowStopLevel) <= u) line(kLowStopLevel);
    if (newValue(kLowStopDelay) < oldValue(kLowStopDelay)) line(kLowStopDelay);
  }
  if (newValue(kHighStopLevel) < u) {
    if (oldValue(kHighStopLevel) >= u) line(kHighStopLevel);
    if (newValue(kHighStopDelay) < oldValue(kHighStopDelay)) line(kHighStopDelay);
  }
  if (newValue(kOverTempShutdown) < oldValue(kOverTempShutdown) && newValue(kOverTempShutdown) < t)
    line(kOverTempShutdown);
  return lines;
}

bool CInverterParameterBar::ConfirmChanges() {
  const std::string lines = ChangeWarningLines();
  if (lines.empty()) return true;
  const std::string question = Text(IDS_PARAM_WARNING) + Format(IDS_PARAM_WARNING_LINES, lines).value_or("");
  // Any answer but Yes counts as a refusal.
  return Tell(question, PromptIcon::Exclamation, PromptButtons::YesNo) == PromptAnswer::Yes;
}

}  // namespace kestrava
