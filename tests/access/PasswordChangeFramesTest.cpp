// The password change procedure's frames, replies, retries and suffixes against a
// scripted device.
#include <gtest/gtest.h>

#include "AnswerTable.h"
#include "FakePasswordViews.h"
#include "access/CChangePasswordDialog.h"
#include "access/CPasswordDialog.h"
#include "access/PasswordChangeHost.h"
#include "access/PasswordChangeProcedure.h"
#include "app/ModuleNames.h"
#include "link/LinkTestSupport.h"
#include "monitor/FakePrompt.h"

namespace kestrava::test {
namespace {

// Drives the password change procedure over a link to a device whose answers are chosen per
// request, then checks the frames sent, the messages shown and the request buffer left behind. The
// fixture connects first, since the change needs an open link. Replies reach the bar, which hands
// them to the procedure while a change is running. When the change dialog runs, the fake view
// types the passwords and presses set from inside the modal call. A run is over when the procedure
// calls Finish or Reset on the bar, as both clear the flag the fixture waits on.
class ScriptedBar : public LinkClient, public PasswordChangeHost {
 public:
  explicit ScriptedBar(UiQueue& queue) : LinkClient(queue) {}
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    // The pointer is null until the fixture sets it, because the procedure is built with the bar
    // and so comes after it. Replies that arrive once the change has ended are dropped here.
    if (message == WM_PARAMETER_REPLY && inChange && procedure != nullptr) procedure->OnParameterReply(wParam, frame);
  }
  LinkClient& ReplyClient() override { return *this; }
  int TargetModule() const override { return kSystemModule; }
  std::string Title() const override { return "Параметры системы"; }
  void SetOperationText(const std::string&) override {}
  void UpdateTitle() override {}
  void EnterPasswordChange() override { inChange = true; }
  bool InPasswordChange() const override { return inChange; }
  void MarkValuesNotRead() override {}
  void Finish() override { inChange = false; }
  void Reset() override { inChange = false; }
  void NoteAnswered(int) override {}

  PasswordChangeProcedure* procedure = nullptr;
  bool inChange = false;
};

// Answers the support check, and every set with the echo of what it was sent, unless
// answers are set for its index.
class PasswordDevice {
 public:
  // An empty list brings the echo back for this index, because the table then yields nothing and
  // For falls through to its default.
  void Set(uint8_t index, std::vector<DeviceAnswer> answers) { overrides_.Set(index, std::move(answers)); }
  DeviceAnswer For(const Bytes& request) {
    if (IsProbe(request)) return {};
    if (request[4] == 0x3C) return test::Say(MakeFrame(kPcAddress, 0xFF, 0x3E, {27, 0, 0, 0, 0, 0xFF, 0xFF}));
    // A set is 18 bytes: five of header, the eight of the password block, the index at 13, the
    // word at 14 and 15, and two closing bytes.
    if (request[4] != 0x40 || request.size() < 18) return {};
    // With nothing scripted, a set of index 27 to 82 4A is answered by a 0x42 frame holding 27,
    // 82, 4A.
    return overrides_.Next(request[13]).value_or(test::Say(Echo(request[13], request[14], request[15])));
  }
  // The qualified name matters: a plain Say inside this class would find this very function and
  // recurse without end.
  static DeviceAnswer Say(const Bytes& frame) { return test::Say(frame); }
  static Bytes Echo(uint8_t index, uint8_t hi, uint8_t lo) { return MakeFrame(kPcAddress, 0xFF, 0x42, {index, hi, lo}); }
  static Bytes Code(uint8_t code, uint8_t index) { return MakeFrame(kPcAddress, 0xFF, code, {index}); }

 private:
  AnswerTable overrides_;
};

class PasswordChangeFramesTest : public testing::Test {
 protected:
  PasswordChangeFramesTest()
      : device([this](const Bytes& request) { return answers.For(request); }),
        changeDialog(prompt),
        bar(queue),
        procedure(bar, engine, settings, password, changeDialog, prompt) {
    settings = SettingsFor(device.PortName(), 19200, 300);
    bar.procedure = &procedure;
    changeDialog.AttachView(&dialogView);
    std::string old = "a";
    password.SetHeldPassword(old);
    dialogView.whileOpen = [this] {
      dialogView.Type("a", "123456789a", "123456789a");
      changeDialog.OnSet();
    };
    engine.AttachStateWindow(&window, WM_LINK_STATE);
    EXPECT_TRUE(engine.Open(settings)) << engine.LastOpenError();
    // Expectations are used here because the fatal assertions of GoogleTest cannot stand in a
    // constructor; a failed connection is reported, but the test body still runs.
    EXPECT_TRUE(WaitConnected(queue, window));
  }
  ~PasswordChangeFramesTest() override { CloseLink(queue, engine, window); }

  // The wait ends on Finish and Reset alike, so the tests tell how a change went by its messages.
  // A timeout leaves this helper, not the calling test.
  void Run() {
    procedure.Begin();
    ASSERT_TRUE(queue.PumpUntil([&] { return !bar.inChange; }, kGenerous));
  }
  // The sets sent, as "index:word".
  std::vector<std::string> Sets() const {
    std::vector<std::string> sets;
    for (const Bytes& r : device.NonProbeRequests()) {
      // Skips the support check, command 0x3C, which has no word to list.
      if (r[4] != 0x40) continue;
      char text[16];
      std::snprintf(text, sizeof text, "%d:%02X%02X", r[13], r[14], r[15]);
      sets.push_back(text);
    }
    return sets;
  }
  std::vector<std::string> Messages() const { return prompt.Texts(); }

  UiQueue queue;
  ConnectionSettings settings;
  // Stands before the device, whose callback reads it: members are destroyed in reverse order, so
  // the answers outlive the device.
  PasswordDevice answers;
  ScriptedDevice device;
  CLinkEngine engine{queue};
  RecordingClient window{queue, engine};
  FakePrompt prompt;
  FakeChangePasswordView dialogView;
  CPasswordDialog password;
  CChangePasswordDialog changeDialog;
  ScriptedBar bar;
  PasswordChangeProcedure procedure;
};

TEST_F(PasswordChangeFramesTest, FramesCarryTheOldBlockUntilTheLastWord) {
  Run();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Пароль успешно изменен"});
  const std::vector<Bytes> sent = device.NonProbeRequests();
  ASSERT_EQ(sent.size(), 6u);
  // Support check: EF 10 FF FE 3C, 8 zero bytes, 27.
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].end() - 2),
            (Bytes{0xEF, 0x10, 0xFF, 0xFE, 0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 27}));
  // "a" packs to 12 80 00 ..; "123456789a" to A0 42 0C 41 46 1C 82 4A.
  const Bytes oldBlock = {0x12, 0x80, 0, 0, 0, 0, 0, 0};
  const Bytes newBlock = {0xA0, 0x42, 0x0C, 0x41, 0x46, 0x1C, 0x82, 0x4A};
  // Index 24 holds the first word, whose high four bits are the length. It is zeroed first, then
  // the words go from the last to the first, so the length 10 of A0 42 arrives at the very end.
  // The sets before that carry the old block, and the final one already carries the new block.
  const std::vector<Bytes> tails = {{24, 0x00, 0x00}, {27, 0x82, 0x4A}, {26, 0x46, 0x1C}, {25, 0x0C, 0x41}, {24, 0xA0, 0x42}};
  for (size_t i = 0; i < tails.size(); ++i) {
    const Bytes& frame = sent[i + 1];
    ASSERT_EQ(frame.size(), 18u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{0xEF, 0x12, 0xFF, 0xFE, 0x40}));
    EXPECT_EQ(Bytes(frame.begin() + 5, frame.begin() + 13), i + 1 < tails.size() ? oldBlock : newBlock) << i;
    EXPECT_EQ(Bytes(frame.begin() + 13, frame.begin() + 16), tails[i]) << i;
  }
  EXPECT_EQ(password.Held().Text(), "123456789a");
}

TEST_F(PasswordChangeFramesTest, AnEchoOfAnotherValueIsNotSuccess) {
  // The first answer differs from the word sent by one bit, 4B for 4A. The procedure must send
  // index 27 again, and the second, exact echo lets it go on to 26.
  answers.Set(27, {PasswordDevice::Say(PasswordDevice::Echo(27, 0x82, 0x4B)),
                   PasswordDevice::Say(PasswordDevice::Echo(27, 0x82, 0x4A))});
  Run();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Пароль успешно изменен"});
  EXPECT_EQ(Sets(), (std::vector<std::string>{"24:0000", "27:824A", "27:824A", "26:461C", "25:0C41", "24:A042"}));
}

TEST_F(PasswordChangeFramesTest, ResultTextsSayWhichPasswordHolds) {
  struct Case {
    uint8_t index;
    DeviceAnswer answer;
    std::string text;
  };
  const std::string oldOrNone = "\r\nДействителен старый пароль или пароль не установлен.";
  // The last line of each text depends on how far the sets got. A failure at 26 or 25 comes before
  // the final word is sent, so the new password cannot hold yet; silence at the final word leaves
  // that open.
  const std::vector<Case> cases = {
      {24, {}, "Невозможно изменить пароль. \r\nОшибка связи.\r\nДействителен новый пароль или пароль не установлен."},
      {26, PasswordDevice::Say(PasswordDevice::Code(0x44, 26)), "Система не приняла новый пароль." + oldOrNone},
      {25, PasswordDevice::Say(MakeFrame(kPcAddress, 0xFF, 0x45, {})),
       "Невозможно изменить пароль. Старый пароль отвергнут." + oldOrNone},
  };
  for (const Case& c : cases) {
    // The first set, index 24, clears the length; its failure is the one of the last word.
    if (c.index == 24) {
      // The echo serves the clearing set and the case's answer serves the final one. As the last
      // answer is repeated, further attempts at the final word meet silence too.
      answers.Set(24, {PasswordDevice::Say(PasswordDevice::Echo(24, 0, 0)), c.answer});
    } else {
      answers.Set(c.index, {c.answer});
    }
    prompt.shown.clear();
    Run();
    EXPECT_EQ(Messages(), std::vector<std::string>{c.text}) << int(c.index);
    answers.Set(c.index, {});
  }
}

TEST_F(PasswordChangeFramesTest, InternalErrorOffersRetry) {
  answers.Set(26, {PasswordDevice::Say(PasswordDevice::Code(0x43, 26)),
                   PasswordDevice::Say(PasswordDevice::Echo(26, 0x46, 0x1C))});
  // Retry resumes at the failed word: 26 is sent twice, while 24:0000 and 27 are not sent again.
  prompt.answers = {PromptAnswer::Retry};
  Run();
  ASSERT_EQ(prompt.shown.size(), 2u);
  EXPECT_EQ(prompt.shown[0].text,
            "Внутренняя ошибка в системе при изменении пароля.\r\nДействителен старый пароль или пароль не установлен.");
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::RetryCancel);
  EXPECT_EQ(prompt.shown[1].text, "Пароль успешно изменен");
  EXPECT_EQ(Sets(), (std::vector<std::string>{"24:0000", "27:824A", "26:461C", "26:461C", "25:0C41", "24:A042"}));
}

// The sets carry the old or the new block; once the procedure has ended, by success or
// not, neither stays in its request buffer.
TEST_F(PasswordChangeFramesTest, NoBlockStaysInTheRequestBufferOnceTheChangeEnded) {
  struct Ending {
    const char* name;
    uint8_t index;  // the set answered with `answer`; 0: all are echoed
    DeviceAnswer answer;
  };
  const std::vector<Ending> endings = {
      {"changed", 0, {}},
      {"value not accepted", 26, PasswordDevice::Say(PasswordDevice::Code(0x44, 26))},
      {"old password refused", 25, PasswordDevice::Say(MakeFrame(kPcAddress, 0xFF, 0x45, {}))},
      {"silence at the first set", 24, {}},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    if (ending.index != 0) answers.Set(ending.index, std::vector<DeviceAnswer>(5, ending.answer));
    std::string old = "a";
    // The first ending leaves the new password held, so the old one is put back before each run.
    password.SetHeldPassword(old);
    Run();
    ASSERT_FALSE(device.NonProbeRequests().empty());
    // The buffer is checked over the full 18 bytes of a set, which covers the block at bytes 5 to
    // 12 and the word at 14 and 15.
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(procedure.RequestBuffer()[i], 0) << "byte " << i;
    if (ending.index != 0) answers.Set(ending.index, {});
  }
}

}  // namespace
}  // namespace kestrava::test
