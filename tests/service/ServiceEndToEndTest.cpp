// The module control and information windows' logic, composed as the programs compose
// it, against the in-process power-system simulator.
#include <gtest/gtest.h>

#include <regex>

#include "service/ModuleInfoText.h"
#include "support/SimCoreFixture.h"

namespace kestrava::test {
namespace {

using Outcome = CModuleControlDialog::Outcome;

// Splits at each "\r\n" and keeps whatever follows the last one as a line too. "a\r\nb\r\n" gives
// "a", "b" and "", so a text that ends with a line break has one empty line more than it shows,
// and the line counts in the tests include it. An empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

sim::SimOptions Protected() {
  sim::SimOptions options = QuietSystem();
  options.password = "Secret7";
  return options;
}

// Runs the dialogs of the composed core against the simulated system. The options go through the
// constructor, so that a derived fixture can start a different system, with a password or with
// three phases, and still use Run and WaitIdle.
class ServiceEndToEndTest : public SimCoreFixture {
 protected:
  explicit ServiceEndToEndTest(const sim::SimOptions& options = QuietSystem()) : SimCoreFixture(options) {}
  CModuleControlDialog& Control() { return core.ModuleControl(); }
  bool WaitIdle() { return WaitFor([&] { return Control().Step() == CommandStep::Idle; }); }
  // Runs one command on `module` from the main window's side, as a user would.
  Outcome Run(int module, void (CModuleControlDialog::*button)()) {
    // The module is selected first, because the button's handler acts on the selected module.
    Control().OpenFor(module);
    (Control().*button)();
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. After
    // a timeout the function therefore still returns the last outcome.
    EXPECT_TRUE(WaitIdle());
    return Control().LastOutcome();
  }
};

TEST_F(ServiceEndToEndTest, DisconnectAndConnectAModuleWithTheirQuestions) {
  Connect(2);
  // Makes sure that the output is on to begin with, so that the later check shows a real change.
  ASSERT_TRUE(OutputConnected(2));
  EXPECT_EQ(Run(2, &CModuleControlDialog::OnDisconnectOutput), Outcome::Confirmed);
  EXPECT_FALSE(OutputConnected(2));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Вы действительно хотите отключить выход  инвертора?"});
  // Module 1 is still connected: connecting goes out without a question once the poll
  // cycle has seen that.
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().AnyOutputConnected(); }));
  // No answer is scripted for this command; the check below that one question was shown in all
  // proves that it ran without asking.
  EXPECT_EQ(Run(2, &CModuleControlDialog::OnConnectOutput), Outcome::Confirmed);
  EXPECT_TRUE(OutputConnected(2));
  EXPECT_EQ(prompt.shown.size(), 1u);
  // The question's Cancel sends nothing.
  prompt.answers = {PromptAnswer::Cancel};
  EXPECT_EQ(Run(2, &CModuleControlDialog::OnDisconnectOutput), Outcome::NotAsked);
  EXPECT_TRUE(OutputConnected(2));
}

TEST_F(ServiceEndToEndTest, AllOutputsThroughTheSystem) {
  Connect(2);
  // One command to module 25 switches both inverters, so the outputs of both are checked after it.
  EXPECT_EQ(Run(25, &CModuleControlDialog::OnDisconnectOutput), Outcome::Confirmed);
  EXPECT_FALSE(OutputConnected(1));
  EXPECT_FALSE(OutputConnected(2));
  EXPECT_EQ(Run(25, &CModuleControlDialog::OnConnectOutput), Outcome::Confirmed);
  EXPECT_TRUE(OutputConnected(1));
  EXPECT_TRUE(OutputConnected(2));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Вы действительно хотите отключить выходы всех инверторов?",
                                                  "Вы действительно хотите подключить выходы всех инверторов?"}));
}

TEST_F(ServiceEndToEndTest, IdentifyIsConfirmed) {
  Connect(1);
  EXPECT_EQ(Run(1, &CModuleControlDialog::OnIdentify), Outcome::Confirmed);
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ServiceEndToEndTest, InformationOfAnInverterLineByLine) {
  Connect(2);
  EXPECT_EQ(Run(2, &CModuleControlDialog::OnInformation), Outcome::Confirmed);
  const std::vector<std::string> lines = Lines(core.ModuleInfo().CurrentText());
  // Each pattern has to match its whole line, so dots that stand for themselves are escaped.
  // Values that may differ from run to run are matched by form only: the hours may be "7" or "12
  // 345", with a blank before the last three digits. The empty pattern at the end is the piece
  // after the last line break.
  const std::vector<std::string> patterns = {
      "Информация для Модуль 2\\.",
      "",
      "ID: INV 10kVA/230V SN \\d{4}-\\d{4}",
      "ПО: Rev \\d+, INV 2\\.03 build 4117, loader 1\\.4",
      "Информация производителя:: Dornvale, assembled .*",
      "Текущая установка:  .+",
      "Электрические параметры: 10 kVA / 8 kW, output 230 V 50 Hz, input 48 V DC, 38-62 V",
      "Расширения: Параллель, Вентиляторы, Входной фильтр, Поддержка удаленного управления",
      "Общее время работы модуля:  \\d{1,2}( \\d{3})? часов",
      "Время с последнего запуска: (\\d+ d )?\\d{1,2}:\\d\\d:\\d\\d\\.\\d",
      "Диагностическая информация: \\d+, \\d+, 0.*",
      "",
  };
  // Must stop the test on a mismatch, as the loop below uses the same index for both lists.
  ASSERT_EQ(lines.size(), patterns.size()) << core.ModuleInfo().CurrentText();
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
  EXPECT_TRUE(core.ModuleInfo().IsShown());
}

TEST_F(ServiceEndToEndTest, InformationOfTheBypassHasNoSettingLine) {
  Connect(1);
  // Waits until the main window's cycle has identified the bypass before it is asked for its
  // information.
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().Cycle().State(21) == ModuleState::Identified; }));
  EXPECT_EQ(Run(21, &CModuleControlDialog::OnInformation), Outcome::Confirmed);
  const std::vector<std::string> lines = Lines(core.ModuleInfo().CurrentText());
  // One line fewer than for an inverter. Without the setting line, the electrical data moves up
  // from index 6 to 5 and the extensions from 7 to 6.
  ASSERT_EQ(lines.size(), 11u) << core.ModuleInfo().CurrentText();
  EXPECT_EQ(lines[0], "Информация для Обводная цепь.");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("ПО: Rev \\d+, SBS 1\\.12 build 2290"))) << lines[3];
  EXPECT_EQ(lines[5], "Электрические параметры: 200 A, 230 V 50 Hz, transfer time 4 ms");
  EXPECT_EQ(lines[6], "Расширения: Параллель, Вентиляторы");
  for (const std::string& line : lines) EXPECT_EQ(line.find("Текущая установка"), std::string::npos);
}

// The replies an information read hands to its observer make the window's text again,
// piece by piece (the command-line tool prints them so, each module text made safe).
TEST_F(ServiceEndToEndTest, ObservedRepliesGiveTheWindowsTextAgain) {
  Connect(1);
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().Cycle().State(21) == ModuleState::Identified; }));
  for (const int module : {1, 21}) {
    SCOPED_TRACE(module);
    // The header comes from no reply, so the rebuilt text has to start with it.
    std::string pieces = InfoHeaderText(module);
    std::vector<uint8_t> codes;
    // The observer writes to `pieces` and `codes`, which live for one round of the loop only. It
    // is therefore taken off again below, before they go out of scope.
    Control().ObserveInformation([&](const uint8_t* reply) {
      codes.push_back(reply[4]);
      pieces += InfoReplyText(reply);
    });
    EXPECT_EQ(Run(module, &CModuleControlDialog::OnInformation), Outcome::Confirmed);
    Control().ObserveInformation(nullptr);
    EXPECT_EQ(pieces, core.ModuleInfo().CurrentText());
    // The bypass gives seven replies and the inverter eight: the bypass has no 0x4B, the setting,
    // and it closes with 0x52 where the inverter closes with 0x51.
    EXPECT_EQ(codes, module == 21 ? (std::vector<uint8_t>{0x02, 0x47, 0x49, 0x4D, 0x4F, 0x76, 0x52})
                                  : (std::vector<uint8_t>{0x02, 0x47, 0x49, 0x4B, 0x4D, 0x4F, 0x76, 0x51}));
  }
}

TEST_F(ServiceEndToEndTest, FiveFailuresEndWithLinkError) {
  Connect(2);
  // The module falls silent only after the link is up, so connecting works and the read alone
  // fails. An empty string from SetPresence means that the change was accepted.
  ASSERT_EQ(system.SetPresence(sim::SimUnitRef{0, 2}, sim::SimPresence::Silent), "");
  EXPECT_EQ(Run(2, &CModuleControlDialog::OnInformation), Outcome::LinkError);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка связи"});
  EXPECT_FALSE(core.ModuleInfo().IsShown());
}

class ProtectedServiceTest : public ServiceEndToEndTest {
 protected:
  ProtectedServiceTest() : ServiceEndToEndTest(Protected()) {}
};

// Runs the same command three times: with no password held, with a wrong one and with the right
// one. The dialog does not repeat a refused command by itself, so each round presses the button
// again.
TEST_F(ProtectedServiceTest, RefusedUntilThePasswordIsGiven) {
  Connect(1);
  EXPECT_EQ(Run(1, &CModuleControlDialog::OnDisconnectOutput), Outcome::PasswordRequired);
  EXPECT_TRUE(OutputConnected(1));
  CPasswordDialog& password = core.PasswordWindow();
  EXPECT_TRUE(password.IsShown());
  EXPECT_EQ(password.PromptText(), "Эта операция требует пароль. Введите его ниже и повторите ввод.");
  // A wrong one is refused too, and the window says so.
  std::string wrong = "secret7";
  password.SetHeldPassword(wrong);
  EXPECT_EQ(Run(1, &CModuleControlDialog::OnDisconnectOutput), Outcome::PasswordRequired);
  // `rfind` with position 0 finds the text only at the very start. The window now opens with the
  // notice that the earlier password was not accepted, which the first refusal did not show.
  EXPECT_EQ(password.PromptText().rfind("Ранее введенный пароль не принят.", 0), 0u);
  std::string right = "Secret7";
  password.SetHeldPassword(right);
  EXPECT_EQ(Run(1, &CModuleControlDialog::OnDisconnectOutput), Outcome::Confirmed);
  EXPECT_FALSE(OutputConnected(1));
  // Only the questions were shown: a refusal for want of the password has no message.
  EXPECT_EQ(prompt.shown.size(), 3u);
}

TEST_F(ProtectedServiceTest, LosingTheLinkForgetsThePasswordAndHidesTheWindows) {
  Connect(1);
  std::string right = "Secret7";
  core.PasswordWindow().SetHeldPassword(right);
  Control().OpenFor(1);
  // Checked while the link is still up, so that the window being hidden at the end is known to
  // come from losing the link.
  EXPECT_TRUE(Control().IsShown());
  ASSERT_TRUE(core.CloseLink(kSimWait));
  EXPECT_TRUE(core.PasswordWindow().Held().Empty());
  EXPECT_FALSE(Control().IsShown());
}

sim::SimOptions ThreePhases() {
  sim::SimOptions options = QuietSystem();
  options.threePhase = true;
  return options;
}

class ThreePhaseServiceTest : public ServiceEndToEndTest {
 protected:
  ThreePhaseServiceTest() : ServiceEndToEndTest(ThreePhases()) {}
};

TEST_F(ThreePhaseServiceTest, InformationOfTheController) {
  Connect(1);
  EXPECT_EQ(Run(22, &CModuleControlDialog::OnInformation), Outcome::Confirmed);
  const std::vector<std::string> lines = Lines(core.ModuleInfo().CurrentText());
  // The controller keeps no running time (it answers 0x00): no such line.
  ASSERT_EQ(lines.size(), 11u) << core.ModuleInfo().CurrentText();
  EXPECT_EQ(lines[0], "Информация для Трехфазная система.");
  EXPECT_EQ(lines[2], "ID: 3PC 3x230V SN 2411-0042");
  EXPECT_EQ(lines[5], "Текущая установка:  three phases L1 L2 L3, 400 V 50 Hz");
  EXPECT_EQ(lines[7], "Расширения: Параллель");
  EXPECT_EQ(lines[8].rfind("Время с последнего запуска: ", 0), 0u);
  EXPECT_EQ(lines[9].rfind("Диагностическая информация: ", 0), 0u);
}

}  // namespace
}  // namespace kestrava::test
