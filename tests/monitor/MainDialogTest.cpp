// The main window's logic against a scripted power system on a pseudo-terminal,
// through the real link engine: the poll cycle, the row texts, the buttons, the phase
// dialog and the orderly end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FakeInstallation.h"
#include "FakeLogWindow.h"
#include "FakeMainView.h"
#include "FakePeers.h"
#include "FakePhaseView.h"
#include "FakePrompt.h"
#include "link/LinkEngine.h"
#include "monitor/CConnectionDialog.h"
#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"

namespace kestrava {
namespace {

using std::chrono::milliseconds;
using test::Poll;

constexpr auto kGenerous = std::chrono::seconds(30);

// (unit, command) of each poll, for comparing orders.
using Order = std::vector<std::pair<int, int>>;

Order OrderOf(const std::vector<Poll>& polls, size_t from = 0, size_t count = SIZE_MAX) {
  Order order;
  for (size_t i = from; i < polls.size() && order.size() < count; ++i) order.emplace_back(polls[i].unit, polls[i].command);
  return order;
}

class MainDialogTest : public testing::Test {
 protected:
  MainDialogTest() : device(installation.Script()) {
    dialog.SetPeers(peers);
    phase.AttachView(&phaseView);
    view.confirmConnection = [](CConnectionDialog::Mode) { return true; };
    dialog.OnInitDialog(view, 800, 600);
  }

  ~MainDialogTest() override {
    if (dialog.ConnectionPhase() != 0) {
      dialog.OnDisconnect();
      queue.PumpUntil([&] { return dialog.ConnectionPhase() == 0; }, kGenerous);
    }
  }

  // Connects at a short time-out and waits until the first poll has gone out.
  void Connect(int timeoutMs = 400) {
    settings.portName = device.PortName();
    settings.baudRate = 19200;
    settings.timeoutMs = timeoutMs;
    const size_t before = installation.PollCount();
    dialog.OnConnect();
    ASSERT_EQ(dialog.ConnectionPhase(), 1);
    ASSERT_TRUE(WaitPolls(before + 1));
  }
  bool WaitPolls(size_t count) {
    return queue.PumpUntil([&] { return installation.PollCount() >= count; }, kGenerous);
  }
  bool WaitFor(const std::function<bool()>& done) { return queue.PumpUntil(done, kGenerous); }
  // Index of the first poll from `from` on with this unit and command, or -1.
  int FindPoll(int unit, int command, size_t from = 0) const {
    const auto polls = installation.Polls();
    for (size_t i = from; i < polls.size(); ++i)
      if (polls[i].unit == unit && polls[i].command == command) return static_cast<int>(i);
    return -1;
  }
  bool WaitPoll(int unit, int command, size_t from = 0) {
    return WaitFor([&] { return FindPoll(unit, command, from) >= 0; });
  }
  bool Disconnect() {
    dialog.OnDisconnect();
    return WaitFor([&] { return dialog.ConnectionPhase() == 0; });
  }

  test::FakeInstallation installation;
  test::ScriptedDevice device;
  test::FakeMainView view;
  test::FakePhaseView phaseView;
  test::FakeLogFactory logs;
  MainDialogPeers peers{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &logs};
  UiQueue queue;
  test::FakePrompt prompt;
  ConnectionSettings settings;
  CConnectionDialog connection{settings, prompt};
  CLinkEngine engine{queue};
  CPhaseDialog phase{engine};
  CMainDialog dialog{queue, engine, settings, connection, phase, prompt};
};

TEST_F(MainDialogTest, UnconnectedWindow) {
  EXPECT_EQ(view.title, "Kestrava");
  EXPECT_EQ(view.texts[MainControl::StatusText], "Состояние: Не подключен");
  EXPECT_EQ(view.texts[MainControl::FirmwareUpdateButton], "Обновление...");
  EXPECT_EQ(view.texts[MainControl::BypassParametersButton], "Параметры обв. цепи");
  EXPECT_FALSE(view.visible[MainControl::CalibrationButton]);
  EXPECT_EQ(view.minimumWidth, 590);
  EXPECT_EQ(view.minimumHeight, 270);
  EXPECT_EQ(view.timerPeriodMs, 1000);
  for (MainControl control : {MainControl::PasswordButton, MainControl::RefreshButton, MainControl::DisconnectButton,
                              MainControl::FirmwareUpdateButton, MainControl::ModuleControlButton,
                              MainControl::LogButton, MainControl::CalibrationButton})
    EXPECT_FALSE(view.IsEnabled(control)) << static_cast<int>(control);
  EXPECT_EQ(view.FirstColumn(StatusList::Modules), std::vector<std::string>{"Система"});
  // Buttons whose windows are missing only update the buttons.
  dialog.OnModuleListClick(0);
  dialog.OnLog();
  dialog.OnModuleControl();
  dialog.OnFirmwareUpdate();
  dialog.OnPassword();
  dialog.OnInverterParameters();
  EXPECT_TRUE(logs.created.empty());
  EXPECT_FALSE(view.IsEnabled(MainControl::LogButton));
  dialog.OnOk();
  dialog.OnCancel();
  EXPECT_FALSE(view.ended);
  dialog.OnExit();  // no connection: ends at once
  EXPECT_TRUE(view.ended);
  EXPECT_EQ(view.endResult, 0);
}

TEST_F(MainDialogTest, LayoutFollowsTheClientArea) {
  ASSERT_EQ(view.placeCount, 1);
  const auto find = [&](MainControl control) {
    for (const ControlPlacement& p : view.placements)
      if (p.control == control) return p;
    return ControlPlacement{control, -1, -1, -1, -1};
  };
  dialog.OnSize(1000, 700, false);
  const ControlPlacement list = find(MainControl::ModuleList);
  EXPECT_EQ((std::vector<int>{list.left, list.top, list.width, list.height}), (std::vector<int>{6, 6, 988, 510}));
  const ControlPlacement status = find(MainControl::StatusText);
  EXPECT_EQ((std::vector<int>{status.left, status.top, status.width, status.height}),
            (std::vector<int>{274, 590, 710, 22}));
  const ControlPlacement exit = find(MainControl::ExitButton);
  EXPECT_EQ((std::vector<int>{exit.left, exit.top, exit.width, exit.height}), (std::vector<int>{870, 674, 124, 22}));
  const ControlPlacement bypass = find(MainControl::BypassList);
  EXPECT_EQ((std::vector<int>{bypass.top, bypass.height}), (std::vector<int>{526, 54}));
  EXPECT_EQ(view.placements.size(), 15u);
  dialog.OnSize(0, 0, true);  // minimised: nothing moves
  EXPECT_EQ(view.placeCount, 2);
}

// A font that needs more room than the given layout: every measure grows by the factor
// the most demanding text needs, and a bypass list whose headers need more height takes
// it from the module list, which keeps its height at the minimum size.
TEST(MainDialogLayoutTest, GrowsWithWhatTheTextsNeed) {
  const struct {
    const char* what;
    std::map<MainControl, ControlSize> needs;
    double scale;
    int bypassHeight;
  } cases[] = {
      {"texts fit", {{MainControl::ExitButton, {100, 20}}, {MainControl::BypassList, {0, 40}}}, 1.0, 54},
      {"high bypass headers", {{MainControl::BypassList, {0, 100}}}, 1.0, 100},
      {"wide parameter button", {{MainControl::InverterParametersButton, {200, 20}}}, 1.25, 68},
      {"tall state text", {{MainControl::StatusText, {2000, 33}}}, 1.5, 81},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UiQueue queue;
    test::FakePrompt prompt;
    ConnectionSettings settings;
    CConnectionDialog connection{settings, prompt};
    CLinkEngine engine{queue};
    CPhaseDialog phase{engine};
    CMainDialog dialog{queue, engine, settings, connection, phase, prompt};
    test::FakeMainView view;
    view.preferred = c.needs;
    dialog.OnInitDialog(view, 1000, 700);
    EXPECT_DOUBLE_EQ(dialog.LayoutScale(), c.scale);
    EXPECT_EQ(dialog.BypassListHeight(), c.bypassHeight);
    const auto placed = [&](MainControl control) {
      for (const ControlPlacement& p : view.placements)
        if (p.control == control) return std::vector<int>{p.left, p.top, p.width, p.height};
      return std::vector<int>{};
    };
    const auto s = [&](int pixels) { return static_cast<int>(std::lround(pixels * c.scale)); };
    const int extra = c.bypassHeight - s(54);
    EXPECT_EQ(placed(MainControl::ModuleList), (std::vector<int>{s(6), s(6), 1000 - s(12), 700 - s(190) - extra}));
    EXPECT_EQ(placed(MainControl::BypassList), (std::vector<int>{s(6), 700 - s(174) - extra, 1000 - s(12), c.bypassHeight}));
    EXPECT_EQ(placed(MainControl::RefreshButton), (std::vector<int>{s(6), 700 - s(110), s(124), s(22)}));
    EXPECT_EQ(placed(MainControl::InverterParametersButton), (std::vector<int>{s(274), 700 - s(54), s(160), s(22)}));
    EXPECT_EQ(placed(MainControl::ExitButton), (std::vector<int>{1000 - s(130), 700 - s(26), s(124), s(22)}));
    EXPECT_EQ(view.minimumWidth, s(590));
    EXPECT_EQ(view.minimumHeight, s(270) + extra);
  }
}

TEST_F(MainDialogTest, PortThatCannotBeOpened) {
  settings.portName = "/nonexistent/tty-for-kestrava";
  settings.baudRate = 4800;
  settings.timeoutMs = 500;
  dialog.OnConnect();
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].caption, "Kestrava");
  // The message, and below it the port and the system's reason.
  EXPECT_EQ(prompt.shown[0].text,
            "Невозможно открыть последовательный порт\n"
            "cannot open /nonexistent/tty-for-kestrava: No such file or directory");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Exclamation);
  EXPECT_EQ(dialog.ConnectionPhase(), 0);
  EXPECT_EQ(view.title, "Kestrava");
  view.confirmConnection = [](CConnectionDialog::Mode) { return false; };
  dialog.OnConnect();  // not confirmed: nothing happens
  EXPECT_EQ(prompt.shown.size(), 1u);
}

TEST_F(MainDialogTest, DiscoveryOrderOfTheFirstTwoCyclesAndTheSystemTotals) {
  installation.AnswerOnly({0xFF, 1, 2});
  installation.SetLinks({0, 0});
  Connect();
  ASSERT_TRUE(WaitPolls(8));
  EXPECT_EQ(OrderOf(installation.Polls(), 0, 8),
            (Order{{0xFF, 0x61}, {1, 0x01}, {2, 0x01}, {0xFA, 0x01}, {0xFF, 0x61}, {1, 0x63}, {2, 0x63}, {0xF9, 0x01}}));

  // Two modules at the standard readings: 1234 W, 1500 VA, 5.7 A, 40 %, 230 V, 50.0 Hz,
  // 230.0 V in, 6 A in, both connected.
  const std::vector<std::pair<int, std::string>> totals = {
      {4, "2470Вт"}, {5, "3000В*А"}, {6, "11.4 A"},  {7, "40 %"}, {8, "230В"},
      {9, "50.0Гц"}, {10, "230.0В"}, {11, "12 A"}, {19, "-"},    {20, "-"},
  };
  for (const auto& [column, text] : totals) EXPECT_EQ(view.Cell(StatusList::Modules, "Система", column), text) << column;
  EXPECT_EQ(view.Cell(StatusList::Modules, "Система", 1), "Питание от основного источника");
  EXPECT_EQ(view.Cell(StatusList::Modules, "Система", 22), "Номер системы: 1");
  EXPECT_EQ(view.FirstColumn(StatusList::Modules), (std::vector<std::string>{"Система", "Модуль 1", "Модуль 2"}));
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 2", 22), "SN-2");
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 2", 1), "Выход подключен");
  EXPECT_EQ(view.CellHistory("Модуль 2", 2).front(), "Инверторная система готова к работе");  // the system's
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 2", 2), "Выход подключен");  // the module's own event 0x9F
  EXPECT_EQ(view.CellHistory("Модуль 1", 1).front(), "Отвечает");
  EXPECT_EQ(view.CellHistory("Модуль 1", 1).at(1), "Идет обмен");

  EXPECT_EQ(dialog.AverageInputVoltage(), 2300);
  EXPECT_TRUE(dialog.AnyOutputConnected());
  EXPECT_EQ(dialog.HottestTemperature(), 310);
  EXPECT_TRUE(dialog.ParameterMemoryHealthy(1));
  EXPECT_TRUE(dialog.ParameterMemoryHealthy(25));
  EXPECT_FALSE(dialog.ParameterMemoryHealthy(3));
  EXPECT_TRUE(dialog.IsModulePresent(2));
  EXPECT_FALSE(dialog.IsModulePresent(21));
  EXPECT_EQ(dialog.Cycle().State(21), ModuleState::Lost);

  // Buttons: nothing selected, then the system row, then a module.
  EXPECT_TRUE(view.IsEnabled(MainControl::RefreshButton));
  EXPECT_TRUE(view.IsEnabled(MainControl::DisconnectButton));
  EXPECT_FALSE(view.IsEnabled(MainControl::LogButton));
  EXPECT_FALSE(view.IsEnabled(MainControl::FirmwareUpdateButton));
  dialog.OnModuleListClick(0);
  EXPECT_EQ(dialog.SelectedUnit(), 25);
  EXPECT_TRUE(view.IsEnabled(MainControl::LogButton));
  EXPECT_TRUE(view.IsEnabled(MainControl::ModuleControlButton));
  EXPECT_FALSE(view.IsEnabled(MainControl::FirmwareUpdateButton));
  dialog.OnModuleListClick(2);
  EXPECT_EQ(dialog.SelectedUnit(), 2);
  EXPECT_TRUE(view.IsEnabled(MainControl::FirmwareUpdateButton));

  // The system's log window hears of every module's status.
  dialog.OnModuleListClick(0);
  dialog.OnLog();
  ASSERT_EQ(logs.created, std::vector<int>{25});
  const size_t before = installation.PollCount();
  ASSERT_TRUE(WaitPolls(before + 4));
  EXPECT_FALSE(logs.calls[25].statuses.empty());
  EXPECT_EQ(logs.calls[25].statuses.front().rfind("1 291 SN-1", 0) == 0 ||
                logs.calls[25].statuses.front().rfind("2 291 SN-2", 0) == 0,
            true)
      << logs.calls[25].statuses.front();
  dialog.OnLog();  // open already: presented again
  EXPECT_EQ(logs.calls[25].present, 1);
  dialog.OnTimer();
  EXPECT_EQ(logs.calls[25].ticks, 1);
}

// A reply's values are formatted and shown only once the next poll is on its way, so
// that the drawing never holds up the line.
TEST_F(MainDialogTest, RepliesReachTheListsAfterTheNextPollIsQueued) {
  installation.AnswerOnly({0xFF, 1, 2});
  installation.SetLinks({0, 0});
  std::vector<std::pair<std::string, int>> shownWhilePolling;  // (row, target polled meanwhile)
  view.onCellChange = [&](const test::FakeMainView::CellChange& change) {
    if (change.list == StatusList::Modules && change.column == 4 && change.row != "Система") {
      shownWhilePolling.emplace_back(change.row, dialog.Cycle().Target());
    }
  };
  Connect();
  ASSERT_TRUE(WaitFor([&] { return dialog.CompletedCycles() >= 3; }));
  view.onCellChange = nullptr;
  ASSERT_FALSE(shownWhilePolling.empty());
  for (const auto& [row, target] : shownWhilePolling) {
    EXPECT_NE(row, "Модуль " + std::to_string(target)) << "shown before the next poll was chosen";
  }
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 1", 4), "1230Вт");
  EXPECT_EQ(view.Cell(StatusList::Modules, "Система", 4), "2470Вт");
}

TEST_F(MainDialogTest, SilentSystemIsSkippedForTwoCycles) {
  installation.AnswerOnly({0xFA});
  Connect();
  ASSERT_TRUE(WaitPolls(7));
  EXPECT_EQ(OrderOf(installation.Polls(), 0, 7),
            (Order{{0xFF, 0x61}, {0xFA, 0x01}, {0xFA, 0x63}, {0xF9, 0x01}, {0xFA, 0x63}, {0xFC, 0x01}, {0xFF, 0x61}}));
  EXPECT_EQ(view.Cell(StatusList::Bypass, "Обводная цепь", 1), "Питание от инверторов");
  EXPECT_EQ(view.Cell(StatusList::Bypass, "Обводная цепь", 23), "SN-250");
  EXPECT_FALSE(dialog.IsModulePresent(25));
  // Selecting the bypass row makes the bypass the selected unit.
  dialog.OnModuleListClick(0);
  dialog.OnBypassListClick(0);
  EXPECT_EQ(dialog.SelectedUnit(), 21);
  EXPECT_EQ(view.selected[StatusList::Modules], -1);
}

TEST_F(MainDialogTest, UnitThatStopsAnsweringIsLostInThreeSteps) {
  installation.AnswerOnly({0xFF, 1});
  installation.SetLinks({0});
  dialog.OnModuleListClick(0);
  Connect();
  ASSERT_TRUE(WaitPoll(1, 0x63));
  dialog.OnLog();  // the system's log window
  ASSERT_EQ(logs.created, std::vector<int>{25});
  ASSERT_TRUE(WaitFor([&] { return !logs.calls[25].statuses.empty(); }));
  EXPECT_EQ(logs.calls[25].statuses.front(), "1 291 SN-1");

  const size_t textsBefore = view.CellHistory("Модуль 1", 1).size();
  installation.SetLinks({1});
  installation.SetSilent(1, true);
  ASSERT_TRUE(WaitFor([&] { return dialog.Cycle().State(1) == ModuleState::Lost; }));
  std::vector<std::string> ownTexts;
  const auto history = view.CellHistory("Модуль 1", 1);
  for (size_t i = textsBefore; i < history.size(); ++i)
    if (history[i] != "Не отвечает") ownTexts.push_back(history[i]);
  EXPECT_EQ(ownTexts, (std::vector<std::string>{"Нет ответа", "Нет ответа", "Нет связи"}));
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 1", 1), "Нет связи");
  // Units 0 .. 22 that are lost are reported to the system's log window, module 1 once.
  EXPECT_EQ(std::count(logs.calls[25].lost.begin(), logs.calls[25].lost.end(), 1), 1);

  // A lost unit is not polled again while the system does not report it answering.
  const auto pollsOfOne = [&] {
    const auto polls = installation.Polls();
    return std::count_if(polls.begin(), polls.end(), [](const Poll& p) { return p.unit == 1; });
  };
  const auto before = pollsOfOne();
  const uint32_t cycles = dialog.CompletedCycles();
  ASSERT_TRUE(WaitFor([&] { return dialog.CompletedCycles() >= cycles + 2; }));
  EXPECT_EQ(pollsOfOne(), before);
}

TEST_F(MainDialogTest, ThreePhaseControllerThatStopsAnsweringIsReportedLostToItsLogWindows) {
  installation.AnswerOnly({0xFF, 0xF9});
  phaseView.onRun = [&] { phase.OnCancel(); };
  dialog.OnModuleListClick(0);
  Connect();
  ASSERT_TRUE(WaitPoll(0xF9, 0x63));
  dialog.OnLog();  // the system's log window
  const auto names = view.FirstColumn(StatusList::Modules);
  const auto controller = std::find(names.begin(), names.end(), "Трехфазная система");
  ASSERT_NE(controller, names.end());
  dialog.OnModuleListClick(static_cast<int>(controller - names.begin()));
  ASSERT_EQ(dialog.SelectedUnit(), 22);
  dialog.OnLog();  // the controller's own
  ASSERT_EQ(logs.created, (std::vector<int>{25, 22}));
  ASSERT_TRUE(WaitFor([&] { return !logs.calls[22].statuses.empty(); }));

  // The controller's log is read by both windows, so both learn that it is gone.
  installation.SetSilent(0xF9, true);
  ASSERT_TRUE(WaitFor([&] { return dialog.Cycle().State(22) == ModuleState::Lost; }));
  EXPECT_EQ(logs.calls[22].lost, std::vector<int>{22});
  EXPECT_EQ(std::count(logs.calls[25].lost.begin(), logs.calls[25].lost.end(), 22), 1);
}

struct WrongReplyCase {
  const char* name;
  std::function<test::FrameBytes()> reply;
};

void PrintTo(const WrongReplyCase& c, std::ostream* os) { *os << c.name; }

class WrongReplyTest : public MainDialogTest, public testing::WithParamInterface<WrongReplyCase> {};

TEST_P(WrongReplyTest, ShownAtOnceAndTheNextPollWaitsForTheDeadline) {
  installation.AnswerOnly({0xFF, 1});
  installation.SetLinks({0});
  installation.SetResponder(1, [](uint8_t command) {
    return command == 0x01 ? std::vector<test::FrameBytes>{GetParam().reply()} : std::vector<test::FrameBytes>{};
  });
  constexpr int kTimeoutMs = 400;
  Connect(kTimeoutMs);
  ASSERT_TRUE(WaitPolls(3));
  const auto polls = installation.Polls();
  ASSERT_EQ(OrderOf(polls, 0, 3), (Order{{0xFF, 0x61}, {1, 0x01}, {0xFA, 0x01}}));
  // The wrong reply is not the end of the transaction: the next poll follows its deadline.
  EXPECT_GE(polls[2].at - polls[1].at, milliseconds(kTimeoutMs - 50));
  // Shown in the row (a slow machine may already have run on to the next cycle, whose
  // system status shows the module as answering again).
  const std::vector<std::string> shown = view.CellHistory("Модуль 1", 1);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Неверный ответ"), shown.end());
  EXPECT_EQ(dialog.Cycle().State(1), ModuleState::Expected);
  ASSERT_TRUE(WaitPoll(1, 0x01, 3));  // still asked to identify itself
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WrongReplyTest,
    testing::Values(WrongReplyCase{"StatusToIdentification", [] { return test::InverterFrame(1, {}); }},
                    WrongReplyCase{"IdentificationOfEightBytes",
                                   [] { return test::ReplyFrame(1, 0x02, 8, {{5, 0x41}}); }}),
    [](const testing::TestParamInfo<WrongReplyCase>& c) { return std::string(c.param.name); });

TEST_F(MainDialogTest, RefreshDuringAPollResetsBeforeTheNextPoll) {
  installation.AnswerOnly({0xFF, 1, 2});
  installation.SetLinks({0, 0});
  // "Обновить лист" is pressed while module 2's identification is on its way. The
  // responder runs on the device's thread and outlives this body (the fixture's
  // disconnect still polls), so it owns its flag.
  installation.SetResponder(2, [this, pressed = std::make_shared<bool>(false)](uint8_t command) {
    if (command == 0x01 && !*pressed) {
      *pressed = true;
      queue.Post(nullptr, [this] { dialog.OnRefresh(); });
    }
    return std::vector<test::FrameBytes>{command == 0x01 ? test::IdentificationFrame(2, "SN-2")
                                                         : test::InverterFrame(2, {})};
  });
  Connect();
  ASSERT_TRUE(WaitPolls(6));
  EXPECT_EQ(OrderOf(installation.Polls(), 0, 6),
            (Order{{0xFF, 0x61}, {1, 0x01}, {2, 0x01}, {0xFF, 0x61}, {1, 0x01}, {2, 0x01}}));
  // The reply of the poll in progress was still taken.
  const auto serials = view.CellHistory("Модуль 2", 22);
  ASSERT_FALSE(serials.empty());
  EXPECT_EQ(serials.front(), "SN-2");
}

TEST_F(MainDialogTest, PhaseDialogIsOfferedOncePerConnection) {
  installation.AnswerOnly({0xFF, 0xF9, 1});
  installation.SetLinks({0});
  size_t pollsWhenShown = 0;
  size_t pollsWhenApplied = 0;
  phaseView.onRun = [&] {
    EXPECT_FALSE(phaseView.applyEnabled);
    EXPECT_EQ(phaseView.texts[PhaseControl::Title], "Контроль трехфазной системы");
    phase.OnApply();  // no phase chosen: refused
    EXPECT_TRUE(phaseView.open);
    pollsWhenShown = installation.PollCount();
    // The user takes a while; results keep being handled in the dialog's event loop.
    queue.PumpUntil([] { return false; }, milliseconds(600));
    pollsWhenApplied = installation.PollCount();
    phase.OnPhaseClicked(2);
    EXPECT_TRUE(phaseView.applyEnabled);
    installation.SetPhase(2);
    phase.OnApply();
  };
  Connect();
  ASSERT_TRUE(WaitFor([&] { return phaseView.runs == 1 && !phaseView.open; }));
  EXPECT_EQ(pollsWhenApplied, pollsWhenShown);  // no poll while the dialog was open
  EXPECT_EQ(engine.SelectedPhase(), 2);
  ASSERT_TRUE(WaitPolls(pollsWhenApplied + 5));
  // One cycle after the dialog, polled once each: no second poll chain was started.
  EXPECT_EQ(OrderOf(installation.Polls(), pollsWhenApplied, 5),
            (Order{{0xFF, 0x61}, {1, 0x63}, {0xF9, 0x63}, {0xFC, 0x01}, {0xFF, 0x61}}));
  const auto destinations = installation.Destinations();
  EXPECT_EQ(destinations[pollsWhenApplied + 1], 0x61);  // module 1 reached through phase L2
  EXPECT_EQ(destinations[pollsWhenApplied + 2], 0xF9);  // the controller is never shifted
  EXPECT_EQ(view.Cell(StatusList::Modules, "Трехфазная система", 1), "Выбрана фаза L2");

  // Identifying itself again in the same connection does not offer the dialog again.
  const size_t beforeRefresh = installation.PollCount();
  dialog.OnRefresh();
  ASSERT_TRUE(WaitPoll(0xF9, 0x01, beforeRefresh));
  ASSERT_TRUE(WaitPolls(static_cast<size_t>(FindPoll(0xF9, 0x01, beforeRefresh)) + 2));
  EXPECT_EQ(phaseView.runs, 1);

  // A new connection offers it again, starting from no phase.
  ASSERT_TRUE(Disconnect());
  installation.SetPhase(0);
  phaseView.onRun = [&] { phase.OnCancel(); };
  const size_t beforeReconnect = installation.PollCount();
  Connect();
  EXPECT_EQ(engine.SelectedPhase(), 0);
  ASSERT_TRUE(WaitFor([&] { return phaseView.runs == 2 && !phaseView.open; }));
  ASSERT_TRUE(WaitPoll(0xF9, 0x63, beforeReconnect));
  ASSERT_TRUE(WaitFor([&] {
    return view.Cell(StatusList::Modules, "Трехфазная система", 1) == "Не выбрано ни одной из фаз";
  }));
  EXPECT_EQ(engine.SelectedPhase(), 0);
}

TEST_F(MainDialogTest, SystemStatusLinkBytesNameTheStateOfEachUnit) {
  // Only the system answers; it reports 1 answering, 2 not answering, 3 absent, 4 with
  // an unknown link byte, and every other unit absent and out of the system.
  installation.AnswerOnly({0xFF});
  installation.SetLinks({0, 1, 2, 7});
  Connect();
  ASSERT_TRUE(WaitPoll(1, 0x01));
  EXPECT_EQ(view.CellHistory("Модуль 1", 1).front(), "Отвечает");
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 2", 1), "Не отвечает");
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 3", 1), "Отсутствует");
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 4", 1), "Unknown");
  for (const char* name : {"Модуль 1", "Модуль 2", "Модуль 3", "Модуль 4"})
    EXPECT_EQ(view.Cell(StatusList::Modules, name, 2), "Инверторная система готова к работе") << name;
  // Units out of the system get no row.
  EXPECT_EQ(view.FirstColumn(StatusList::Modules),
            (std::vector<std::string>{"Система", "Модуль 1", "Модуль 2", "Модуль 3", "Модуль 4"}));
  EXPECT_FALSE(view.HasRow(StatusList::Bypass, "Обводная цепь"));

  // Units 3 and 4 leave the system: their rows say so while they are not lost, and
  // go once a probe has found them silent.
  installation.SetLinks({0, 1});
  ASSERT_TRUE(WaitFor([&] { return view.Cell(StatusList::Modules, "Модуль 3", 1) == "Модуль вне системы"; }));
  EXPECT_NE(dialog.Cycle().State(3), ModuleState::Lost);
  ASSERT_TRUE(WaitFor([&] { return !view.HasRow(StatusList::Modules, "Модуль 3"); }));
  EXPECT_EQ(dialog.Cycle().State(3), ModuleState::Lost);
  ASSERT_TRUE(WaitFor([&] { return !view.HasRow(StatusList::Modules, "Модуль 4"); }));
  EXPECT_TRUE(view.HasRow(StatusList::Modules, "Модуль 2"));
}

struct LoaderReplyCase {
  const char* name;
  uint8_t code;
  const char* text;
  uint8_t nextCommand;  // of the following poll of the update address
};

void PrintTo(const LoaderReplyCase& c, std::ostream* os) { *os << c.name; }

class LoaderReplyTest : public MainDialogTest, public testing::WithParamInterface<LoaderReplyCase> {};

TEST_P(LoaderReplyTest, ReplyCodeIsTheLoaderState) {
  installation.AnswerOnly({0xFF, 0xFB});
  installation.SetResponder(0xFB, [](uint8_t command) {
    if (command == 0x01) return std::vector<test::FrameBytes>{test::IdentificationFrame(0xFB, "LDR")};
    if (command == 0x0B) return std::vector<test::FrameBytes>{test::ReplyFrame(0xFB, GetParam().code, 7)};
    return std::vector<test::FrameBytes>{};
  });
  Connect();
  ASSERT_TRUE(WaitPoll(0xFB, 0x0B));
  const size_t first = static_cast<size_t>(FindPoll(0xFB, 0x0B));
  ASSERT_TRUE(WaitFor([&] {
    const auto polls = installation.Polls();
    return std::any_of(polls.begin() + static_cast<long>(first) + 1, polls.end(),
                       [](const Poll& p) { return p.unit == 0xFB; });
  }));
  const auto polls = installation.Polls();
  const auto next = std::find_if(polls.begin() + static_cast<long>(first) + 1, polls.end(),
                                 [](const Poll& p) { return p.unit == 0xFB; });
  EXPECT_EQ(next->command, GetParam().nextCommand);
  const auto texts = view.CellHistory("Обновление", 1);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Идет обмен");
  EXPECT_EQ(texts[1], GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LoaderReplyTest,
    testing::Values(LoaderReplyCase{"Failed", 20, "Обновление неудачно", 0x0B},
                    LoaderReplyCase{"NoFirmware", 24, "Не обнаружено встроенного ПО", 0x0B},
                    // Outside 14 .. 24: a wrong reply, asked to identify itself again.
                    LoaderReplyCase{"OutOfRange", 25, "Неверный ответ", 0x01}),
    [](const testing::TestParamInfo<LoaderReplyCase>& c) { return std::string(c.param.name); });

TEST_F(MainDialogTest, OtherWindowsHearOfEveryLinkStateInOrder) {
  test::Journal journal;
  test::FakeBar inverter("inverter", journal);
  test::FakeBar bypass("bypass", journal);
  test::FakeBar system("system", journal);
  test::FakePasswordWindow password(journal);
  test::FakeModuleControl control(journal);
  test::FakeFirmwareUpdate update(journal);
  dialog.SetPeers(MainDialogPeers{&inverter, &bypass, &system, &password, &control, &update, &logs});
  // The stand-ins go before the fixture does: the link is closed and they are detached first.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } atEnd{[&] {
    if (dialog.ConnectionPhase() != 0) Disconnect();
    dialog.SetPeers(peers);
  }};

  settings.readParametersAtStart = true;
  settings.readLogAtStart = true;
  installation.AnswerOnly({0xFF});
  const auto readyCount = [&] { return std::count(journal.begin(), journal.end(), "system.OnLinkReady(read)"); };
  Connect();
  ASSERT_TRUE(WaitFor([&] { return readyCount() == 1; }));
  EXPECT_GE(FindPoll(0, 0x01), 0);  // told once unit 0 had been polled
  ASSERT_TRUE(Disconnect());
  const test::Journal first = journal;

  const test::Journal connecting = {"inverter.OnConnecting", "bypass.OnConnecting", "system.OnConnecting"};
  ASSERT_GE(first.size(), connecting.size());
  EXPECT_EQ(test::Journal(first.begin(), first.begin() + 3), connecting);
  // The rest, cut into the calls of each state message (each ends with the update
  // window's refresh); the bars are told to read from a poll reply, not a state message.
  test::Journal ready;
  std::vector<test::Journal> messages(1);
  for (size_t i = connecting.size(); i < first.size(); ++i) {
    if (first[i].find("OnLinkReady") != std::string::npos) {
      ready.push_back(first[i]);
      continue;
    }
    messages.back().push_back(first[i]);
    if (first[i] == "update.Refresh") messages.emplace_back();
  }
  EXPECT_TRUE(messages.back().empty());
  messages.pop_back();
  EXPECT_EQ(ready, (test::Journal{"inverter.OnLinkReady(read)", "bypass.OnLinkReady(read)", "system.OnLinkReady(read)"}));
  const test::Journal tail = {"inverter.UpdateTitle", "bypass.UpdateTitle", "system.UpdateTitle", "control.Refresh",
                              "update.Refresh"};
  test::Journal down = {"inverter.OnLinkDown", "bypass.OnLinkDown", "system.OnLinkDown", "password.ForgetPassword"};
  test::Journal closed = down;
  closed.insert(closed.end(), {"inverter.OnLinkClosed", "bypass.OnLinkClosed", "system.OnLinkClosed"});
  down.insert(down.end(), tail.begin(), tail.end());
  closed.insert(closed.end(), tail.begin(), tail.end());
  // Opening and Probing, the states while up, the beginning of closing, the final state.
  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(messages[0], down);
  EXPECT_EQ(messages[1], down);
  for (size_t i = 2; i + 2 < messages.size(); ++i) EXPECT_EQ(messages[i], tail) << i;
  EXPECT_EQ(messages[messages.size() - 2], down);
  EXPECT_EQ(messages.back(), closed);
  // Read log at start: the system's log window is made and refreshed; it hears of the
  // link going down with the closing and the final state.
  EXPECT_EQ(logs.created, std::vector<int>{25});
  EXPECT_EQ(logs.calls[25].refresh, 1);
  EXPECT_EQ(logs.calls[25].resume, 0);
  EXPECT_EQ(logs.calls[25].linkLost, 2);

  // Connecting again finds it open: it is resumed, not made again.
  Connect();
  ASSERT_TRUE(WaitFor([&] { return readyCount() == 2; }));
  EXPECT_EQ(logs.created, std::vector<int>{25});
  EXPECT_EQ(logs.calls[25].resume, 1);
  EXPECT_EQ(logs.calls[25].refresh, 2);
}

TEST_F(MainDialogTest, RemovedModuleKeepsItsStateAndComesBackWithoutItsIdentification) {
  installation.AnswerOnly({0xFF, 1});
  installation.SetLinks({0});
  Connect();
  ASSERT_TRUE(WaitPoll(1, 0x63));
  ASSERT_EQ(view.Cell(StatusList::Modules, "Модуль 1", 22), "SN-1");
  dialog.OnModuleListClick(1);
  ASSERT_EQ(dialog.SelectedUnit(), 1);
  ASSERT_TRUE(view.IsEnabled(MainControl::LogButton));

  dialog.RemoveModule(1);
  EXPECT_FALSE(view.HasRow(StatusList::Modules, "Модуль 1"));
  EXPECT_EQ(dialog.SelectedUnit(), -1);
  EXPECT_FALSE(view.IsEnabled(MainControl::LogButton));
  EXPECT_EQ(dialog.Cycle().State(1), ModuleState::Identified);
  EXPECT_TRUE(dialog.IsModulePresent(1));
  // Still polled for its status: the row comes back, the identification text does not.
  const size_t before = installation.PollCount();
  ASSERT_TRUE(WaitPoll(1, 0x63, before));
  ASSERT_TRUE(WaitFor([&] { return view.HasRow(StatusList::Modules, "Модуль 1"); }));
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 1", 22), "");
  EXPECT_EQ(dialog.Cycle().State(1), ModuleState::Identified);
}

TEST_F(MainDialogTest, ExitWhileConnectedEndsAfterTheLinkHasClosed) {
  installation.AnswerOnly({0xFF});
  Connect();
  ASSERT_TRUE(WaitFor([&] { return view.texts[MainControl::StatusText] == "Состояние: Соединен"; }));
  EXPECT_EQ(view.title, "Kestrava — " + settings.portName);  // the port in use, while connected
  // "Соединение" while connected only offers the time-out.
  dialog.OnConnect();
  EXPECT_EQ(view.connectionModes,
            (std::vector<CConnectionDialog::Mode>{CConnectionDialog::Mode::Connect, CConnectionDialog::Mode::Use}));
  EXPECT_EQ(dialog.ConnectionPhase(), 2);

  const size_t statusBefore = view.statusHistory.size();
  dialog.OnExit();
  EXPECT_FALSE(view.ended);
  ASSERT_TRUE(WaitFor([&] { return view.ended; }));
  const std::vector<std::string> shown(view.statusHistory.begin() + static_cast<long>(statusBefore),
                                       view.statusHistory.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"Состояние: Разрыв соединения", "Состояние: Не подключен"}));
  EXPECT_EQ(dialog.ConnectionPhase(), 0);
  EXPECT_EQ(view.title, "Kestrava");
  EXPECT_TRUE(prompt.shown.empty());
  // The cycle stopped with the link. The one poll the window may have written just
  // before the close can still reach the device after it; a cycle that went on would
  // send one poll after another.
  const size_t polls = installation.PollCount();
  queue.PumpUntil([] { return false; }, milliseconds(300));
  EXPECT_LE(installation.PollCount(), polls + 1);
}

}  // namespace
}  // namespace kestrava
