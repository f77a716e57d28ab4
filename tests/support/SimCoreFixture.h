#pragma once
// The run's core objects (SupervisorCore) connected to the in-process power-system
// simulator on a pseudo-terminal, as the programs compose them, with recording views of
// the main window and the phase dialog (which picks phase 1) and a scripted prompt. The
// core opens its port through `opener` when one is given (a test's recording port around
// the real one). A test whose own members must outlive the core (what its fakes report
// into) keeps them in a base class named before this one. UI thread only.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor/FakeMainView.h"
#include "monitor/FakePhaseView.h"
#include "monitor/FakePrompt.h"
#include "sim/SimUnit.h"
#include "startup/SupervisorCore.h"
#include "support/SimFixture.h"

namespace kestrava::test {

class SimCoreFixture : public SimFixture {
 protected:
  explicit SimCoreFixture(const sim::SimOptions& options = QuietSystem(), CLinkEngine::PortOpener opener = {})
      : SimFixture(options), core(prompt, std::move(opener)) {
    view.confirmConnection = [](CConnectionDialog::Mode) { return true; };
    phaseView.onRun = [this] {
      core.PhaseDialog().OnPhaseClicked(1);
      core.PhaseDialog().OnApply();
    };
  }
  ~SimCoreFixture() override { core.CloseLink(kSimWait); }

  // Connects at the base time-out `timeoutMs` and waits until the poll cycle has found `module`.
  void Connect(int module = 1, int timeoutMs = 500) {
    StartConnection(timeoutMs);
    ASSERT_TRUE(WaitIdentified(core, module));
  }
  // Opens the windows and connects; the connection is under way when this returns.
  void StartConnection(int timeoutMs) {
    AttachViews(core, view, phaseView);
    Dial(core, timeoutMs);
  }
  bool WaitFor(const std::function<bool()>& done) { return SimFixture::WaitFor(core, done); }

  bool OutputConnected(int module) {
    bool connected = false;
    system.Inspect(sim::SimUnitRef{0, static_cast<uint8_t>(module)},
                   [&](const sim::SimUnit* unit) { connected = unit != nullptr && unit->inverter.outputConnected; });
    return connected;
  }
  // The texts of the message boxes shown so far.
  std::vector<std::string> Messages() const { return prompt.Texts(); }

  FakeMainView view;
  FakePhaseView phaseView;
  FakePrompt prompt;
  SupervisorCore core;
};

}  // namespace kestrava::test
