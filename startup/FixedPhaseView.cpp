/*
 * Selects the phase before applying it, through the dialog's own handlers; the callback runs last.
 */
#include "startup/FixedPhaseView.h"

namespace kestrava {

void FixedPhaseView::RunModal() {
  if (phase_ >= 1 && phase_ <= 3) {
    dialog_.OnPhaseClicked(static_cast<uint8_t>(phase_));
    dialog_.OnApply();
    if (applied_) applied_();
  } else {
    dialog_.OnCancel();
  }
}

}  // namespace kestrava
