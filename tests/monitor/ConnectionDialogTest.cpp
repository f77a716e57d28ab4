/*
 * Drives the connection dialog without a screen. The dialog writes its state into a fake view, the
 * test edits that view as a user would, and OnConfirm or OnCancel ends the opening. Checks then
 * look at three places: the view, the settings the dialog was built with, and the prompts it
 * raised. An opening has to come first, since confirming without one is expected to return false.
 */
#include "monitor/CConnectionDialog.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FakePrompt.h"

namespace kestrava {
namespace {

using Control = ConnectionDialogView::Control;
using CheckBox = ConnectionDialogView::CheckBox;

// Holds what the dialog shows, as a screen would; the test plays the user by changing it.
class FakeConnectionView : public ConnectionDialogView {
 public:
  void SetConfirmText(const std::string& text) override { confirmText = text; }
  void SetBaudRates(const std::vector<std::string>& entries) override { baudRates = entries; }
  void SetBaudPosition(int position) override { baudPosition = position; }
  int BaudPosition() const override { return baudPosition; }
  void SetPortName(const std::string& name) override { portName = name; }
  std::string PortName() const override { return portName; }
  void SetTimeoutText(const std::string& text) override { timeoutText = text; }
  std::string TimeoutText() const override { return timeoutText; }
  void SetChecked(CheckBox box, bool checked) override { checked_[box] = checked; }
  // at() throws for a box the dialog never set, so a forgotten initial state fails the test
  // instead of passing as unchecked.
  bool IsChecked(CheckBox box) const override { return checked_.at(box); }
  void SetEnabled(Control control, bool enabled) override { enabled_[control] = enabled; }
  void Focus(Control control) override { focused = control; }
  void Close(bool accepted) override { closed = accepted; }

  // As with the boxes, asking about a control that was never enabled or disabled throws.
  bool Enabled(Control control) const { return enabled_.at(control); }
  // The user's click: it changes the same map that the dialog reads back through IsChecked.
  void Check(CheckBox box, bool checked) { checked_[box] = checked; }

  std::string confirmText;
  std::vector<std::string> baudRates;
  // An index into baudRates; -1 means that no entry is chosen.
  int baudPosition = -1;
  std::string portName;
  std::string timeoutText;
  std::optional<Control> focused;
  // Three states: empty while no Close call has come, true after a confirmation, false after a
  // cancel.
  std::optional<bool> closed;

 private:
  std::map<CheckBox, bool> checked_;
  std::map<Control, bool> enabled_;
};

class ConnectionDialogTest : public ::testing::Test {
 protected:
  // The order of these members matters: settings and prompt must exist before dialog, whose
  // constructor takes them. GoogleTest builds a new fixture for each test, so nothing carries over
  // between tests.
  ConnectionSettings settings;
  test::FakePrompt prompt;
  CConnectionDialog dialog{settings, prompt};
  FakeConnectionView view;
};

TEST_F(ConnectionDialogTest, FirstOpeningShowsTheDefaults) {
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  EXPECT_EQ(view.portName, "COM1");
  EXPECT_EQ(view.baudRates, (std::vector<std::string>{"1200", "2400", "4800"}));
  // Counted from 0, so position 2 is the last entry, "4800".
  EXPECT_EQ(view.baudPosition, 2);
  EXPECT_EQ(view.timeoutText, "500");
  EXPECT_TRUE(view.IsChecked(CheckBox::ReadParametersAtStart));
  EXPECT_FALSE(view.IsChecked(CheckBox::ReadLogAtStart));
  EXPECT_FALSE(view.IsChecked(CheckBox::ViaModem));
  EXPECT_FALSE(view.IsChecked(CheckBox::RtsCts));
  // Nothing reaches the settings before the dialog is confirmed.
  EXPECT_EQ(settings.baudRate, 0);
  EXPECT_TRUE(settings.portName.empty());
}

TEST_F(ConnectionDialogTest, ConfirmingTheDefaultsCopiesThem) {
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  // Opening alone doesn't count as confirmation; the flag turns true with the successful OnConfirm
  // below.
  EXPECT_FALSE(dialog.Confirmed());
  ASSERT_TRUE(dialog.OnConfirm());
  EXPECT_TRUE(dialog.Confirmed());
  EXPECT_EQ(view.closed, true);
  EXPECT_EQ(settings.portName, "COM1");
  // The position is turned back into the rate itself: entry 2 becomes the number 4800.
  EXPECT_EQ(settings.baudRate, 4800);
  EXPECT_EQ(settings.timeoutMs, 500);
  EXPECT_TRUE(settings.readParametersAtStart);
  EXPECT_FALSE(settings.readLogAtStart);
  EXPECT_FALSE(settings.viaModem);
  EXPECT_FALSE(settings.rtsCts);
}

TEST_F(ConnectionDialogTest, ModesSetTheConfirmTextAndWhatCanBeChanged) {
  struct ModeCase {
    CConnectionDialog::Mode mode;
    std::string confirmText;
    bool choicesEnabled;
  };
  // Connect comes again after Use because all rows share one dialog and one view: controls
  // disabled by Use must be enabled again by the next opening.
  for (const auto& c : {ModeCase{CConnectionDialog::Mode::Connect, "Соединить", true},
                        ModeCase{CConnectionDialog::Mode::Use, "Использовать", false},
                        ModeCase{CConnectionDialog::Mode::Connect, "Соединить", true}}) {
    dialog.Open(view, c.mode);
    EXPECT_EQ(view.confirmText, c.confirmText);
    for (const Control control : {Control::PortName, Control::BaudRate, Control::ReadParametersAtStart,
                                  Control::ReadLogAtStart}) {
      EXPECT_EQ(view.Enabled(control), c.choicesEnabled) << c.confirmText;
    }
    // The time-out stays editable in both modes, unlike the four controls above.
    EXPECT_TRUE(view.Enabled(Control::Timeout)) << c.confirmText;
    // Ends this opening before the next row starts another.
    dialog.OnCancel();
  }
}

TEST_F(ConnectionDialogTest, TimeOutMustBeAnIntegerFrom500To5000) {
  struct TimeoutCase {
    std::string text;
    // The value expected in the settings, or empty when the text must be refused.
    std::optional<int> accepted;
  };
  // The rows cover both limits and their neighbours 499 and 5001. Spaces around the number are
  // accepted. "+600" and "1e3" would be in range if read as signed or floating-point numbers, yet
  // both must be refused, and 99999999999 doesn't fit a 32-bit int.
  const std::vector<TimeoutCase> cases = {
      {"499", std::nullopt}, {"500", 500},          {"5000", 5000},        {"5001", std::nullopt},
      {" 2000 ", 2000},      {"", std::nullopt},     {"abc", std::nullopt}, {"12x", std::nullopt},
      {"-600", std::nullopt}, {"+600", std::nullopt}, {"1e3", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("time-out \"" + c.text + "\"");
    // Each row gets its own objects: an accepted row would otherwise leave its time-out in the
    // settings, and a refused one its message in the prompt's list.
    ConnectionSettings fresh;
    test::FakePrompt freshPrompt;
    CConnectionDialog freshDialog(fresh, freshPrompt);
    FakeConnectionView freshView;
    freshDialog.Open(freshView, CConnectionDialog::Mode::Connect);
    freshView.timeoutText = c.text;
    EXPECT_EQ(freshDialog.OnConfirm(), c.accepted.has_value());
    if (c.accepted) {
      EXPECT_EQ(fresh.timeoutMs, *c.accepted);
      EXPECT_TRUE(freshPrompt.shown.empty());
    } else {
      // A refusal shows exactly one message, puts the focus back on the time-out field and leaves
      // the dialog open, so the user can correct the text.
      ASSERT_EQ(freshPrompt.shown.size(), 1u);
      EXPECT_EQ(freshPrompt.shown[0].caption, "Подключение");
      EXPECT_EQ(freshPrompt.shown[0].text, "Введите целое число от 500 до 5000.");
      EXPECT_EQ(freshPrompt.shown[0].icon, PromptIcon::Exclamation);
      EXPECT_EQ(freshView.focused, Control::Timeout);
      EXPECT_FALSE(freshView.closed.has_value());
      EXPECT_EQ(fresh.timeoutMs, 0);  // nothing copied
      EXPECT_TRUE(fresh.portName.empty());
    }
  }
}

TEST_F(ConnectionDialogTest, ARefusedTimeOutCanBeCorrectedInTheSameOpening) {
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  view.timeoutText = "100";
  EXPECT_FALSE(dialog.OnConfirm());
  view.timeoutText = "1500";
  EXPECT_TRUE(dialog.OnConfirm());
  EXPECT_EQ(settings.timeoutMs, 1500);
  // The one message comes from "100"; accepting "1500" adds none.
  EXPECT_EQ(prompt.shown.size(), 1u);
}

TEST_F(ConnectionDialogTest, ConfirmCopiesTheChosenValues) {
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  view.portName = "/dev/ttyUSB0";
  // Entry 0 is "1200", checked below as the number 1200.
  view.baudPosition = 0;
  view.timeoutText = "2000";
  view.Check(CheckBox::ReadParametersAtStart, false);
  view.Check(CheckBox::ReadLogAtStart, true);
  view.Check(CheckBox::RtsCts, true);
  view.Check(CheckBox::ViaModem, true);
  ASSERT_TRUE(dialog.OnConfirm());
  EXPECT_EQ(settings.portName, "/dev/ttyUSB0");
  EXPECT_EQ(settings.baudRate, 1200);
  EXPECT_EQ(settings.timeoutMs, 2000);
  EXPECT_FALSE(settings.readParametersAtStart);
  EXPECT_TRUE(settings.readLogAtStart);
  EXPECT_TRUE(settings.rtsCts);
  EXPECT_TRUE(settings.viaModem);

  // The next opening shows what was confirmed.
  FakeConnectionView again;
  // A new view starts out blank, so the values checked here must come from the dialog and not from
  // the earlier edits. Use mode disables the choices but still shows them.
  dialog.Open(again, CConnectionDialog::Mode::Use);
  EXPECT_EQ(again.portName, "/dev/ttyUSB0");
  EXPECT_EQ(again.baudPosition, 0);
  EXPECT_EQ(again.timeoutText, "2000");
  EXPECT_FALSE(again.IsChecked(CheckBox::ReadParametersAtStart));
  EXPECT_TRUE(again.IsChecked(CheckBox::ReadLogAtStart));
}

TEST_F(ConnectionDialogTest, CancelCopiesAndKeepsNothing) {
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  ASSERT_TRUE(dialog.OnConfirm());
  // A copy, because the dialog writes into settings itself; comparing that object with itself
  // would prove nothing.
  const ConnectionSettings confirmed = settings;

  FakeConnectionView second;
  dialog.Open(second, CConnectionDialog::Mode::Connect);
  second.portName = "COM9";
  second.baudPosition = 1;
  second.timeoutText = "3000";
  second.Check(CheckBox::ReadLogAtStart, true);
  dialog.OnCancel();
  EXPECT_FALSE(dialog.Confirmed());
  // False, not empty: the cancel did close the view, but as not accepted. Confirmed() also drops
  // back to false, although the opening before this one was confirmed.
  EXPECT_EQ(second.closed, false);
  EXPECT_EQ(settings.portName, confirmed.portName);
  EXPECT_EQ(settings.baudRate, confirmed.baudRate);
  EXPECT_EQ(settings.timeoutMs, confirmed.timeoutMs);
  EXPECT_EQ(settings.readLogAtStart, confirmed.readLogAtStart);

  // Cancelled edits mustn't come back either: a third opening shows the values confirmed first,
  // not COM9, entry 1 and 3000.
  FakeConnectionView third;
  dialog.Open(third, CConnectionDialog::Mode::Connect);
  EXPECT_EQ(third.portName, "COM1");
  EXPECT_EQ(third.baudPosition, 2);
  EXPECT_EQ(third.timeoutText, "500");
}

TEST_F(ConnectionDialogTest, DefaultPortNameReplacesOnlyThePort) {
  // Called before Open, so that the opening shows the new name; baud rate and time-out keep their
  // defaults.
  dialog.SetDefaultPortName("/dev/pts/7");
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  EXPECT_EQ(view.portName, "/dev/pts/7");
  EXPECT_EQ(view.baudPosition, 2);
  EXPECT_EQ(view.timeoutText, "500");
  ASSERT_TRUE(dialog.OnConfirm());
  EXPECT_EQ(settings.portName, "/dev/pts/7");
}

TEST_F(ConnectionDialogTest, NoBaudEntryChosenKeepsTheLastBaudRate) {
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  // Plays a list with nothing selected. The confirmation still succeeds, and the rate stays at
  // 4800, which this opening started with, instead of being looked up at index -1.
  view.baudPosition = -1;
  ASSERT_TRUE(dialog.OnConfirm());
  EXPECT_EQ(settings.baudRate, 4800);
}

TEST_F(ConnectionDialogTest, ConfirmAndCancelWithoutAnOpenDialogDoNothing) {
  // Neither call may disturb the dialog: the opening that follows has to work and confirm as
  // usual.
  EXPECT_FALSE(dialog.OnConfirm());
  dialog.OnCancel();
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  ASSERT_TRUE(dialog.OnConfirm());
  // Cleared so that a second Close call would show up; after the refused OnConfirm it must still
  // be empty.
  view.closed.reset();
  EXPECT_FALSE(dialog.OnConfirm());  // already closed
  EXPECT_FALSE(view.closed.has_value());
}

}  // namespace
}  // namespace kestrava
