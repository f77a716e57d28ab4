#pragma once
// The phase selection dialog answered without a screen: phase 1 .. 3 given up front is
// applied whenever the dialog is shown, any other value cancels it. UI thread only.

#include <cstdint>
#include <functional>
#include <utility>

#include "monitor/CPhaseDialog.h"
#include "monitor/PhaseDialogView.h"

namespace kestrava {

class FixedPhaseView : public PhaseDialogView {
 public:
  // `dialog` must outlive the view. `applied`, when given, is called each time the phase
  // has been applied (the poll cycle starts over for it).
  FixedPhaseView(CPhaseDialog& dialog, int phase, std::function<void()> applied = {})
      : dialog_(dialog), phase_(phase), applied_(std::move(applied)) {}
  void SetControlText(PhaseControl, const std::string&) override {}
  void ClearPhaseChoice() override {}
  void EnableApply(bool) override {}
  void RunModal() override;
  void EndDialog() override {}

 private:
  CPhaseDialog& dialog_;
  int phase_;
  std::function<void()> applied_;
};

}  // namespace kestrava
