#pragma once
// The bypass parameters window: it always talks to the static bypass switch.
// UI thread only.

#include "params/CParameterBar.h"

namespace kestrava {

class CBypassParameterBar : public CParameterBar {
 public:
  explicit CBypassParameterBar(const ParameterBarContext& context);
  int WireTarget(int moduleId) const override { return moduleId; }

 protected:
  bool SelectTarget(StringId messageId) override;
};

}  // namespace kestrava
