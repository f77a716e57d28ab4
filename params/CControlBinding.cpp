/*
 * Passes a control's change on to the owning value, if one is attached.
 */
#include "params/CControlBinding.h"

#include "params/CParameterValue.h"

namespace kestrava {

void CControlBinding::OnControlEvent(CMarkedControl*) {
  if (owner_ != nullptr) owner_->OnControlChanged();
}

}  // namespace kestrava
