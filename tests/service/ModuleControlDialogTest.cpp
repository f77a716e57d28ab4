// The module control window's logic against a scripted device on a pseudo-terminal:
// what it sends, what it makes of each reply, failures and resends.
#include "service/CModuleControlDialog.h"

#include <gtest/gtest.h>

#include <map>

#include "access/AnswerTable.h"
#include "link/LinkEngine.h"
#include "link/LinkTestSupport.h"
#include "monitor/CConnectionDialog.h"
#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"
#include "monitor/FakePrompt.h"
#include "monitor/PasswordAccess.h"
#include "service/CModuleInfoDialog.h"

namespace kestrava::test {
namespace {

using B = ModuleControlButton;
using Outcome = CModuleControlDialog::Outcome;

// The first, second and last bytes are non-zero, so a request buffer still holding this block
// can't pass for one filled with zeros.
const uint8_t kHeldBlock[8] = {0x31, 0x80, 0, 0, 0, 0, 0, 0x01};

// Stands in for the password window. It hands out one fixed block and counts the calls to open the
// window, which lets a test tell a reply that wants a password from a plain refusal.
class FakePassword : public PasswordAccess {
 public:
  // Writes all eight bytes with no length check, so the destination must have room for them.
  void CopyBlockTo(uint8_t* destination) const override { std::copy(kHeldBlock, kHeldBlock + 8, destination); }
  void OpenRequired() override { ++required; }
  int required = 0;
};

// Keeps the last value the dialog set for each button and leaves no trace of earlier ones, so a
// test checks the state between two actions, not after both.
class FakeControlView : public ModuleControlDialogView {
 public:
  void SetTitle(const std::string& text) override { title = text; }
  void SetButtonText(B button, const std::string& text) override { texts[button] = text; }
  void EnableButton(B button, bool enabled) override { enabled_[button] = enabled; }
  void ShowButton(B button, bool on) override { visible_[button] = on; }
  void Present() override { shown = true; }
  void Hide() override { shown = false; }
  // Lists the enabled buttons by enumerator value in the fixed order of the loop, not in the order
  // they were set. Each number is followed by a space, so two buttons read "1086 1090 " and none
  // reads "". A button the dialog never set counts as disabled.
  std::string Enabled() const {
    std::string list;
    for (B b : {B::Connect, B::Disconnect, B::Identify, B::Information, B::ClearLog})
      if (enabled_.count(b) && enabled_.at(b)) list += std::to_string(static_cast<int>(b)) + " ";
    return list;
  }

  std::string title;
  std::map<B, std::string> texts;
  std::map<B, bool> enabled_, visible_;
  bool shown = false;
};

// Answers by command byte (see AnswerTable); probes and commands without answers get silence.
class Answers {
 public:
  void Set(uint8_t command, std::vector<DeviceAnswer> answers) { table_.Set(command, std::move(answers)); }
  // Probes are sorted out before the table is asked, so they never use up an answer scripted for a
  // command. Byte 4 of a request is its command; a command for which the table has nothing gets an
  // empty answer, which is silence.
  DeviceAnswer For(const Bytes& request) {
    if (IsProbe(request)) return {};
    return table_.Next(request[4]).value_or(DeviceAnswer{});
  }

 private:
  AnswerTable table_;
};

// The frame is addressed to the PC and `source` is the module that seems to send it. In a frame,
// byte 2 is the destination, byte 3 the sender, byte 4 the code, and the payload starts at byte 5.
Bytes From(uint8_t source, uint8_t code, const Bytes& payload = {}) { return MakeFrame(kPcAddress, source, code, payload); }

// Each test starts with an open link and an idle dialog. A test scripts `answers`, presses a
// button on `control`, pumps `queue` until the command has ended, and then looks at `prompt`,
// `view` and the requests the device received. Members are built in the order they are declared,
// so those that others are built from, such as `queue` and `engine`, have to stay above them.
class ModuleControlDialogTest : public testing::Test {
 protected:
  ModuleControlDialogTest()
      : device([this](const Bytes& request) { return answers.For(request); }),
        connection(settings, prompt),
        phase(engine),
        main(queue, engine, settings, connection, phase, prompt),
        control(queue, engine, settings, main, password, info, prompt) {
    settings = SettingsFor(device.PortName(), 19200, 300);
    // The state window is attached before the link is opened, so that it is there for the state
    // changes which WaitConnected then waits for.
    engine.AttachStateWindow(&window, WM_LINK_STATE);
    control.AttachView(&view);
    EXPECT_TRUE(engine.Open(settings)) << engine.LastOpenError();
    EXPECT_TRUE(WaitConnected(queue, window));
    control.Refresh();
  }
  // The link is closed in the destructor's body, while the queue, the engine and the window are
  // all still alive; the members are destroyed only afterwards.
  ~ModuleControlDialogTest() override { CloseLink(queue, engine, window); }

  // Gives false when the time runs out first, hence the ASSERT_TRUE around it. It is also true at
  // once if no command was started, so tests check the outcome or the requests as well.
  bool WaitIdle() { return queue.PumpUntil([&] { return control.Step() == CommandStep::Idle; }, kGenerous); }
  // Holds the requests since the fixture was built, not since the last command; a test that loops
  // over cases must compare with an earlier count. Probes are left out so that they can't upset
  // the counts.
  std::vector<Bytes> Sent() const { return device.NonProbeRequests(); }
  std::vector<std::string> Messages() const { return prompt.Texts(); }

  UiQueue queue;
  ConnectionSettings settings;
  Answers answers;
  ScriptedDevice device;
  CLinkEngine engine{queue};
  RecordingClient window{queue, engine};
  FakePrompt prompt;
  CConnectionDialog connection;
  CPhaseDialog phase;
  CMainDialog main;
  FakePassword password;
  CModuleInfoDialog info;
  CModuleControlDialog control;
  FakeControlView view;
};

// The inverters 3 and 20 get four buttons, the bypass (21) and the three-phase controller (22)
// one, and module 25, which stands for all inverters, two.
TEST_F(ModuleControlDialogTest, ButtonsByModule) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "1086 1090 "}, {3, "1083 1084 1086 1090 "}, {20, "1083 1084 1086 1090 "},
      {21, "1090 "},     {22, "1090 "},               {25, "1083 1084 "},
  };
  for (const auto& [module, enabled] : cases) {
    control.OpenFor(module);
    EXPECT_EQ(view.Enabled(), enabled) << module;
    EXPECT_TRUE(view.shown);
    EXPECT_FALSE(view.visible_[B::ClearLog]);
  }
  // The title and the texts are those left by the last case, module 25.
  EXPECT_EQ(view.title, "Управление модулем - Удаленная система");
  EXPECT_EQ(view.texts[B::Connect], "Выход подключить");
  EXPECT_EQ(view.texts[B::Disconnect], "Выход отключить");
  EXPECT_EQ(view.texts[B::Identify], "Указать модуль");
  EXPECT_EQ(view.texts[B::Information], "Характеристики модуля");
  EXPECT_EQ(view.texts[B::Hide], "Скрыть");
  control.OnHide();
  EXPECT_FALSE(view.shown);
}

TEST_F(ModuleControlDialogTest, ConnectAsksFirstAndCancelSendsNothing) {
  control.OpenFor(3);
  prompt.answers = {PromptAnswer::Cancel};
  control.OnConnectOutput();
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, "Вы действительно хотите  подключить выход  инвертора?");
  EXPECT_EQ(prompt.shown[0].caption, "Управление модулем");
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::OkCancel);
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Question);
  // Nothing is pumped before these checks: Cancel is settled inside the button's handler, so the
  // step is Idle as soon as it returns.
  EXPECT_EQ(control.Step(), CommandStep::Idle);
  EXPECT_EQ(control.LastOutcome(), Outcome::NotAsked);
  control.OpenFor(25);
  prompt.answers = {PromptAnswer::Cancel, PromptAnswer::Cancel};
  control.OnConnectOutput();
  control.OnDisconnectOutput();
  EXPECT_EQ(Messages()[1], "Вы действительно хотите подключить выходы всех инверторов?");
  EXPECT_EQ(Messages()[2], "Вы действительно хотите отключить выходы всех инверторов?");
  control.OpenFor(4);
  prompt.answers = {PromptAnswer::Cancel};
  control.OnDisconnectOutput();
  EXPECT_EQ(Messages()[3], "Вы действительно хотите отключить выход  инвертора?");
  // The condition is never true, so the queue is pumped for the full 200 ms. WaitIdle would return
  // at once here and give a wrongly sent request no time to reach the device.
  queue.PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ModuleControlDialogTest, OutputRepliesAndTheirMessages) {
  struct Case {
    CommandStep step;
    int module;
    uint8_t reply;
    Outcome outcome;
    std::string message;
  };
  const std::string refused = "Команда отвергнута или не поддерживается";
  // For a single module, 0x55 and 0x56 report the output as connected and disconnected, so the
  // same reply confirms one command and refuses the other. Module 25 has reply codes of its own,
  // and 0x00 means that the command is not supported.
  const std::vector<Case> cases = {
      {CommandStep::ConnectOutput, 4, 0x55, Outcome::Confirmed, ""},
      {CommandStep::ConnectOutput, 4, 0x56, Outcome::Refused, "Модуль 4 не удается подключить выход инверторов"},
      {CommandStep::DisconnectOutput, 4, 0x56, Outcome::Confirmed, ""},
      {CommandStep::DisconnectOutput, 4, 0x55, Outcome::Refused, refused},
      {CommandStep::ConnectOutput, 25, 0x74, Outcome::Confirmed, ""},
      {CommandStep::DisconnectOutput, 25, 0x72, Outcome::Refused, refused},
      {CommandStep::DisconnectOutput, 25, 0x73, Outcome::Refused, "Внутренняя ошибка в системе при обработке команды"},
      {CommandStep::ConnectOutput, 25, 0x00, Outcome::Refused, "Команда не поддерживается"},
  };
  for (const Case& c : cases) {
    // Connecting module 4 gives command 0x53 to address 4, while connecting module 25 gives 0x70
    // to address 0xFF.
    const uint8_t command = c.step == CommandStep::ConnectOutput ? (c.module == 25 ? 0x70 : 0x53)
                                                                 : (c.module == 25 ? 0x71 : 0x54);
    const uint8_t address = c.module == 25 ? 0xFF : static_cast<uint8_t>(c.module);
    // The reply must come from the address the command went to; one from elsewhere would be
    // ignored and the command sent again.
    answers.Set(command, {Say(From(address, c.reply))});
    // Cleared for each case, because Messages()[0] below has to be this case's own question.
    prompt.shown.clear();
    control.OpenFor(c.module);
    const size_t sentBefore = Sent().size();
    if (c.step == CommandStep::ConnectOutput) control.OnConnectOutput(); else control.OnDisconnectOutput();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(control.LastOutcome(), c.outcome) << int(c.reply);
    // The question is copied from what was shown, so this test checks only what follows it:
    // nothing after a confirmation, one error message after a refusal.
    std::vector<std::string> expected = {Messages()[0]};  // the question
    if (!c.message.empty()) expected.push_back(c.message);
    EXPECT_EQ(Messages(), expected) << int(c.reply);
    if (!c.message.empty()) {
      EXPECT_EQ(prompt.shown.back().icon, PromptIcon::Error);
    }
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), sentBefore + 1);
    // The held password's block goes with every output command.
    EXPECT_EQ(Bytes(sent.back().begin() + 2, sent.back().begin() + 13),
              Concat({{address, 0xFE, command}, Bytes(kHeldBlock, kHeldBlock + 8)}));
  }
  // None of the refusals above counts as a request for the password.
  EXPECT_EQ(password.required, 0);
}

TEST_F(ModuleControlDialogTest, PasswordWantedOpensThePasswordWindowWithoutAMessage) {
  // Reply 0x45 means that the device wants a password.
  answers.Set(0x54, {Say(From(0x02, 0x45))});
  control.OpenFor(2);
  control.OnDisconnectOutput();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(password.required, 1);
  EXPECT_EQ(control.LastOutcome(), Outcome::PasswordRequired);
  EXPECT_EQ(prompt.shown.size(), 1u);  // only the question
  EXPECT_EQ(Sent().size(), 1u);        // not repeated by itself
}

// However an output command ends, the request buffer keeps no password block: a later
// shorter request (an information read's 7 bytes) would otherwise leave it standing.
TEST_F(ModuleControlDialogTest, NoPasswordBlockStaysInTheRequestBufferAfterACommand) {
  const std::vector<std::pair<std::vector<DeviceAnswer>, Outcome>> cases = {
      {{Say(From(0x02, 0x56))}, Outcome::Confirmed},
      {{Say(From(0x02, 0x55))}, Outcome::Refused},
      {{Say(From(0x02, 0x45))}, Outcome::PasswordRequired},
      {{}, Outcome::LinkError},  // no answer, five times
  };
  for (const auto& [replies, outcome] : cases) {
    // Setting a command's answers replaces those of the case before. The empty list of the last
    // case leaves every try without an answer.
    answers.Set(0x54, replies);
    control.OpenFor(2);
    control.OnDisconnectOutput();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(control.LastOutcome(), outcome);
    // `Bytes(8, 0)` is eight zero bytes. Bytes 5 to 12 are where the block stood when the request
    // was written.
    EXPECT_EQ(Bytes(control.RequestBuffer() + 5, control.RequestBuffer() + 13), Bytes(8, 0)) << int(outcome);
  }
  // The block went out all the same.
  const Bytes first = Sent().front();
  EXPECT_EQ(Bytes(first.begin() + 5, first.begin() + 13), Bytes(kHeldBlock, kHeldBlock + 8));
}

TEST_F(ModuleControlDialogTest, ReplyFromElsewhereRunsIntoTheDeadlineAndIsSentAgain) {
  // Both replies carry the right code, but the first comes from module 5 and is not taken. After
  // the deadline the request goes out again and module 7 answers: two requests, one failure, and
  // no message, as it takes five failures to end a command.
  answers.Set(0x57, {Say(From(0x05, 0x58)), Say(From(0x07, 0x58))});
  control.OpenFor(7);
  control.OnIdentify();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(control.LastOutcome(), Outcome::Confirmed);
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ModuleControlDialogTest, FiveFailuresEndTheCommandWithLinkError) {
  control.OpenFor(1);
  control.OnIdentify();
  // Checked before anything is pumped, while the command is certainly still running.
  EXPECT_EQ(view.title, "Управление модулем - Модуль 1 - Занят");
  ASSERT_TRUE(WaitIdle());
  // Nothing is scripted for the command, so each try meets silence. The first request counts as
  // one of the five; there is no sixth.
  EXPECT_EQ(Sent().size(), 5u);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка связи"});
  EXPECT_EQ(control.LastOutcome(), Outcome::LinkError);
  EXPECT_EQ(view.title, "Управление модулем - Модуль 1");
}

// Replies of an information read for `source`: every step answered once.
void AnswerInformation(Answers& answers, uint8_t source, uint8_t lastCode, bool runningTime = true) {
  // This reply feeds two lines of the text: "ID" goes into the ID line, and the leading 3 becomes
  // "Rev 3" in front of the firmware text "FW" from the next reply.
  answers.Set(0x01, {Say(From(source, 0x02, {3, 'I', 'D', 0}))});
  answers.Set(0x46, {Say(From(source, 0x47, {'F', 'W'}))});
  answers.Set(0x48, {Say(From(source, 0x49, {'M'}))});
  answers.Set(0x4A, {Say(From(source, 0x4B, {'S'}))});
  answers.Set(0x4C, {Say(From(source, 0x4D, {'E'}))});
  answers.Set(0x4E, {Say(From(source, 0x4F, {0, 1}))});
  // A module that keeps no running time answers 0x00, which is played by passing false.
  answers.Set(0x75, {Say(runningTime ? From(source, 0x76, {0, 0, 0, 0, 0, 0, 0, 0, 0x6B, 0x4A}) : From(source, 0x00))});
  // The closing reply feeds two lines as well: the time since the last start, here 1:02:03.4, and
  // the diagnostic number, here 9.
  answers.Set(0x50, {Say(From(source, lastCode, {0, 0, 0, 0x6E, 0xF8, 0, 9}))});
}

TEST_F(ModuleControlDialogTest, InformationReadOfAnInverter) {
  AnswerInformation(answers, 0x02, 0x51);
  control.OpenFor(2);
  control.OnInformation();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(control.LastOutcome(), Outcome::Confirmed);
  EXPECT_EQ(info.CurrentText(),
            "Информация для Модуль 2.\r\n\r\nID: ID\r\nПО: Rev 3, FW\r\nИнформация производителя:: M\r\n"
            "Текущая установка:  S\r\nЭлектрические параметры:E\r\nРасширения: Параллель\r\n"
            "Общее время работы модуля:  1 часов\r\nВремя с последнего запуска: 1:02:03.4\r\n"
            "Диагностическая информация: 9\r\n");
  std::vector<uint8_t> commands;
  for (const Bytes& request : Sent()) commands.push_back(request[4]);
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x01, 0x46, 0x48, 0x4A, 0x4C, 0x4E, 0x75, 0x50}));
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ModuleControlDialogTest, BypassSkipsTheSettingAndEndsOnlyWithItsOwnReply) {
  // 0x51 is the last reply of other modules: from the bypass it runs into the deadline.
  AnswerInformation(answers, 0xFA, 0x51, false);
  // Replaces the answer that AnswerInformation has just set for 0x50, so the wrong closing code
  // comes first and the bypass's own, 0x52, only on the second request.
  answers.Set(0x50, {Say(From(0xFA, 0x51, {0, 0, 0, 0, 0})), Say(From(0xFA, 0x52, {0, 0, 0, 0, 0}))});
  control.OpenFor(21);
  control.OnInformation();
  ASSERT_TRUE(WaitIdle());
  std::vector<uint8_t> commands;
  for (const Bytes& request : Sent()) commands.push_back(request[4]);
  // 0x4A, the request for the setting, is missing, and 0x50 stands twice because its first reply
  // was not taken. 0x75 stands once: the 0x00 reply is accepted and the read goes on.
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x01, 0x46, 0x48, 0x4C, 0x4E, 0x75, 0x50, 0x50}));
  const std::string& text = info.CurrentText();
  EXPECT_EQ(text.find("Текущая установка"), std::string::npos);
  EXPECT_EQ(text.find("Общее время работы"), std::string::npos);  // 0x00 to the running time
  // The two lines touch, so the running time is left out altogether and not shown as an empty
  // line.
  EXPECT_NE(text.find("Расширения: Параллель\r\nВремя с последнего запуска: 0:00:00.0\r\n"), std::string::npos);
}

TEST_F(ModuleControlDialogTest, ThreePhaseControllerEndsWithEitherReply) {
  for (uint8_t last : {uint8_t{0x78}, uint8_t{0x51}}) {
    AnswerInformation(answers, 0xF9, last);
    control.OpenFor(22);
    const int before = info.TimesShown();
    control.OnInformation();
    ASSERT_TRUE(WaitIdle());
    // The count shows that this round's read reached the window; the text alone could be left over
    // from the round before.
    EXPECT_EQ(info.TimesShown(), before + 1) << int(last);
    EXPECT_EQ(info.CurrentText().rfind("Информация для Трехфазная система.", 0), 0u) << info.CurrentText();
  }
}

TEST_F(ModuleControlDialogTest, FailuresCountOverTheWholeReadAndLeaveTheWindowAsItWas) {
  // Three failures on the first step, then two on the running time.
  AnswerInformation(answers, 0x02, 0x51);
  // The fourth try is answered, so the read goes on with three failures already counted.
  answers.Set(0x01, {DeviceAnswer{}, DeviceAnswer{}, DeviceAnswer{}, Say(From(0x02, 0x02, {3, 'I', 'D'}))});
  // A running-time reply shorter than 17 bytes is not taken.
  answers.Set(0x75, {Say(From(0x02, 0x76, {0, 0, 0})), DeviceAnswer{}});
  control.OpenFor(2);
  control.OnInformation();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка связи"});
  EXPECT_EQ(info.TimesShown(), 0);
  // Four requests for the first step, one each for the five steps after it, and two for the
  // running time. The failures are 3 + 2 = 5; a count that began anew at each step would have let
  // the read go on.
  EXPECT_EQ(Sent().size(), 4u + 5u + 2u);
}

TEST_F(ModuleControlDialogTest, NewSelectionWhileBusyKeepsTheRunningTarget) {
  // The reply is held back 500 ms, well within the 2000 ms deadline set below, so the command is
  // still running when module 3 is selected.
  answers.Set(0x57, {DeviceAnswer{DeviceStep{500, From(0x07, 0x58), 0, false}}});
  settings.timeoutMs = 2000;
  control.OpenFor(7);
  control.OnIdentify();
  control.OpenFor(3);
  EXPECT_EQ(view.title, "Управление модулем - Модуль 3 - Занят");
  EXPECT_EQ(view.Enabled(), "");
  // The title already names module 3, but the running command keeps 7 as its target; otherwise the
  // reply from address 7 would not be taken.
  EXPECT_EQ(control.TargetModule(), 7);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(control.LastOutcome(), Outcome::Confirmed);
  EXPECT_EQ(view.title, "Управление модулем - Модуль 3");
}

TEST_F(ModuleControlDialogTest, LinkDownHidesTheWindowAndEndsTheCommand) {
  // With so long a deadline, it is the closing of the link that ends the command and not a run of
  // unanswered tries.
  settings.timeoutMs = 5000;
  control.OpenFor(7);
  control.OnIdentify();
  engine.RequestClose();
  ASSERT_TRUE(queue.PumpUntil([&] { return window.SawFinalState(); }, kGenerous));
  ASSERT_TRUE(WaitIdle());
  control.Refresh();
  EXPECT_FALSE(view.shown);
  EXPECT_EQ(control.LastOutcome(), Outcome::LinkError);
  // The message comes once, although no try ran its full course.
  EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка связи"});
}

}  // namespace
}  // namespace kestrava::test
