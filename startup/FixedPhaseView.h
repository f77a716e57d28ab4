#pragma once
// The phase selection dialog answered without a screen: phase 1 .. 3 given up front is
// applied whenever the dialog is shown, any other value cancels it. UI thread only.

#include <cstdint>

#include "monitor/CPhaseDialog.h"
#include "monitor/PhaseDialogView.h"

namespace kestrava {

class FixedPhaseView : public PhaseDialogView {
 public:
  // `dialog` must outlive the view.
  FixedPhaseView(CPhaseDialog& dialog, int phase) : dialog_(dialog), phase_(phase) {}
  void SetControlText(PhaseControl, const std::string&) override {}
  void ClearPhaseChoice() override {}
  void EnableApply(bool) override {}
  void RunModal() override;
  void EndDialog() override {}

 private:
  CPhaseDialog& dialog_;
  int phase_;
};

}  // namespace kestrava
