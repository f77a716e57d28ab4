#pragma once
// The run's core objects (SupervisorCore) connected to the in-process power-system
// simulator on a pseudo-terminal, as the programs compose them, with recording views of
// the main window and the phase dialog (which picks phase 1) and a scripted prompt.
// UI thread only.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "app/startup/SupervisorCore.h"
#include "monitor/FakeMainView.h"
#include "monitor/FakePhaseView.h"
#include "monitor/FakePrompt.h"
#include "sim/SimOptions.h"
#include "sim/SimServer.h"
#include "sim/SimSteadyClock.h"
#include "sim/SimSystem.h"
#include "sim/SimUnit.h"

namespace kestrava::test {

constexpr auto kSimWait = std::chrono::seconds(30);

inline sim::SimOptions QuietSystem(int modules = 2) {
  sim::SimOptions options;
  options.modules = modules;
  options.drift = false;
  options.eventIntervalMs = 0;
  options.logEntries = 2;
  return options;
}

class SimCoreFixture : public testing::Test {
 protected:
  explicit SimCoreFixture(const sim::SimOptions& options = QuietSystem())
      : system(options, clock), server(system, sim::SimServerOptions{}), core(prompt) {
    EXPECT_EQ(server.Open(), "");
    EXPECT_EQ(server.Start(), "");
    view.confirmConnection = [](CConnectionDialog::Mode) { return true; };
    phaseView.onRun = [this] {
      core.PhaseDialog().OnPhaseClicked(1);
      core.PhaseDialog().OnApply();
    };
  }
  ~SimCoreFixture() override {
    core.CloseLink(kSimWait);
    server.Stop();
  }

  // Connects and waits until the poll cycle has found `module`.
  void Connect(int module = 1) {
    core.PhaseDialog().AttachView(&phaseView);
    core.MainDialog().OnInitDialog(view, 800, 600);
    core.Settings().portName = server.slavePath();
    core.Settings().baudRate = 19200;
    core.Settings().timeoutMs = 500;
    core.MainDialog().OnConnect();
    ASSERT_TRUE(WaitFor([&] { return core.MainDialog().Cycle().State(module) == ModuleState::Identified; }));
  }
  bool WaitFor(const std::function<bool()>& done) { return core.Queue().PumpUntil(done, kSimWait); }

  bool OutputConnected(int module) {
    bool connected = false;
    system.Inspect(sim::SimUnitRef{0, static_cast<uint8_t>(module)},
                   [&](const sim::SimUnit* unit) { connected = unit != nullptr && unit->inverter.outputConnected; });
    return connected;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& shown : prompt.shown) texts.push_back(shown.text);
    return texts;
  }

  sim::SimSteadyClock clock;
  sim::SimSystem system;
  sim::SimServer server;
  FakeMainView view;
  FakePhaseView phaseView;
  FakePrompt prompt;
  SupervisorCore core;
};

}  // namespace kestrava::test
