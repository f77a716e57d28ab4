#pragma once
// The in-process power-system simulator on a pseudo-terminal, for the end-to-end tests
// that connect the core, composed as the programs compose it (SupervisorCore), to a live
// system: started before the test, stopped after it (after any core the test made, which
// closes its link first). The helpers attach the recording views, point a core at the
// simulator's terminal and connect it, and handle the core's queue until a state is
// reached. UI thread only.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "monitor/FakeMainView.h"
#include "monitor/FakePhaseView.h"
#include "sim/SimOptions.h"
#include "sim/SimServer.h"
#include "sim/SimSteadyClock.h"
#include "sim/SimSystem.h"
#include "startup/SupervisorCore.h"

namespace kestrava::test {

// How long a wait for the simulator gives it: generous for a loaded machine.
inline constexpr auto kSimWait = std::chrono::seconds(60);

// `modules` modules, the bypass and the system, with readings that do not drift, no events
// of their own and `logEntries` entries in each log.
inline sim::SimOptions QuietSystem(int modules = 2, int logEntries = 2) {
  sim::SimOptions options;
  options.modules = modules;
  options.drift = false;
  options.eventIntervalMs = 0;
  options.logEntries = logEntries;
  return options;
}

class SimFixture : public testing::Test {
 protected:
  explicit SimFixture(const sim::SimOptions& options) : system(options, clock), server(system, sim::SimServerOptions{}) {
    EXPECT_EQ(server.Open(), "");
    EXPECT_EQ(server.Start(), "");
  }
  ~SimFixture() override { server.Stop(); }

  // Opens the main window's logic on `mainView` with the phase dialog on `phaseView`.
  static void AttachViews(SupervisorCore& core, FakeMainView& mainView, FakePhaseView& phaseView) {
    core.PhaseDialog().AttachView(&phaseView);
    core.MainDialog().OnInitDialog(mainView, 800, 600);
  }
  // Points `core` at the simulator's terminal at 19200 baud and the base time-out
  // `timeoutMs`, and connects as the connect button does.
  void Dial(SupervisorCore& core, int timeoutMs) const {
    core.Settings().portName = server.slavePath();
    core.Settings().baudRate = 19200;
    core.Settings().timeoutMs = timeoutMs;
    core.MainDialog().OnConnect();
  }
  // Handles the core's queue until `done` holds; false when it does not within kSimWait.
  static bool WaitFor(SupervisorCore& core, const std::function<bool()>& done) {
    return core.Queue().PumpUntil(done, kSimWait);
  }
  // Waits until the poll cycle has found `module`.
  static bool WaitIdentified(SupervisorCore& core, int module) {
    return WaitFor(core, [&] { return core.MainDialog().Cycle().State(module) == ModuleState::Identified; });
  }

  sim::SimSteadyClock clock;
  sim::SimSystem system;
  sim::SimServer server;
};

}  // namespace kestrava::test
