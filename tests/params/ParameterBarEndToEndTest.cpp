// The three parameter bars, composed as the programs compose them, against the
// in-process power-system simulator on a pseudo-terminal: reads, defaults, sets and
// every refusal and failure the system can answer with.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "BarControls.h"
#include "WatchedPort.h"
#include "access/FakePasswordViews.h"
#include "link/PosixSerialPort.h"
#include "sim/SimParameterSet.h"
#include "sim/SimUnit.h"
#include "support/SimCoreFixture.h"

namespace kestrava {
namespace {

using test::EditOf;
using test::kSimWait;
using test::Type;

// Modules 1 and 2 are addressed one by one further down, and module 2 is expected as the read
// target, so the tests need both to be there.
sim::SimOptions TwoModules() { return test::QuietSystem(2, 5); }

// The test's port and the bar views it attaches: they outlive the core they belong to.
struct BarRecords {
  // Null until the opener below has opened a port. The object belongs to whoever took the opener's
  // result, so this pointer is good just as long as that port lives.
  std::atomic<test::WatchedPort*> port{nullptr};
  PlainBarView inverterView;  // attached by the tests that look at the windows
  PlainBarView systemView;
};

// BarRecords stands first among the bases, so it is built before the fixture that holds the core
// and destroyed after it. As plain members of this class the views and the port pointer would go
// first, while the core could still reach them.
class ParameterBarEndToEndTest : protected BarRecords, public test::SimCoreFixture {
 protected:
  // The derived fixtures pass their own options; a plain TEST_F gets the two-module system.
  explicit ParameterBarEndToEndTest(const sim::SimOptions& options = TwoModules())
      : SimCoreFixture(options, [this](const ConnectionSettings& settings, std::string* error) -> std::unique_ptr<SerialPort> {
          // A failed open hands null to the caller along with whatever Open put in `error`, and
          // leaves `port` as it was.
          std::unique_ptr<SerialPort> inner = PosixSerialPort::Open(settings, error);
          if (!inner) return nullptr;
          auto watched = std::make_unique<test::WatchedPort>(std::move(inner));
          // The raw pointer is taken before the return gives ownership away; tests use it later to
          // look at the written frames and to lose replies.
          port = watched.get();
          return watched;
        }) {}

  // Connects and waits until every bar has finished its first read.
  void Connect(bool readAtStart = true) {
    // Has to be set before the link comes up, because the read at connection goes by it: with
    // false the limits arrive but the edits stay empty.
    core.Settings().readParametersAtStart = readAtStart;
    StartConnection(300);
    // ASSERT macros return from the function they stand in, so Connect has to return void.
    ASSERT_EQ(core.MainDialog().ConnectionPhase(), 1);
    ASSERT_TRUE(WaitReady(core.InverterBar()));
    ASSERT_TRUE(WaitReady(core.BypassBar()));
    ASSERT_TRUE(WaitReady(core.SystemBar()));
  }
  // Ready means the bar is idle, not that its work succeeded: a read that gave up also ends in
  // Ready, with the status NotRead. Check Status() or the prompts as well.
  bool WaitReady(const CParameterBar& bar) {
    return WaitFor([&] { return bar.State() == BarState::Ready; });
  }
  // The module's own parameter value, as its memory holds it.
  uint16_t ModuleValue(uint8_t address, sim::SimParamNumbering numbering, uint8_t index) {
    // Stays 0 when the address has no unit or the unit has no parameters. The tests compare with
    // values other than 0, so a wrong address fails instead of passing unnoticed.
    uint16_t value = 0;
    // The value is copied out inside the callback, so no pointer to the unit is kept after Inspect
    // returns.
    system.Inspect(sim::SimUnitRef{0, address}, [&](const sim::SimUnit* unit) {
      if (unit != nullptr && unit->parameters != nullptr) value = unit->parameters->Value(numbering, index);
    });
    return value;
  }
};

TEST_F(ParameterBarEndToEndTest, ReadAtConnectionShowsEveryValue) {
  Connect();
  CInverterParameterBar& inverter = core.InverterBar();
  EXPECT_EQ(inverter.Target(), 2);  // the highest module that answers
  EXPECT_EQ(inverter.Status(), ValuesStatus::Consistent);
  EXPECT_EQ(inverter.Caption(), "Параметры инвертора - Удаленная настройка Система");
  // Pairs of slot and expected text. Slot 0 is held in tenths, as the warning test shows, where
  // 46.0 is stored as 460. Slot 19 is empty because its special value is shown by the check box
  // and not by a number.
  const std::vector<std::pair<int, std::string>> edits = {
      {0, "40.0"}, {1, "10"}, {3, "30"}, {9, "50.0"}, {11, "5"}, {14, "65"}, {19, ""}, {20, "50"},
  };
  for (const auto& [slot, text] : edits) EXPECT_EQ(EditOf(inverter, slot).Text(), text) << slot;
  EXPECT_EQ(test::BoxOf(inverter, 3).CheckState(), 1);   // polarity 0: an ordinary delay is ticked
  EXPECT_EQ(test::BoxOf(inverter, 19).CheckState(), 1);  // fans always on: the special value 0
  EXPECT_EQ(test::BoxOf(inverter, 22).CheckState(), 1);  // ground fault alarm bit
  EXPECT_EQ(EditOf(inverter, 0).Mark(), ControlMark::Normal);
  EXPECT_TRUE(EditOf(inverter, 0).Enabled());
  // While the special value is ticked there is no number to edit, so the edit is locked as well as
  // empty.
  EXPECT_FALSE(EditOf(inverter, 19).Enabled());

  CBypassParameterBar& bypass = core.BypassBar();
  EXPECT_EQ(bypass.Target(), 21);
  EXPECT_EQ(bypass.Caption(), "Параметры обводной цепи - Удаленная настройка Обводная цепь");
  EXPECT_EQ(test::RadioOf(bypass, 0).Read(), 1);
  EXPECT_EQ(EditOf(bypass, 6).Text(), "1500");
  EXPECT_EQ(test::BoxOf(bypass, 12).CheckState(), 0);  // no shutdown: polarity 0, special state unticked
  EXPECT_EQ(EditOf(core.SystemBar(), 23).Text(), "1");
  EXPECT_EQ(core.SystemBar().Target(), 25);
  EXPECT_TRUE(prompt.shown.empty());

  // The event log's descriptions.
  std::string name;
  std::string text;
  // For a bit field the value is spelled out by bit: 1 has bit 0 set, which gives the bit's own
  // label and "Истина".
  EXPECT_TRUE(inverter.DescribeParameter(22, 1, &name, &text));
  EXPECT_EQ(name, "BitField1");
  EXPECT_EQ(text, "Разрешение сигнализации замыкания на землю = Истина");
  // Number 23 belongs to the system bar, which describes it below; the inverter bar must refuse
  // it, and likewise 28, by returning false.
  EXPECT_FALSE(inverter.DescribeParameter(23, 1, &name, &text));
  EXPECT_FALSE(inverter.DescribeParameter(28, 1, &name, &text));
  EXPECT_TRUE(core.SystemBar().DescribeParameter(23, 7, &name, &text));
  EXPECT_EQ(name + "=" + text, "SystemID=7");
}

TEST_F(ParameterBarEndToEndTest, DefaultsShowFactoryValuesMarkedWhereTheyDiffer) {
  Connect();
  CInverterParameterBar& inverter = core.InverterBar();
  inverter.OnReadDefaultsButton();
  // Checked straight after the click: the button changes the state before it returns, and the
  // replies are handled later.
  EXPECT_EQ(inverter.State(), BarState::DefaultsRead);
  EXPECT_EQ(inverter.Caption(), "Параметры инвертора - Удаленная настройка Система - Чтение заводских установок...");
  ASSERT_TRUE(WaitReady(inverter));
  // The defaults are put into the entries without being sent, so they count as changes against the
  // values the system holds.
  EXPECT_EQ(inverter.Status(), ValuesStatus::Modified);
  EXPECT_EQ(inverter.Caption(), "Параметры инвертора - Удаленная настройка Система - Заводские настройки");
  EXPECT_EQ(EditOf(inverter, 1).Text(), "5");    // factory 5, site 10
  EXPECT_EQ(EditOf(inverter, 1).Mark(), ControlMark::Changed);
  EXPECT_EQ(EditOf(inverter, 0).Mark(), ControlMark::Normal);
  // The edit shows 308 - 273 = 35. The factory value is an ordinary number, so the edit that was
  // empty after Connect is filled.
  EXPECT_EQ(EditOf(inverter, 19).Text(), "35");  // factory 308 K, the site has the fans always on
  // The entry shows 5 while the system value is 10. The two are held apart, and their difference
  // is what gives the Changed mark.
  EXPECT_EQ(inverter.Catalogue().Slot(1)->SystemValue(), 10);  // the current values were read again
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ParameterBarEndToEndTest, SetWithNothingChangedSendsNothing) {
  Connect();
  core.BypassBar().OnSetButton();
  ASSERT_TRUE(WaitReady(core.BypassBar()));
  // The refusal to send still tells the user, in a single prompt without an icon.
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, "Не требуется установка параметров");
  EXPECT_EQ(prompt.shown[0].caption, "Параметры обводной цепи");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::None);
  // Written() takes in the frames from Connect too, so this rules the value out for the connection
  // as well as for the button.
  for (const auto& frame : port.load()->Written()) EXPECT_NE(frame[4], 0x41);
  EXPECT_EQ(core.BypassBar().Status(), ValuesStatus::Consistent);
}

TEST_F(ParameterBarEndToEndTest, SetSendsTheChangedValuesAndTakesTheirEcho) {
  Connect();
  CInverterParameterBar& inverter = core.InverterBar();
  // Two entries are changed on purpose: the closing message is plural for several parameters and
  // singular for one.
  Type(EditOf(inverter, 1), "20");
  Type(EditOf(inverter, 8), "231");
  EXPECT_EQ(inverter.Status(), ValuesStatus::Modified);
  EXPECT_EQ(inverter.Caption(), "Параметры инвертора - Удаленная настройка Система [изменен]");
  inverter.OnSetButton();
  ASSERT_TRUE(WaitReady(inverter));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Параметры успешно изменены"});
  EXPECT_EQ(inverter.Status(), ValuesStatus::Consistent);
  // The bar reads from one target, module 2, but a set must reach every module, so the memory of
  // both is looked at.
  for (uint8_t module : {1, 2}) {
    EXPECT_EQ(ModuleValue(module, sim::SimParamNumbering::Inverter, 1), 20);
    EXPECT_EQ(ModuleValue(module, sim::SimParamNumbering::Inverter, 8), 231);
  }
  // The system value follows the set, so entry and system agree again and the mark drops back to
  // Normal.
  EXPECT_EQ(inverter.Catalogue().Slot(8)->SystemValue(), 231);
  EXPECT_EQ(EditOf(inverter, 8).Mark(), ControlMark::Normal);

  // One more: the singular message; the system window's number too.
  Type(EditOf(core.SystemBar(), 23), "7");
  core.SystemBar().OnSetButton();
  ASSERT_TRUE(WaitReady(core.SystemBar()));
  // The message of the first set is still in the list, so the last one is taken.
  EXPECT_EQ(prompt.shown.back().text, "Параметр успешно изменен");
  // The system window's number is kept under the Inverter numbering, at index 23 of unit 0xFF.
  EXPECT_EQ(ModuleValue(0xFF, sim::SimParamNumbering::Inverter, 23), 7);
}

TEST_F(ParameterBarEndToEndTest, OutOfRangeEntriesBlockTheSet) {
  Connect();
  CBypassParameterBar& bypass = core.BypassBar();
  // 300 lies above the upper limit of 260. The empty entry on the next line is just as
  // unacceptable, so both must be named in the message.
  Type(EditOf(bypass, 1), "300");  // inverter max rms: 235 .. 260
  Type(EditOf(bypass, 9), "");
  EXPECT_EQ(bypass.Status(), ValuesStatus::OutOfRange);
  EXPECT_EQ(bypass.Caption(), "Параметры обводной цепи - Удаленная настройка Обводная цепь [неприемлемые величины]");
  bypass.OnSetButton();
  // No wait is needed: the entries are checked before anything is sent, so the bar never leaves
  // Ready.
  EXPECT_EQ(bypass.State(), BarState::Ready);
  ASSERT_EQ(prompt.shown.size(), 1u);
  // The offending parameters are named one to a line in slot order, slot 1 before slot 9.
  EXPECT_EQ(prompt.shown[0].text,
            "Нельзя установить параметры. Текущие параметры \r\nвне допустимого диапазона:\r\n\r\n"
            "InverterMaxRMS\nMaxFreqChangeRate\n");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  EXPECT_EQ(ModuleValue(0xFA, sim::SimParamNumbering::Bypass, 1), 253);
}

TEST_F(ParameterBarEndToEndTest, RefusedValueEndsTheSetAndReadsAgain) {
  Connect();
  // The simulator knows the bypass as 0xFA, while the bar's own Target() for it is 21. The refusal
  // is switched on after Connect, so the first read is not affected.
  ASSERT_EQ(system.SetParameterRefusal(sim::SimUnitRef{0, 0xFA}, true), "");
  CBypassParameterBar& bypass = core.BypassBar();
  Type(EditOf(bypass, 5), "30");
  bypass.OnSetButton();
  // The message comes before the follow-up read is over, so the prompt is awaited first and Ready
  // second.
  ASSERT_TRUE(WaitFor([&] { return !prompt.shown.empty(); }));
  EXPECT_EQ(prompt.shown[0].text, "Система не приняла значение параметра InverterVoltReactDelay");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  ASSERT_TRUE(WaitReady(bypass));
  // The silent read brought the system's value back into the limits; the entry stays.
  EXPECT_EQ(bypass.Catalogue().Slot(5)->SystemValue(), 20);
  EXPECT_EQ(EditOf(bypass, 5).Text(), "30");
  // The entry holds 30 and the system 20, so the user's change is still pending and can be sent
  // again.
  EXPECT_EQ(bypass.Status(), ValuesStatus::Modified);
}

TEST_F(ParameterBarEndToEndTest, InternalErrorOffersRetryThenReads) {
  Connect();
  ASSERT_EQ(system.SetStoreFault(sim::SimUnitRef{0, 0xFA}, true), "");
  CBypassParameterBar& bypass = core.BypassBar();
  Type(EditOf(bypass, 5), "30");
  // The answers are used in order and must be in place before the click. Retry sends the value
  // once more, which fails again and asks again; Cancel then ends the set. That makes two prompts.
  prompt.answers = {PromptAnswer::Retry, PromptAnswer::Cancel};
  bypass.OnSetButton();
  ASSERT_TRUE(WaitFor([&] { return prompt.shown.size() >= 2; }));
  ASSERT_TRUE(WaitReady(bypass));
  for (const auto& shown : prompt.shown) {
    EXPECT_EQ(shown.text, "Внутренняя ошибка в системе при обновлении параметра InverterVoltReactDelay");
    EXPECT_EQ(shown.buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(shown.icon, PromptIcon::Error);
  }
  // Counted after the bar is Ready, so a further prompt from the closing read would be noticed.
  EXPECT_EQ(prompt.shown.size(), 2u);
  EXPECT_EQ(ModuleValue(0xFA, sim::SimParamNumbering::Bypass, 5), 20);
}

TEST_F(ParameterBarEndToEndTest, PasswordDemandEndsTheSetWithoutAMessage) {
  Connect();
  // The password is set after Connect, so the values are already on display and it is the set that
  // meets the demand.
  ASSERT_EQ(system.SetPassword("secret"), "");
  CInverterParameterBar& inverter = core.InverterBar();
  Type(EditOf(inverter, 1), "20");
  inverter.OnSetButton();
  ASSERT_TRUE(WaitReady(inverter));
  EXPECT_TRUE(prompt.shown.empty());
  // The typed 20 stays in the entry while module 1 keeps 10, so nothing of the user's input is
  // lost.
  EXPECT_EQ(inverter.Status(), ValuesStatus::Modified);
  EXPECT_EQ(ModuleValue(1, sim::SimParamNumbering::Inverter, 1), 10);
  // The edits must be usable again once the set has ended, even though it did not succeed.
  EXPECT_TRUE(EditOf(inverter, 1).Enabled());
}

TEST_F(ParameterBarEndToEndTest, InverterWarningBeforeChangesThatSwitchOutputsOff) {
  // Readings are in tenths, so 450 stands for 45.0 V. It is set before Connect, so the first
  // readings already carry it.
  for (uint8_t module : {1, 2}) ASSERT_EQ(system.SetReading(sim::SimUnitRef{0, module}, "input-voltage", 450), "");
  Connect();
  CInverterParameterBar& inverter = core.InverterBar();
  // The warning depends on the input voltage and on an output being connected. Both must have
  // reached the main dialog, or the set might go ahead without asking.
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().AverageInputVoltage() == 450 && core.MainDialog().AnyOutputConnected(); }));
  Type(EditOf(inverter, 0), "46.0");  // above the 45.0 V present: the outputs would go off
  Type(EditOf(inverter, 1), "2");     // and sooner
  // Answered inside OnSetButton, so the prompt and the state can be checked without waiting. No
  // leaves the entries as typed.
  prompt.answers = {PromptAnswer::No};
  inverter.OnSetButton();
  ASSERT_EQ(prompt.shown.size(), 1u);
  // Each risky change is listed with its old and new value in display units: 40.0 to 46.0 and 10
  // to 2.
  EXPECT_EQ(prompt.shown[0].text,
            "Внимание:  Последующие изменения могут вызвать выключение выходного напряжения одного или более "
            "инверторов.\r\n\r\nИзменение InputLowStopLevel из 40.0В в 46.0В.\r\nИзменение InputLowStopDelay из 10с "
            "в 2с.\r\n\r\nПродолжить?");
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Exclamation);
  EXPECT_EQ(inverter.State(), BarState::Ready);
  EXPECT_EQ(inverter.Status(), ValuesStatus::Modified);

  // The entries are still changed, so a second click asks the same question again; this time the
  // set goes through.
  prompt.answers = {PromptAnswer::Yes};
  inverter.OnSetButton();
  ASSERT_TRUE(WaitReady(inverter));
  EXPECT_EQ(prompt.shown.back().text, "Параметры успешно изменены");
  // 46.0 as typed is 460 in the module's memory.
  EXPECT_EQ(ModuleValue(1, sim::SimParamNumbering::Inverter, 0), 460);
}

TEST_F(ParameterBarEndToEndTest, ReadGivesUpAfterTheFourthFailure) {
  Connect();
  // Faults start after Connect, so the first read succeeds and the failures counted belong to the
  // button's read.
  ASSERT_EQ(server.faults().SetRate("drop", 1), "");
  core.InverterBar().OnReadButton();
  ASSERT_TRUE(WaitFor([&] { return !prompt.shown.empty(); }));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Невозможно прочитать параметры.\r\nОшибка связи"});
  EXPECT_EQ(core.InverterBar().State(), BarState::Ready);
  // A failed read also discards what Connect had learned: the status falls back from Consistent
  // and the limits are forgotten.
  EXPECT_EQ(core.InverterBar().Status(), ValuesStatus::NotRead);
  EXPECT_EQ(core.InverterBar().Caption(), "Параметры инвертора - Дистанционно устанавливаемые величины неизвестны");
  EXPECT_FALSE(core.InverterBar().Catalogue().Slot(0)->LimitsKnown());
}

TEST_F(ParameterBarEndToEndTest, SetGivesUpAfterTheFifthFailureAndReadsSilently) {
  Connect();
  CBypassParameterBar& bypass = core.BypassBar();
  Type(EditOf(bypass, 5), "30");
  // Switched on after the entry is typed, when the limits are known; without them the entry could
  // not be judged before sending.
  ASSERT_EQ(server.faults().SetRate("drop", 1), "");
  bypass.OnSetButton();
  ASSERT_TRUE(WaitFor([&] { return !prompt.shown.empty(); }));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Невозможно установить параметры.\r\nОшибка связи."});
  // The silent read has begun by the time the message is seen, and it has failures of its own to
  // go through before it ends, so the state can still be caught here.
  EXPECT_EQ(bypass.State(), BarState::SilentRead);
  ASSERT_TRUE(WaitReady(bypass));
  EXPECT_EQ(prompt.shown.size(), 1u);  // the silent read fails without a word
  EXPECT_EQ(bypass.Status(), ValuesStatus::NotRead);
}

TEST_F(ParameterBarEndToEndTest, WithoutTheReadOptionTheLinkUpReadIsSilent) {
  Connect(false);
  CInverterParameterBar& inverter = core.InverterBar();
  // The limits are known, the controls stay empty (the window says so), so every entry
  // is unacceptable until the user reads.
  EXPECT_TRUE(inverter.Catalogue().Slot(0)->LimitsKnown());
  EXPECT_EQ(EditOf(inverter, 0).Text(), "");
  EXPECT_EQ(inverter.Status(), ValuesStatus::OutOfRange);
  EXPECT_EQ(inverter.Caption(),
            "Параметры инвертора - Удаленная настройка Система  - Не инициализировано [неприемлемые величины]");
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ParameterBarEndToEndTest, TitlesAndButtonsFollowTheLink) {
  // Attached before Connect, to see the caption and buttons of a window that has not had a link
  // yet.
  core.InverterBar().AttachView(&inverterView);
  core.SystemBar().AttachView(&systemView);
  EXPECT_EQ(inverterView.Caption(), "Параметры инвертора  - Не инициализировано");
  EXPECT_TRUE(inverterView.Enabled(BarControl::OpenButton));
  EXPECT_FALSE(inverterView.Enabled(BarControl::ReadButton));
  Connect();
  EXPECT_TRUE(inverterView.Enabled(BarControl::ReadButton));
  EXPECT_TRUE(inverterView.Enabled(BarControl::SaveButton));
  EXPECT_TRUE(systemView.Enabled(BarControl::ChangePassword));
  // These stay disabled on the system window even with the link up and the bar Ready, unlike the
  // inverter window's file buttons.
  for (BarControl control : {BarControl::OpenButton, BarControl::SaveButton, BarControl::CommentEdit,
                             BarControl::CommentLabel, BarControl::ClearPassword})
    EXPECT_FALSE(systemView.Enabled(control)) << static_cast<int>(control);
  EXPECT_FALSE(systemView.Shown(BarControl::ClearPassword));
  EXPECT_EQ(systemView.Caption(), "Параметры системы - Удаленная настройка Система");

  // Hiding and showing the window leaves its values and its state alone.
  core.MainDialog().OnInverterParameters();
  EXPECT_TRUE(inverterView.Visible());
  core.InverterBar().OnHideButton();
  EXPECT_FALSE(inverterView.Visible());
  EXPECT_EQ(EditOf(core.InverterBar(), 0).Text(), "40.0");

  // A file loaded while connected and idle: its name in the title, no change mark.
  char pattern[] = "/tmp/kestrava-bar-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  // 231 differs from the system's value, so the status is Modified after saving, yet the title
  // carries the file name in place of the change mark.
  Type(EditOf(core.InverterBar(), 8), "231");
  ASSERT_TRUE(core.InverterBar().SaveParameterFile(folder + "/site.ipr"));
  EXPECT_EQ(inverterView.Caption(), "Параметры инвертора - Удаленная настройка Система - site.ipr");
  EXPECT_EQ(core.InverterBar().Status(), ValuesStatus::Modified);
  // rmdir removes only an empty folder, so the file has to go first.
  std::remove((folder + "/site.ipr").c_str());
  rmdir(folder.c_str());

  ASSERT_TRUE(core.CloseLink(kSimWait));
  EXPECT_EQ(core.InverterBar().State(), BarState::NoLink);
  EXPECT_EQ(inverterView.Caption(), "Параметры инвертора - Нет соединения");
  // Opening a file needs no link, but setting values does.
  EXPECT_TRUE(inverterView.Enabled(BarControl::OpenButton));
  EXPECT_FALSE(inverterView.Enabled(BarControl::SetButton));
  EXPECT_FALSE(systemView.Enabled(BarControl::ChangePassword));
}

// The password buttons start the run's change procedure on the system window; the
// user cancels in the change dialog, which opens only once the system answered the
// support check.
TEST_F(ParameterBarEndToEndTest, PasswordButtonsRunTheChangeOnTheSystemWindow) {
  test::FakeChangePasswordView dialogView;
  bool frozen = false;
  // Runs while the dialog is open. It notes whether the system number is locked and then cancels,
  // which is what lets the procedure end.
  dialogView.whileOpen = [&] {
    frozen = !EditOf(core.SystemBar(), 23).Enabled();
    core.ChangePasswordDialog().OnCancel();
  };
  core.ChangePasswordDialog().AttachView(&dialogView);
  // The view is local to this test while the dialog belongs to the core, which lives longer. The
  // destructor detaches it on every way out, including the return of a failed ASSERT.
  struct Detach {
    CChangePasswordDialog& dialog;
    ~Detach() { dialog.AttachView(nullptr); }
  } detach{core.ChangePasswordDialog()};
  CSystemParameterBar& bar = core.SystemBar();
  bar.OnPasswordButton(CSystemParameterBar::kChangePasswordButton);  // not Ready: the title only
  EXPECT_EQ(bar.State(), BarState::NoLink);
  Connect();
  // The state changes at once, but the dialog opens later, after the system's reply, so its run
  // count is checked only once the bar is Ready again.
  bar.OnPasswordButton(CSystemParameterBar::kClearPasswordButton);
  EXPECT_EQ(bar.State(), BarState::PasswordChange);
  EXPECT_EQ(bar.Caption(), "Параметры системы - Удаленная настройка Система - Проверка пароля..");
  ASSERT_TRUE(WaitReady(bar));
  EXPECT_EQ(dialogView.runs, 1);
  EXPECT_TRUE(frozen);
  EXPECT_TRUE(EditOf(bar, 23).Enabled());
  EXPECT_EQ(bar.Status(), ValuesStatus::Consistent);
  EXPECT_TRUE(Messages().empty());
}

// The link closed as asked for during a read: the window is reset without a message (a
// port that fails says "Соединение потеряно", see the port vanishing tests).
TEST_F(ParameterBarEndToEndTest, LinkClosedDuringAReadResetsTheWindow) {
  Connect();
  CInverterParameterBar& inverter = core.InverterBar();
  inverter.OnReadButton();
  // An ASSERT, because with the read already over the rest would test the closing of an idle link.
  ASSERT_EQ(inverter.State(), BarState::UserRead);
  ASSERT_TRUE(core.CloseLink(kSimWait));
  EXPECT_EQ(inverter.State(), BarState::NoLink);
  EXPECT_EQ(inverter.Target(), -1);
  EXPECT_TRUE(Messages().empty()) << testing::PrintToString(Messages());
  EXPECT_EQ(inverter.Caption(), "Параметры инвертора - Нет соединения");
  // The controls are usable again, without limits.
  EXPECT_TRUE(EditOf(inverter, 0).Enabled());
  EXPECT_FALSE(inverter.Catalogue().Slot(0)->LimitsKnown());
}

class OlderFirmwareTest : public ParameterBarEndToEndTest {
 protected:
  // Static because the options are needed as an argument to the base constructor, before this
  // object exists.
  static sim::SimOptions Options() {
    sim::SimOptions options = TwoModules();
    // The first index the modules do not have: 0 to 11 exist, 12 and up do not.
    options.parameterEnd = 12;
    return options;
  }
  OlderFirmwareTest() : ParameterBarEndToEndTest(Options()) {}
};

TEST_F(OlderFirmwareTest, ReadStopsWhereTheModuleEndsAndSetsSkipTheRest) {
  Connect();
  CInverterParameterBar& inverter = core.InverterBar();
  // Slots the module lacks are left out of the judgement: their edits are empty, yet the status is
  // neither OutOfRange nor NotRead.
  EXPECT_EQ(inverter.Status(), ValuesStatus::Consistent);
  EXPECT_TRUE(inverter.Catalogue().Slot(11)->IsKnown());
  // From the first missing index, 12, to the inverter bar's last slot, 22.
  for (int slot = 12; slot <= 22; ++slot) {
    EXPECT_FALSE(inverter.Catalogue().Slot(slot)->IsKnown()) << slot;
    EXPECT_EQ(inverter.Catalogue().Slot(slot)->Mark(), ControlMark::Inactive);
  }
  EXPECT_EQ(EditOf(inverter, 12).Text(), "");
  // A single change gives the singular message, which also shows that the empty, unknown slots
  // were not counted or sent.
  Type(EditOf(inverter, 0), "41.0");
  inverter.OnSetButton();
  ASSERT_TRUE(WaitReady(inverter));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Параметр успешно изменен"});
}

class ThreePhaseTest : public ParameterBarEndToEndTest {
 protected:
  static sim::SimOptions Options() {
    sim::SimOptions options = TwoModules();
    options.threePhase = true;
    return options;
  }
  ThreePhaseTest() : ParameterBarEndToEndTest(Options()) {}
};

TEST_F(ThreePhaseTest, RetriedReadsKeepThePhaseAddress) {
  // Must be in place before Connect, since the phase is chosen while the connection is being made.
  phaseView.onRun = [&] {
    core.PhaseDialog().OnPhaseClicked(1);
    core.PhaseDialog().OnApply();
  };
  Connect();
  ASSERT_EQ(core.Engine().SelectedPhase(), 1);
  // Frames up to here belong to the connection and its first read; the check below starts after
  // them.
  const size_t before = port.load()->Written().size();
  // Two losses stay below the fourth failure at which a read gives up, so this read still
  // succeeds.
  port.load()->LoseReadReplies(2);
  CInverterParameterBar& inverter = core.InverterBar();
  inverter.OnReadButton();
  ASSERT_TRUE(WaitReady(inverter));
  EXPECT_EQ(inverter.Status(), ValuesStatus::Consistent);
  EXPECT_EQ(EditOf(inverter, 0).Text(), "40.0");
  // The first request twice more after its replies were lost, then the rest, every one
  // to module 2 of phase 1.
  std::vector<std::pair<uint8_t, uint8_t>> reads;  // destination, first index
  const auto written = port.load()->Written();
  for (size_t i = before; i < written.size(); ++i)
    if (written[i][4] == 0x3C) reads.emplace_back(written[i][2], written[i][13]);
  // Index 0 is asked for three times, two lost and one answered, then 8 and 16 once each: five
  // requests. A retry that dropped the phase would show another destination than 0x32.
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {{0x32, 0}, {0x32, 0}, {0x32, 0}, {0x32, 8}, {0x32, 16}};
  EXPECT_EQ(reads, expected);
}

}  // namespace
}  // namespace kestrava
