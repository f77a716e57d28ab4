// The DC bus behind the modules' inputs: it runs down under load without mains, the
// modules warn (fault 26) and then stop their output (event 0x82) at their parameters'
// levels, and they start again once the mains has charged it; and the whole system
// falling silent on command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimTestRequests.h"
#include "sim/SimControl.h"
#include "sim/SimManualClock.h"
#include "sim/SimUnit.h"

namespace kestrava::sim {
namespace {

using test::Ask;
using test::Poll;

struct ModuleReading {
  int inputTenthsV;
  bool outputConnected;
  bool inputLow;  // fault 26
  uint8_t lastEvent;
};

class SimDcBusTest : public ::testing::Test {
 protected:
  SimDcBusTest() {
    options_.modules = 2;
    options_.drift = false;
    options_.eventIntervalMs = 0;
    options_.batteryMinutes = 1;  // 54.0 V down to 38.0 V in 60 s: 16 V a minute
    system_ = std::make_unique<SimSystem>(options_, clock_);
  }
  // Module 1 as its status reply reports it after `seconds` more seconds.
  ModuleReading After(int seconds) {
    for (int s = 0; s < seconds; ++s) {
      clock_.Advance(1000);
      system_->Advance();
    }
    const auto replies = Ask(*system_, Poll(0x01, 0x63));
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return {};
    const SimFrame& r = replies[0];
    // Fault 26 is bit 2 of the fault set's fourth byte (bytes 7 .. 14, bit n in byte n / 8).
    return {r[28] << 8 | r[29], (r[5] & 0x01) != 0, (r[10] & 0x04) != 0, r[6]};
  }

  SimManualClock clock_;
  SimOptions options_;
  std::unique_ptr<SimSystem> system_;
};

TEST_F(SimDcBusTest, TheBusRunsDownWithoutMainsAndChargesWithIt) {
  ModuleReading m = After(5);
  EXPECT_EQ(m.inputTenthsV, 540) << "float charge with mains";
  ASSERT_EQ(system_->SetMains(0, false), "");
  // 540 - 8/3 tenths a second: 37 s give 441.3 (still above the start level 44.0 V of
  // the site's parameters), 38 s give 438.7.
  m = After(37);
  EXPECT_EQ(m.inputTenthsV, 441);
  EXPECT_FALSE(m.inputLow);
  EXPECT_TRUE(m.outputConnected);
  m = After(1);
  EXPECT_EQ(m.inputTenthsV, 439);
  EXPECT_TRUE(m.inputLow) << "below InputLowStartLevel 44.0 V";
  EXPECT_TRUE(m.outputConnected);
  // The stop level 40.0 V: 52 s give 401.3, 53 s 398.7.
  m = After(14);
  EXPECT_EQ(m.inputTenthsV, 401);
  EXPECT_TRUE(m.outputConnected);
  m = After(1);
  EXPECT_EQ(m.inputTenthsV, 399);
  EXPECT_FALSE(m.outputConnected) << "at InputLowStopLevel 40.0 V";
  // Without load the bus no longer falls.
  m = After(10);
  EXPECT_EQ(m.inputTenthsV, 399);
  EXPECT_FALSE(m.outputConnected);
  // The mains charges the bus back at the same rate; the output starts again once the
  // input has stood at the start level 44.0 V for InputLowStartDelay (30 s).
  ASSERT_EQ(system_->SetMains(0, true), "");
  m = After(15);  // 398.7 + 40.0
  EXPECT_EQ(m.inputTenthsV, 439);
  EXPECT_FALSE(m.outputConnected);
  m = After(1);  // 441.3: at the start level from here on
  EXPECT_EQ(m.inputTenthsV, 441);
  EXPECT_TRUE(m.inputLow) << "fault 26 ends only 1 V above the start level";
  m = After(29);
  EXPECT_FALSE(m.outputConnected);
  m = After(1);
  EXPECT_TRUE(m.outputConnected) << "30 s at the start level";
  EXPECT_FALSE(m.inputLow);
  m = After(60);
  EXPECT_EQ(m.inputTenthsV, 540) << "back at the float charge";
}

TEST_F(SimDcBusTest, TheStopIsLoggedAsLowInputAndEveryModuleStops) {
  ASSERT_EQ(system_->SetMains(0, false), "");
  After(60);
  for (uint8_t module : {1, 2}) {
    system_->Inspect(SimUnitRef{0, module}, [module](const SimUnit* unit) {
      ASSERT_NE(unit, nullptr);
      EXPECT_FALSE(unit->inverter.outputConnected) << int(module);
      EXPECT_TRUE(unit->HasFault(26)) << int(module);
    });
  }
  // The stop for low input is the module's last event, as the system reports it too.
  system_->Inspect(SimUnitRef{0, 0x01}, [](const SimUnit* unit) { EXPECT_EQ(unit->lastEvent, 0x82); });
  const auto system = Ask(*system_, Poll(0xFF, 0x61));
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(system[0][5] & 0x61, 0x01) << "on the reserve, no output connected";
  EXPECT_EQ(system[0][27], 0x82) << "module 1's last event in the system status";
}

// With four modules no one of them can carry the whole load: they stop together and
// start again together, else the last to stop or the first to start trips (fault 25).
TEST_F(SimDcBusTest, FourModulesStopTogetherAndStartAgainTogether) {
  options_.modules = 4;
  system_ = std::make_unique<SimSystem>(options_, clock_);
  struct Stage {
    const char* when;
    bool mains;
    int seconds;
    bool connected;
    uint8_t lastEvent;
  };
  const Stage stages[] = {
      {"at the stop level", false, 60, false, 0x82},
      {"39.9 V + 40.0 V: at the start level, 29 s to wait", true, 45, false, 0x5A},  // fault 26 ended
      {"30 s at the start level", true, 1, true, 0xA0},
      {"carrying the load from then on", true, 60, true, 0xA0},
  };
  for (const Stage& stage : stages) {
    ASSERT_EQ(system_->SetMains(0, stage.mains), "");
    After(stage.seconds);
    for (uint8_t module = 1; module <= 4; ++module) {
      system_->Inspect(SimUnitRef{0, module}, [&stage, module](const SimUnit* unit) {
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->inverter.outputConnected, stage.connected) << stage.when << ", module " << int(module);
        EXPECT_EQ(unit->lastEvent, stage.lastEvent) << stage.when << ", module " << int(module);
        EXPECT_FALSE(unit->HasFault(25)) << stage.when << ", module " << int(module);
      });
    }
  }
}

TEST_F(SimDcBusTest, SilentSystemAnswersNothingUntilPresentAgain) {
  SimControl control(*system_, nullptr);
  bool quit = false;
  EXPECT_EQ(control.Execute("silent system", quit), "ok");
  for (uint8_t unit : {0xFF, 0x01, 0x02, 0xFA}) EXPECT_TRUE(Ask(*system_, Poll(unit, 0x01)).empty()) << int(unit);
  EXPECT_EQ(control.Execute("absent system", quit).rfind("error: ", 0), 0u);
  EXPECT_EQ(control.Execute("present system", quit), "ok");
  EXPECT_EQ(Ask(*system_, Poll(0xFF, 0x61)).size(), 1u);
  EXPECT_EQ(Ask(*system_, Poll(0x01, 0x01)).size(), 1u);
}

}  // namespace
}  // namespace kestrava::sim
