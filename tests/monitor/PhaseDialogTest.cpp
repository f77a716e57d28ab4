// The phase selection dialog's rules, without a link.
#include <gtest/gtest.h>

#include "FakePhaseView.h"
#include "link/LinkEngine.h"
#include "link/UiQueue.h"
#include "monitor/CPhaseDialog.h"

namespace kestrava {
namespace {

// Drives the dialog against a fake view and a real engine. Members are built in declaration order,
// so queue must precede engine and engine must precede dialog; the constructor body runs once all
// four exist, which lets it attach view although that is declared last.
class PhaseDialogTest : public testing::Test {
 protected:
  PhaseDialogTest() { dialog.AttachView(&view); }
  UiQueue queue;
  CLinkEngine engine{queue};
  CPhaseDialog dialog{engine};
  test::FakePhaseView view;
};

TEST_F(PhaseDialogTest, OpensWithNothingChosenAndApplyDisabled) {
  // The hook plays the user while Show() is running, so its clicks land before Show() returns.
  view.onRun = [&] {
    EXPECT_EQ(view.cleared, 1);
    EXPECT_FALSE(view.applyEnabled);
    dialog.OnApply();  // refused: the dialog stays open
    EXPECT_EQ(view.ends, 0);
    // 0 and 4 lie just outside the phases 1 to 3, so neither may enable Apply.
    dialog.OnPhaseClicked(0);
    dialog.OnPhaseClicked(4);
    EXPECT_FALSE(view.applyEnabled);
    dialog.OnPhaseClicked(3);
    EXPECT_TRUE(view.applyEnabled);
    dialog.OnApply();
  };
  EXPECT_EQ(dialog.Show(), 3);
  EXPECT_EQ(engine.SelectedPhase(), 3);
  EXPECT_EQ(view.ends, 1);
  EXPECT_EQ(view.texts[PhaseControl::Title], "Контроль трехфазной системы");
  EXPECT_EQ(view.texts[PhaseControl::Prompt], "Выберите фазу для установки соединения:");
  EXPECT_EQ(view.texts[PhaseControl::PhaseL2], "Фаза L2");
  EXPECT_EQ(view.texts[PhaseControl::ApplyButton], "Применить");
  EXPECT_EQ(view.texts[PhaseControl::CancelButton], "Отмена");
}

TEST_F(PhaseDialogTest, CancelKeepsThePhaseInForce) {
  engine.SetSelectedPhase(0);
  view.onRun = [&] {
    dialog.OnPhaseClicked(2);
    dialog.OnCancel();
  };
  EXPECT_EQ(dialog.Show(), 0);
  EXPECT_EQ(engine.SelectedPhase(), 0);
  // Each opening starts afresh: the choice of the last one is forgotten.
  view.onRun = [&] {
    // A click on 2 left over from the first opening would show up here.
    EXPECT_FALSE(view.applyEnabled);
    EXPECT_EQ(dialog.PendingPhase(), 0);
    dialog.OnCancel();
  };
  dialog.Show();
  // Proves the hook really ran both times; otherwise its expectations could be skipped silently.
  EXPECT_EQ(view.runs, 2);
}

TEST_F(PhaseDialogTest, WithoutAViewNothingChanges) {
  dialog.AttachView(nullptr);
  engine.SetSelectedPhase(1);
  // With no view to run, Show() hands back the engine's phase, here 1.
  EXPECT_EQ(dialog.Show(), 1);
  dialog.OnPhaseClicked(2);
  dialog.OnApply();
  EXPECT_EQ(engine.SelectedPhase(), 1);
}

}  // namespace
}  // namespace kestrava
