#pragma once
// The inverter parameters window. It reads from the highest-numbered module that
// answers (or the module off the bus) and sets through the whole system, which hands
// each value on to every module; before a set it warns of changes that may switch
// inverter outputs off. UI thread only.

#include "app/ModuleNames.h"
#include "params/CParameterBar.h"

namespace kestrava {

class CInverterParameterBar : public CParameterBar {
 public:
  explicit CInverterParameterBar(const ParameterBarContext& context);

  // The system (25) for a module on the bus, the module off the bus (0) itself.
  int WireTarget(int moduleId) const override { return moduleId != kModuleOffBus ? kSystemModule : kModuleOffBus; }
  // Changes that may switch outputs off at once (see ConfirmChanges).
  std::string ChangeWarningLines() const override;

 protected:
  bool SelectTarget(StringId messageId) override;
  bool ConfirmChanges() override;
};

}  // namespace kestrava
