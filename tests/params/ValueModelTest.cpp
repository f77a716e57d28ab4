// The value model over the catalogues' own slots: marks, held parameters, switched and
// bit-field kinds, the status line, and the file texts of each kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeValueOwner.h"
#include "params/CBitFieldParameter.h"
#include "params/CCheckBinding.h"
#include "params/CNumberBinding.h"
#include "params/CSimpleParameter.h"
#include "params/CSwitchedParameter.h"
#include "params/ParameterCatalogue.h"

namespace kestrava {
namespace {

class ValueModelTest : public testing::Test {
 protected:
  ValueModelTest() : inverter(InverterCatalogue(), &owner), bypass(BypassCatalogue(), &owner) {
    for (ParameterCatalogue* catalogue : {&inverter, &bypass}) {
      catalogue->ForEach([](int, CParameterValue& value) {
        value.MarkKnown();
        value.Unfreeze();
      });
    }
  }
  CMarkedEdit& EditOf(int slot) { return static_cast<CNumberBinding&>(Simple(slot).Binding()).Edit(); }
  CSimpleParameter& Simple(int slot) { return *static_cast<CSimpleParameter*>(inverter.Slot(slot)); }
  CSwitchedParameter& Switched(int slot) { return *static_cast<CSwitchedParameter*>(inverter.Slot(slot)); }
  CMarkedEdit& NumberEdit(int slot) { return static_cast<CNumberBinding&>(Switched(slot).Number()).Edit(); }
  CMarkedButton& Box(int slot) { return static_cast<CCheckBinding&>(Switched(slot).Switch()).Button(); }
  // The user types `text` and leaves the edit.
  static void Type(CMarkedEdit& edit, const std::string& text) {
    edit.OnFocusGained();
    edit.OnUserText(text);
    edit.OnFocusLost();
  }

  test::FakeValueOwner owner;
  ParameterCatalogue inverter;
  ParameterCatalogue bypass;
};

TEST_F(ValueModelTest, MarksOfASimpleParameter) {
  CSimpleParameter& level = Simple(0);  // InputLowStopLevel, 0.1 V
  struct Case {
    bool limits;
    std::string typed;
    ControlMark mark;
    bool changed;
    bool acceptable;
  };
  const std::vector<Case> cases = {
      {false, "", ControlMark::Normal, true, false},          {false, "99", ControlMark::Normal, false, false},
      {true, "40.0", ControlMark::Normal, false, true},       {true, "41.0", ControlMark::Changed, true, true},
      {true, "", ControlMark::Unacceptable, true, false},     {true, "48.1", ControlMark::Unacceptable, true, false},
      {true, "volts", ControlMark::Unacceptable, true, false}, {true, "38.0", ControlMark::Changed, true, true},
  };
  for (const Case& c : cases) {
    if (c.limits) {
      level.SetLimits(400, 380, 480);
    } else {
      level.ClearLimits();
    }
    Type(EditOf(0), c.typed);
    EXPECT_EQ(level.Mark(), c.mark) << c.typed;
    EXPECT_EQ(EditOf(0).Mark(), c.mark) << c.typed;
    EXPECT_EQ(level.IsChanged(), c.changed) << c.typed;
    EXPECT_EQ(level.IsAcceptable(), c.acceptable) << c.typed;
  }
  EXPECT_GT(owner.entryChanges, 0);
}

TEST_F(ValueModelTest, TypingIsTakenOnlyWhenTheEditLosesTheFocus) {
  Simple(0).SetLimits(400, 380, 480);
  Simple(0).ShowSystemValue();
  EditOf(0).OnUserText("41");
  EXPECT_EQ(Simple(0).Entry(), 400);
  EditOf(0).OnFocusLost();
  EXPECT_EQ(Simple(0).Entry(), 410);
  EXPECT_EQ(EditOf(0).Text(), "41.0");  // rewritten in its normal form
  // A frozen value ignores its controls until it is released.
  Simple(0).Freeze();
  EXPECT_EQ(EditOf(0).Mark(), ControlMark::Inactive);
  EXPECT_FALSE(EditOf(0).Enabled());
  Type(EditOf(0), "42");
  EXPECT_EQ(Simple(0).Entry(), 410);
  Simple(0).Unfreeze();
  EXPECT_EQ(Simple(0).Entry(), 420);
}

TEST_F(ValueModelTest, RestartSwitchHoldsItsLinkedLevel) {
  // InputLowStartDelay: its box (polarity 0) is ticked for an ordinary delay; unticked,
  // it stands for 0, "no restart", and holds InputLowStartLevel at its system value.
  CSwitchedParameter& delay = Switched(3);
  CSimpleParameter& level = Simple(2);
  level.SetLimits(440, 400, 520);
  delay.SetLimits(30, 0, 600);
  level.ShowSystemValue();
  delay.ShowSystemValue();
  EXPECT_EQ(Box(3).CheckState(), 1);
  EXPECT_EQ(NumberEdit(3).Text(), "30");
  Type(EditOf(2), "47.0");
  EXPECT_TRUE(level.IsChanged());

  Box(3).OnClicked();  // untick: state 1, the special value
  EXPECT_EQ(delay.Entry(), 0);
  EXPECT_TRUE(level.IsHeld());
  EXPECT_FALSE(level.IsActive());
  EXPECT_TRUE(level.IsAcceptable());
  EXPECT_FALSE(level.IsChanged());
  EXPECT_EQ(level.ValueToSend(), 440);
  EXPECT_EQ(EditOf(2).Mark(), ControlMark::Inactive);
  EXPECT_EQ(NumberEdit(3).Mark(), ControlMark::Inactive);

  Box(3).OnClicked();  // tick again: the number is back, the level released
  EXPECT_FALSE(level.IsHeld());
  EXPECT_EQ(delay.Entry(), 30);
  EXPECT_EQ(level.ValueToSend(), 470);
  // Typing the special value into the edit is no entry.
  Type(NumberEdit(3), "0");
  EXPECT_FALSE(delay.EntryValid());
  EXPECT_EQ(delay.Mark(), ControlMark::Unacceptable);
}

TEST_F(ValueModelTest, SwitchedMarksAndDescriptions) {
  CSwitchedParameter& attempts = Switched(11);  // OverloadRestartAttempts, 255 unlimited
  attempts.SetLimits(5, 0, 255);
  attempts.ShowSystemValue();
  Box(11).OnFocusGained();
  EXPECT_EQ(owner.statusLine,
            "Параметр: OverloadRestartAttempts / Не ограничено.  Допустимые величины: Ложь или Истина.  Величина в "
            "системе: Ложь.");
  NumberEdit(11).OnFocusGained();
  EXPECT_EQ(owner.statusLine,
            "Параметр: OverloadRestartAttempts.  Допустимые величины: 0 ... 254.  Величина в системе: 5.");
  EXPECT_EQ(attempts.FormatValue(255), "Не ограничено = Истина");
  EXPECT_EQ(attempts.FormatValue(7), "7");

  // Limits exactly the special value: in Unacceptable only the switch is marked.
  attempts.SetLimits(255, 255, 255);
  Type(NumberEdit(11), "3");
  EXPECT_EQ(attempts.Mark(), ControlMark::Unacceptable);
  EXPECT_EQ(Box(11).Mark(), ControlMark::Unacceptable);
  EXPECT_EQ(NumberEdit(11).Mark(), ControlMark::Normal);
  NumberEdit(11).OnFocusGained();
  EXPECT_EQ(owner.statusLine,
            "Параметр: OverloadRestartAttempts.  Допустимые величины: Нет.  Величина в системе: Нет.");
  // System value special, entry out of range: the switch shows the change, the number the fault.
  attempts.SetLimits(255, 0, 10);
  Type(NumberEdit(11), "20");
  EXPECT_EQ(Box(11).Mark(), ControlMark::Changed);
  EXPECT_EQ(NumberEdit(11).Mark(), ControlMark::Unacceptable);
  // Changed while the switch is special: the number is inactive.
  attempts.SetLimits(5, 0, 255);
  Box(11).OnClicked();
  EXPECT_EQ(attempts.Entry(), 255);
  EXPECT_EQ(Box(11).Mark(), ControlMark::Changed);
  EXPECT_EQ(NumberEdit(11).Mark(), ControlMark::Inactive);
}

TEST_F(ValueModelTest, BitFieldTextsAndMarks) {
  auto& bits = *static_cast<CBitFieldParameter*>(inverter.Slot(22));
  auto& box = static_cast<CCheckBinding*>(bits.Bit(0))->Button();
  EXPECT_EQ(bits.FormatValue(0x0003), "Разрешение сигнализации замыкания на землю = Истина, 1?");
  EXPECT_EQ(bits.FormatValue(0x0000), "Разрешение сигнализации замыкания на землю = Ложь");
  bits.SetLimits(0x0007, 0, 7);
  bits.ShowSystemValue();
  EXPECT_EQ(bits.Entry(), 7);  // unbound bits keep what was written
  box.OnClicked();
  EXPECT_EQ(bits.Entry(), 6);
  EXPECT_EQ(box.Mark(), ControlMark::Changed);
  EXPECT_EQ(bits.GetFileText(), "0");
  box.OnFocusGained();
  EXPECT_EQ(owner.statusLine,
            "Параметр: BitField1 / Разрешение сигнализации замыкания на землю.  Допустимые величины: Ложь или "
            "Истина.  Величина в системе: Истина.");
  // A bit whose limits agree above it: the allowed text is that one state.
  bits.SetLimits(0x0001, 1, 1);
  bits.UpdateMark();
  box.OnFocusGained();
  EXPECT_NE(owner.statusLine.find("Допустимые величины: Истина."), std::string::npos) << owner.statusLine;
  EXPECT_EQ(box.Mark(), ControlMark::Unacceptable);
}

TEST_F(ValueModelTest, FileTextsOfEveryKind) {
  struct Case {
    ParameterCatalogue* catalogue;
    int slot;
    std::string text;
    bool accepted;
    std::string fileTextAfter;  // when accepted
  };
  const std::vector<Case> cases = {
      {&inverter, 0, "\"40.0\"", true, "\"40.0\""},
      {&inverter, 0, "  \"40.0\"   ", false, ""},  // leading blanks are removed by the file reader
      {&inverter, 0, "\"40.0\" x", false, ""},
      {&inverter, 0, "\"letters\"", true, "\"letters\""},
      {&inverter, 11, "0, \"5\"", true, "0, \"5\""},
      {&inverter, 11, "1, \"\"", true, "1, \"\""},
      {&inverter, 11, "1", false, ""},
      {&inverter, 11, "1 ,\t\"\"  ", true, "1, \"\""},
      {&inverter, 11, "1, 5", false, ""},
      {&inverter, 22, "1", true, "1"},
      {&inverter, 22, "1, , ", true, "1"},
      {&inverter, 22, "", false, ""},
      {&inverter, 22, "1, 1", false, ""},  // bit 1 has no control: its field must be empty
      {&inverter, 22, "1,,,,,,,,,,,,,,,,", false, ""},  // a field after bit 15
      {&bypass, 0, "1", true, "1"},
      {&bypass, 0, "2", false, ""},
  };
  for (const Case& c : cases) {
    CParameterValue& value = *c.catalogue->Slot(c.slot);
    value.ClearEntry();
    EXPECT_EQ(value.ParseFileText(c.text, true), c.accepted) << c.slot << " '" << c.text << "'";
    EXPECT_EQ(value.GetFileText(), "") << "a check changes no control";
    if (!c.accepted) continue;
    EXPECT_TRUE(value.ParseFileText(c.text, false));
    EXPECT_EQ(value.GetFileText(), c.fileTextAfter) << c.slot << " '" << c.text << "'";
  }
  // A present bit whose field is empty gives an invalid entry.
  CParameterValue& bits = *inverter.Slot(22);
  EXPECT_TRUE(bits.ParseFileText(", ", false));
  EXPECT_FALSE(bits.EntryValid());
}

}  // namespace
}  // namespace kestrava
