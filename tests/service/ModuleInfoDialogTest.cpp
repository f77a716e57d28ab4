/*
 * Drives the information window's logic through a fake view and checks how it lays out its edit
 * and how its text is shown, hidden and shown again.
 */
#include "service/CModuleInfoDialog.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrava {
namespace {

class FakeInfoView : public ModuleInfoDialogView {
 public:
  void SetTitle(const std::string& shownTitle) override { title = shownTitle; }
  void SetText(const std::string& shownText) override { text = shownText; }
  // Placements are collected, not overwritten, so a call that should not have happened is seen
  // too.
  void PlaceEdit(int left, int top, int width, int height) override { placed.push_back({left, top, width, height}); }
  void SetMinimumSize(int width, int height) override { minimum = {width, height}; }
  void Present() override { shown = true; }
  void Hide() override { shown = false; }

  std::string title, text;
  std::vector<std::vector<int>> placed;
  std::vector<int> minimum;
  bool shown = false;
};

// The edit starts at 5, 5 and loses 10 in each direction: 384 x 179 gives 374 x 169.
TEST(ModuleInfoDialog, EditKeepsFivePixelsFromEveryEdge) {
  FakeInfoView view;
  CModuleInfoDialog dialog;
  dialog.AttachView(&view);
  dialog.OnSize(300, 200, false);  // before initialisation nothing moves
  EXPECT_TRUE(view.placed.empty());
  dialog.OnInitDialog(384, 179);
  EXPECT_EQ(view.title, "Характеристики модуля");
  EXPECT_EQ(view.minimum, (std::vector<int>{160, 120}));
  dialog.OnSize(500, 300, false);
  dialog.OnSize(0, 0, true);  // minimised
  EXPECT_EQ(view.placed, (std::vector<std::vector<int>>{{5, 5, 374, 169}, {5, 5, 490, 290}}));
  EXPECT_FALSE(view.shown);
}

// Closing hides the window without ending the dialog, so the next ShowText brings it back with the
// new text; both showings are counted.
TEST(ModuleInfoDialog, ShowTextReplacesTheTextAndRaisesTheWindow) {
  FakeInfoView view;
  CModuleInfoDialog dialog;
  dialog.AttachView(&view);
  dialog.OnInitDialog(300, 200);
  dialog.ShowText("first");
  dialog.OnClose();
  EXPECT_FALSE(view.shown);
  dialog.ShowText("second");
  EXPECT_TRUE(view.shown);
  EXPECT_EQ(view.text, "second");
  EXPECT_EQ(dialog.TimesShown(), 2);
}

}  // namespace
}  // namespace kestrava
