// The main window's logic, composed as the programs compose it, against the in-process
// power-system simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeMainView.h"
#include "FakePhaseView.h"
#include "FakePrompt.h"
#include "support/SimFixture.h"

namespace kestrava {
namespace {

using test::kSimWait;

// Runs the supervisor core against a simulated power system and checks what reaches the status
// lists, the cycle report and the phase dialog. The fixture owns the simulator and the fake views;
// a test may pin readings, then builds a local core, connects it and drives it with WaitFor until
// a condition on the core or the views holds. Expectations come after such waits because polling
// spreads its results over several cycles.
sim::SimOptions TwoModules() { return test::QuietSystem(2, 5); }

class SimEndToEndTest : public test::SimFixture {
 protected:
  explicit SimEndToEndTest(const sim::SimOptions& options = TwoModules()) : SimFixture(options) {
    view.confirmConnection = [](CConnectionDialog::Mode) { return true; };
  }

  // A failed ASSERT leaves Pin alone: the readings after the refused one stay unset, and the
  // calling test goes on with the failure recorded.
  void Pin(uint8_t unit, const std::vector<std::pair<std::string, int>>& readings) {
    for (const auto& [name, value] : readings) ASSERT_EQ(system.SetReading(sim::SimUnitRef{0, unit}, name, value), "");
  }
  // Connects `core` to the simulator at a short time-out.
  void Connect(SupervisorCore& core) {
    AttachViews(core, view, phaseView);
    Dial(core, 300);
    ASSERT_EQ(core.MainDialog().ConnectionPhase(), 1);
  }

  // These outlive the core, which is a local of the test body and is gone before the fixture's
  // members are destroyed.
  test::FakeMainView view;
  test::FakePhaseView phaseView;
  test::FakePrompt prompt;
};

TEST_F(SimEndToEndTest, RowsAndSystemTotalsOfPinnedReadings) {
  // Current, frequency and input voltage are given in tenths, temperatures in kelvins. Power 1234
  // shows rounded to tens as 1230; temp1 310 gives 310 - 273 = 37 °C, then 37 * 9 / 5 + 32 = 98 °F
  // with the fraction dropped.
  Pin(1, {{"power", 1234}, {"apparent", 1500}, {"current", 57}, {"load", 40}, {"output-voltage", 230},
          {"frequency", 500}, {"input-voltage", 2300}, {"input-current", 6}, {"temp1", 310}, {"temp2", 305}});
  Pin(2, {{"power", 1001}, {"apparent", 1100}, {"current", 450}, {"load", 30}, {"output-voltage", 231},
          {"frequency", 501}, {"input-voltage", 2311}, {"input-current", 5}, {"temp1", 320}, {"temp2", 330}});
  // 0xFA addresses the bypass in the simulator, while the core holds it at index 21. Its power is
  // in tenths of a kilowatt: 98 shows as 9.8кВт.
  Pin(0xFA, {{"switch", 1}, {"inverter-voltage", 231}, {"mains-frequency", 499}, {"power", 98}, {"temp", 300}});
  SupervisorCore core(prompt);
  Connect(core);
  CMainDialog& main = core.MainDialog();
  ASSERT_TRUE(WaitFor(core, [&] { return main.CompletedCycles() >= 3; }));

  const std::vector<std::pair<int, std::string>> moduleOne = {
      {1, "Выход подключен"}, {4, "1230Вт"}, {5, "1500В*А"}, {6, "5.7 A"},         {7, "40 %"},
      {8, "230В"},            {9, "50.0Гц"}, {10, "230.0В"}, {11, "6 A"},          {12, "37 °C/98 °F"},
      {13, "32 °C/89 °F"},    {19, ""},      {20, ""},       {21, "Синхронизация"},
  };
  for (const auto& [column, text] : moduleOne) EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 1", column), text) << column;
  EXPECT_FALSE(view.Cell(StatusList::Modules, "Модуль 1", 22).empty());

  // Both synchronised: the later module gives the reference frequency.
  const std::vector<std::pair<int, std::string>> totals = {
      {4, "2240Вт"}, {5, "2600В*А"}, {6, "50.7 A"}, {7, "35 %"}, {8, "231В"},
      {9, "50.1Гц"}, {10, "230.6В"}, {11, "11 A"},  {19, "-"},   {20, "-"},
  };
  // Power is summed before rounding: 1234 + 1001 = 2235 gives 2240, where adding the rounded rows
  // would give 2230. Current is 57 + 450 = 507, shown as 50.7 A, and output voltage is the mean
  // rounded up, (230 + 231 + 1) div 2 = 231.
  for (const auto& [column, text] : totals) EXPECT_EQ(view.Cell(StatusList::Modules, "Система", column), text) << column;
  EXPECT_EQ(view.Cell(StatusList::Modules, "Система", 22), "Номер системы: 1");
  EXPECT_EQ(main.AverageInputVoltage(), 2306);
  EXPECT_EQ(main.HottestTemperature(), 330);
  EXPECT_TRUE(main.AnyOutputConnected());

  EXPECT_EQ(view.Cell(StatusList::Bypass, "Обводная цепь", 1), "Подключение к сети");
  EXPECT_EQ(view.Cell(StatusList::Bypass, "Обводная цепь", 5), "231В");
  EXPECT_EQ(view.Cell(StatusList::Bypass, "Обводная цепь", 8), "49.9Гц");
  EXPECT_EQ(view.Cell(StatusList::Bypass, "Обводная цепь", 11), "9.8кВт");
  EXPECT_EQ(view.Cell(StatusList::Bypass, "Обводная цепь", 13), "27 °C/80 °F");
  EXPECT_TRUE(main.ParameterMemoryHealthy(21));
  EXPECT_EQ(view.FirstColumn(StatusList::Modules), (std::vector<std::string>{"Система", "Модуль 1", "Модуль 2"}));
}

TEST_F(SimEndToEndTest, ModuleThatFallsSilentEndsWithoutLink) {
  SupervisorCore core(prompt);
  Connect(core);
  CMainDialog& main = core.MainDialog();
  ASSERT_TRUE(WaitFor(core, [&] { return main.Cycle().State(2) == ModuleState::Identified && main.CompletedCycles() >= 2; }));
  // Marks where the history ends now, so that texts from the search and the first cycles stay out
  // of the comparison below.
  const size_t textsBefore = view.CellHistory("Модуль 2", 1).size();
  ASSERT_EQ(system.SetPresence(sim::SimUnitRef{0, 2}, sim::SimPresence::Silent), "");
  ASSERT_TRUE(WaitFor(core, [&] { return main.Cycle().State(2) == ModuleState::Lost; }));
  std::vector<std::string> ownTexts;
  const auto history = view.CellHistory("Модуль 2", 1);
  // The text skipped here may come any number of times; what remains must be the exact sequence of
  // two missed answers and then the loss.
  for (size_t i = textsBefore; i < history.size(); ++i)
    if (history[i] != "Не отвечает") ownTexts.push_back(history[i]);
  // The first status poll after the change may still have been answered.
  if (!ownTexts.empty() && ownTexts.front() == "Выход подключен") ownTexts.erase(ownTexts.begin());
  EXPECT_EQ(ownTexts, (std::vector<std::string>{"Нет ответа", "Нет ответа", "Нет связи"}));
  EXPECT_TRUE(main.IsModulePresent(1));
  EXPECT_FALSE(main.IsModulePresent(2));
  // Answering again: the system reports it, and it is found again.
  ASSERT_EQ(system.SetPresence(sim::SimUnitRef{0, 2}, sim::SimPresence::Present), "");
  ASSERT_TRUE(WaitFor(core, [&] { return main.Cycle().State(2) == ModuleState::Identified; }));
}

TEST_F(SimEndToEndTest, CoreClosesALinkStillOpenWhenItGoes) {
  {
    // No CloseLink before the scope ends: destroying the core has to be enough to release the
    // terminal.
    SupervisorCore core(prompt);
    Connect(core);
    ASSERT_TRUE(WaitFor(core, [&] { return core.MainDialog().CompletedCycles() >= 1; }));
  }
  // A second run finds the terminal free and the link comes up again.
  SupervisorCore core(prompt);
  Connect(core);
  ASSERT_TRUE(WaitFor(core, [&] { return core.MainDialog().CompletedCycles() >= 1; }));
  EXPECT_TRUE(core.CloseLink(kSimWait));
  EXPECT_EQ(core.MainDialog().ConnectionPhase(), 0);
  EXPECT_FALSE(core.Engine().IsLinkOpen());
}

sim::SimOptions ThreePhases() {
  sim::SimOptions options = TwoModules();
  options.threePhase = true;
  return options;
}

TEST_F(SimEndToEndTest, LastCycleKeepsTheDecodedRepliesOfAFullCycle) {
  Pin(1, {{"load", 40}, {"power", 1234}, {"output-voltage", 230}, {"input-voltage", 2300}});
  Pin(2, {{"load", 30}, {"input-voltage", 2311}});
  SupervisorCore core(prompt);
  Connect(core);
  CMainDialog& main = core.MainDialog();
  ASSERT_TRUE(WaitFor(core, [&] { return main.CompletedCycles() >= 3; }));
  {
    // The reference is kept to this block, where no cycles run; later checks fetch the report
    // afresh, as further cycles change it.
    const CycleReport& r = main.LastCycle();
    ASSERT_TRUE(r.system.has_value());
    EXPECT_EQ(r.systemMissedInRow, 0u);
    EXPECT_TRUE(r.answered[1] && r.answered[2] && r.answered[21]);
    EXPECT_FALSE(r.answered[3]);
    EXPECT_TRUE(r.systemPolled && r.polled[1] && r.polled[2] && r.polled[21]);
    // Either unit may have been probed in this cycle, so the check rules out only both at once.
    EXPECT_FALSE(r.polled[3] && r.polled[4]) << "absent units are probed one per cycle at most";
    ASSERT_TRUE(r.inverters[1].has_value() && r.inverters[2].has_value());
    EXPECT_EQ(r.inverters[1]->load, 40);
    EXPECT_EQ(r.inverters[1]->activePower, 1234);
    EXPECT_FALSE(r.inverters[3].has_value());
    EXPECT_TRUE(r.bypass.has_value());
    EXPECT_EQ(r.averageInputVoltage, 2306);  // (2300 + 2311 + 1) div 2, as the system row shows it
    EXPECT_EQ(r.averageInputVoltage, main.AverageInputVoltage());
    EXPECT_EQ(r.hottestTemperature, main.HottestTemperature());
    EXPECT_GE(r.referenceFrequency, 0);
  }

  // A silent line: the count of cycles without the system's answer grows.
  ASSERT_EQ(server.faults().SetRate("drop", 1.0), "");
  ASSERT_TRUE(WaitFor(core, [&] { return main.LastCycle().systemMissedInRow >= 2; }));
  EXPECT_FALSE(main.LastCycle().system.has_value());
  EXPECT_FALSE(main.LastCycle().inverters[1].has_value());
  // A system that missed its poll is left out of the next cycles: the report tells them apart.
  ASSERT_TRUE(WaitFor(core, [&] { return !main.LastCycle().systemPolled; }));
  // Two kinds of cycle must be seen: one that skipped the system, then one that asked it and got
  // nothing. The system's reply is missing in both, so only systemPolled separates them.
  ASSERT_TRUE(WaitFor(core, [&] { return main.LastCycle().systemPolled && !main.LastCycle().system; }));
  ASSERT_EQ(server.faults().SetRate("drop", 0.0), "");
  ASSERT_TRUE(WaitFor(core, [&] { return main.LastCycle().system.has_value(); }));
  EXPECT_EQ(main.LastCycle().systemMissedInRow, 0u);

  ASSERT_TRUE(core.CloseLink(kSimWait));
  // Closing the link clears the report, so old readings cannot pass for current ones.
  EXPECT_FALSE(main.LastCycle().system.has_value());
  EXPECT_FALSE(main.LastCycle().inverters[1].has_value());
}

class ThreePhaseEndToEndTest : public SimEndToEndTest {
 protected:
  ThreePhaseEndToEndTest() : SimEndToEndTest(ThreePhases()) {}
};

TEST_F(ThreePhaseEndToEndTest, ChosenPhaseIsReachedThroughTheController) {
  SupervisorCore core(prompt);
  // Set before Connect, because the dialog may open during any wait after it. The phase is picked
  // and applied while the dialog runs, as a user would do it.
  phaseView.onRun = [&] {
    core.PhaseDialog().OnPhaseClicked(2);
    core.PhaseDialog().OnApply();
  };
  Connect(core);
  CMainDialog& main = core.MainDialog();
  // Before a phase is chosen only the controller answers; it offers the dialog.
  ASSERT_TRUE(WaitFor(core, [&] { return phaseView.runs == 1; }));
  EXPECT_EQ(core.Engine().SelectedPhase(), 2);
  // The effects of the choice arrive over several cycles, so all conditions are waited for
  // together rather than asserted one by one.
  ASSERT_TRUE(WaitFor(core, [&] {
    return main.Cycle().State(1) == ModuleState::Identified && main.Cycle().State(2) == ModuleState::Identified &&
           view.Cell(StatusList::Modules, "Трехфазная система", 1) == "Выбрана фаза L2" &&
           !view.Cell(StatusList::Modules, "Модуль 2", 4).empty();
  }));
  EXPECT_EQ(main.Cycle().State(25), ModuleState::Identified);
  EXPECT_EQ(view.FirstColumn(StatusList::Modules),
            (std::vector<std::string>{"Система", "Трехфазная система", "Модуль 1", "Модуль 2"}));
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 1", 1), "Выход подключен");
  // The choice holds: the cycles run since then have not offered the dialog again.
  EXPECT_EQ(phaseView.runs, 1);
}

}  // namespace
}  // namespace kestrava
