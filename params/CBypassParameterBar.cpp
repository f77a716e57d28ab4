/*
 * Ties the shared parameter sheet to the bypass module; with no question to ask (messageId 0) and
 * the module absent, the target becomes -1, while a button press goes ahead regardless.
 */
#include "params/CBypassParameterBar.h"

#include "app/ModuleNames.h"
#include "monitor/CMainDialog.h"

namespace kestrava {

CBypassParameterBar::CBypassParameterBar(const ParameterBarContext& context)
    : CParameterBar(context, BypassCatalogue()) {
  InitialiseSheet();
}

bool CBypassParameterBar::SelectTarget(StringId messageId) {
  if (messageId == 0 && !Main().IsModulePresent(kBypassModule)) {
    SetTarget(-1);
    return false;
  }
  if (Target() != kBypassModule) {
    SetStatus(ValuesStatus::NotRead);
    SetTarget(kBypassModule);
  }
  return true;
}

}  // namespace kestrava
