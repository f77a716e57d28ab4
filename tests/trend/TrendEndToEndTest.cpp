// The trend history of the core as the programs compose it, against the in-process
// simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "monitor/FakeMainView.h"
#include "monitor/FakePhaseView.h"
#include "monitor/FakePrompt.h"
#include "support/SimFixture.h"

namespace kestrava {
namespace {

using test::kSimWait;

class TrendEndToEndTest : public test::SimFixture {
 protected:
  TrendEndToEndTest() : SimFixture(test::QuietSystem(3, 5)) {}
};

TEST_F(TrendEndToEndTest, TheCoreRecordsTheModulesItPollsAndGapsForOneThatFallsSilent) {
  ASSERT_EQ(system.SetReading(sim::SimUnitRef{0, 2}, "temp1", 330), "");
  ASSERT_EQ(system.SetReading(sim::SimUnitRef{0, 2}, "current", 57), "");
  ASSERT_EQ(system.SetReading(sim::SimUnitRef{0, 0xFA}, "power", 98), "");

  test::FakeMainView view;
  view.confirmConnection = [](CConnectionDialog::Mode) { return true; };
  test::FakePhaseView phaseView;
  test::FakePrompt prompt;
  {
    SupervisorCore core(prompt);
    AttachViews(core, view, phaseView);
    Dial(core, 300);
    ASSERT_EQ(core.MainDialog().ConnectionPhase(), 1);

    const TrendHistory& trends = core.Trends();
    const auto newest = [&](int unit, TrendQuantity quantity) {
      return trends.ValueAt(unit, quantity, trends.Size() - 1);
    };
    ASSERT_TRUE(core.Queue().PumpUntil(
        [&] { return trends.Size() > 0 && newest(2, TrendQuantity::Temperature1).has_value() &&
                     newest(21, TrendQuantity::BypassOutputPower).has_value(); },
        kSimWait));
    EXPECT_EQ(trends.Units(), (std::vector<int>{1, 2, 3, 21}));
    EXPECT_EQ(newest(2, TrendQuantity::Temperature1), 57.0);
    EXPECT_EQ(newest(2, TrendQuantity::OutputCurrent), 5.7);
    EXPECT_EQ(newest(21, TrendQuantity::BypassOutputPower), 9.8);
    EXPECT_LE(trends.Size(), core.MainDialog().CompletedCycles());  // a bucket holds a second's cycles
    for (size_t index = 1; index < trends.Size(); ++index) EXPECT_LE(trends.TimeAt(index - 1), trends.TimeAt(index));

    // Module 3 stops answering: the cycles from then on hold gaps for it, not zeros.
    ASSERT_EQ(system.SetPresence(sim::SimUnitRef{0, 3}, sim::SimPresence::Silent), "");
    const uint32_t silencedAt = core.MainDialog().CompletedCycles();
    // Once the newest bucket holds only cycles after it, it holds a gap for the module.
    ASSERT_TRUE(core.Queue().PumpUntil(
        [&] {
          return core.MainDialog().CompletedCycles() >= silencedAt + 4 && !newest(3, TrendQuantity::Load).has_value();
        },
        kSimWait));
    EXPECT_TRUE(newest(1, TrendQuantity::Load).has_value());
    EXPECT_EQ(trends.Units(), (std::vector<int>{1, 2, 3, 21}));
    ASSERT_TRUE(core.CloseLink(kSimWait));
  }
}

}  // namespace
}  // namespace kestrava
