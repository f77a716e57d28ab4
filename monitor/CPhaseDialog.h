#pragma once
// The phase selection dialog of three-phase systems: the user picks L1, L2 or L3 and
// "Применить" makes it the link engine's SelectedPhase; "Отмена" leaves the phase as
// it was. Constructed once; its view exists only while it is shown. UI thread only.

#include <cstdint>

#include "monitor/PhaseDialogView.h"

namespace kestrava {

class CLinkEngine;

class CPhaseDialog {
 public:
  // `engine` must outlive the dialog.
  explicit CPhaseDialog(CLinkEngine& engine);

  // The view that shows the dialog (non-owning; null detaches). Without a view, Show
  // changes nothing, as if cancelled.
  void AttachView(PhaseDialogView* view);

  // Shows the dialog modally and returns when it closes; returns the engine's
  // SelectedPhase afterwards. Results keep being handled while it is open.
  uint8_t Show();
  bool IsShowing() const { return showing_; }

  // Handlers called by the view.
  void OnPhaseClicked(uint8_t phase);  // 1 .. 3; other values are ignored
  void OnApply();                      // ignored while no phase is chosen
  void OnCancel();                     // also the escape key and the close box

  uint8_t PendingPhase() const { return pendingPhase_; }

 private:
  CLinkEngine& engine_;
  PhaseDialogView* view_ = nullptr;
  uint8_t pendingPhase_ = 0;
  bool showing_ = false;
};

}  // namespace kestrava
