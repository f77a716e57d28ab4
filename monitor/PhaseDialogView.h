#pragma once
// The screen side of the phase selection dialog: three radio buttons "Фаза L1" .. "Фаза L3",
// "Применить" and "Отмена". The view forwards clicks to CPhaseDialog and decides nothing.
// UI thread only.

#include <string>

namespace kestrava {

enum class PhaseControl : int {
  Title = 0,
  Prompt = -1,       // the static text above the radio buttons (it has no id of its own)
  PhaseL1 = 1206,
  PhaseL2 = 1207,
  PhaseL3 = 1208,
  ApplyButton = 1,   // default button
  CancelButton = 2,  // also the escape key and the close box
};

class PhaseDialogView {
 public:
  virtual ~PhaseDialogView() = default;

  virtual void SetControlText(PhaseControl control, const std::string& text) = 0;
  // Leaves no radio button checked.
  virtual void ClearPhaseChoice() = 0;
  virtual void EnableApply(bool enabled) = 0;
  // Shows the dialog and runs a nested event loop until EndDialog is called (from one
  // of CPhaseDialog's handlers). Results posted to the UiQueue keep being handled
  // meanwhile.
  virtual void RunModal() = 0;
  // Ends the modal run started by RunModal and hides the dialog.
  virtual void EndDialog() = 0;
};

}  // namespace kestrava
