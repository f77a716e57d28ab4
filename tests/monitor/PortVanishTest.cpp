// The core as the programs compose it (SupervisorCore) against the in-process simulator,
// with every window in the middle of a transaction when the port vanishes under it (the
// simulator closes its side of the terminal): the link ends in PortError with the
// system's reason, each window ends its transaction with its own link-failure message,
// and a Connect to a new simulator brings them all back to work. A close the user asked
// for ends the same transactions without a message.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "eventlog/FakeLogView.h"
#include "support/SimCoreFixture.h"

namespace kestrava::test {
namespace {

class PortVanishTest : public SimCoreFixture {
 protected:
  PortVanishTest() {
    core.LogWindows().SetViewMaker([](CEventLogWindow& window) { return std::make_unique<FakeLogView>(window); });
  }
  CEventLogWindow& OpenLog(int unit) {
    core.MainDialog().LogWindows().Enter(unit, core.LogWindows().Create(unit));
    return *dynamic_cast<CEventLogWindow*>(core.MainDialog().LogWindows().Find(unit));
  }
  // How many message boxes with `caption` said `text`.
  size_t Said(const std::string& caption, const std::string& text) const {
    size_t count = 0;
    for (const auto& shown : prompt.shown) count += shown.caption == caption && shown.text == text;
    return count;
  }
  // Starts a read of every parameter of the inverter bar, the information of module 1
  // and the read of module 1's log; each is under way when this returns.
  void StartEveryWindow() {
    // The log window asks once the poll cycle has brought the module's log head.
    CEventLogWindow& log = OpenLog(1);
    ASSERT_TRUE(WaitFor([&] { return log.State() == LogWindowState::Requesting; }));
    core.InverterBar().OnReadButton();
    ASSERT_EQ(core.InverterBar().State(), BarState::UserRead);
    core.ModuleControl().OpenFor(1);
    core.ModuleControl().OnInformation();
    ASSERT_NE(core.ModuleControl().Step(), CommandStep::Idle);
  }
  bool LogReadWhole(const CEventLogWindow& log, int unit) {
    return WaitFor([&] {
      const ModuleLogReader* reader = log.Reader(unit);
      return log.State() == LogWindowState::Waiting && reader != nullptr && reader->state == LogReaderState::UpToDate;
    });
  }
};

TEST_F(PortVanishTest, EveryBusyWindowEndsWithTheLinkAndANewConnectBringsThemBack) {
  Connect(2);
  // Module 2's log is read and traced; the inverter bar has read at link-up.
  CEventLogWindow& tracing = OpenLog(2);
  ASSERT_TRUE(LogReadWhole(tracing, 2));
  ASSERT_TRUE(WaitFor([&] { return core.InverterBar().State() == BarState::Ready; }));
  ASSERT_NO_FATAL_FAILURE(StartEveryWindow());
  CEventLogWindow& reading = *dynamic_cast<CEventLogWindow*>(core.MainDialog().LogWindows().Find(1));
  server.Vanish();
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().ConnectionPhase() == 0; }));
  EXPECT_EQ(core.Engine().State(), LinkState::PortError);
  const std::string status = view.texts[MainControl::StatusText];
  EXPECT_EQ(status.rfind("Состояние: Ошибка последовательного порта (", 0), 0u) << status;
  EXPECT_NE(status.find("Input/output error)"), std::string::npos) << status;

  // Each window has ended what it was doing, and said so once.
  EXPECT_EQ(core.InverterBar().State(), BarState::NoLink);
  EXPECT_EQ(Said(core.InverterBar().WindowTitle(), "Соединение потеряно"), 1u);
  EXPECT_EQ(core.ModuleControl().Step(), CommandStep::Idle);
  EXPECT_EQ(core.ModuleControl().LastOutcome(), CModuleControlDialog::Outcome::LinkError);
  EXPECT_EQ(Said("Управление модулем", "Ошибка связи"), 1u);
  EXPECT_EQ(reading.State(), LogWindowState::Stopped);
  EXPECT_EQ(tracing.State(), LogWindowState::Stopped);
  EXPECT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());

  // A new simulator on a new terminal, and "Соединение" again.
  sim::SimServer again(system, sim::SimServerOptions{});
  ASSERT_EQ(again.Open(), "");
  ASSERT_EQ(again.Start(), "");
  core.Settings().portName = again.slavePath();
  core.MainDialog().OnConnect();
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().Cycle().State(2) == ModuleState::Identified; }));
  EXPECT_EQ(view.texts[MainControl::StatusText], "Состояние: Соединен");
  prompt.shown.clear();
  ASSERT_TRUE(WaitFor([&] { return core.InverterBar().State() == BarState::Ready; }));
  core.InverterBar().OnReadButton();
  ASSERT_TRUE(WaitFor([&] { return core.InverterBar().State() == BarState::Ready; }));
  EXPECT_EQ(core.InverterBar().Status(), ValuesStatus::Consistent);
  core.ModuleControl().OpenFor(1);
  core.ModuleControl().OnInformation();
  ASSERT_TRUE(WaitFor([&] { return core.ModuleControl().Step() == CommandStep::Idle; }));
  EXPECT_EQ(core.ModuleControl().LastOutcome(), CModuleControlDialog::Outcome::Confirmed);
  EXPECT_EQ(core.ModuleInfo().CurrentText().rfind("Информация для Модуль 1.", 0), 0u);
  for (auto [window, unit] : {std::pair{&reading, 1}, std::pair{&tracing, 2}}) {
    window->OnReadAgain();
    EXPECT_TRUE(LogReadWhole(*window, unit)) << unit;
  }
  EXPECT_TRUE(prompt.shown.empty()) << testing::PrintToString(Messages());
  EXPECT_TRUE(core.CloseLink(kSimWait));
}

// "Разъединить" while the same windows are busy: the close was asked for, so each ends
// its transaction without a word.
TEST_F(PortVanishTest, ACloseAskedForEndsEveryBusyWindowSilently) {
  Connect(2);
  ASSERT_TRUE(WaitFor([&] { return core.InverterBar().State() == BarState::Ready; }));
  ASSERT_NO_FATAL_FAILURE(StartEveryWindow());
  CEventLogWindow& reading = *dynamic_cast<CEventLogWindow*>(core.MainDialog().LogWindows().Find(1));
  core.MainDialog().OnDisconnect();
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().ConnectionPhase() == 0; }));
  EXPECT_EQ(core.Engine().State(), LinkState::Closed);
  EXPECT_EQ(core.InverterBar().State(), BarState::NoLink);
  EXPECT_EQ(core.ModuleControl().Step(), CommandStep::Idle);
  EXPECT_EQ(reading.State(), LogWindowState::Stopped);
  EXPECT_TRUE(prompt.shown.empty()) << testing::PrintToString(Messages());
  EXPECT_FALSE(core.MainDialog().CloseAsked());
}

}  // namespace
}  // namespace kestrava::test
