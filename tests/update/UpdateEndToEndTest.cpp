// The update procedure as the programs compose it, against the in-process power-system
// simulator on a pseudo-terminal: the main window polls meanwhile, the loader erases
// and programs, and the file is one the simulator's own writer made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "FakeUpdateView.h"
#include "UpdatePrompt.h"
#include "app/StringTable.h"
#include "monitor/FakeMainView.h"
#include "monitor/FakePhaseView.h"
#include "monitor/PasswordAccess.h"
#include "sim/SimLoaderImage.h"
#include "sim/SimPhaseSystem.h"
#include "sim/SimUnit.h"
#include "support/SimFixture.h"

namespace kestrava {
namespace {

using test::kSimWait;
// The fixture's file carries this product number; the update file is made with it and kNewVersion,
// and kNewVersion is what FirmwareVersion must read back after a completed update.
constexpr uint16_t kProduct = 0x4B53;
constexpr uint16_t kNewVersion = 0x0207;
constexpr uint32_t kRegion = 0x00010000;

// `loaderModule` names the module that already sits in its loader when the simulator starts. The
// default 0 means none, which is also what ModuleInLoader() reads before an update and after a
// restart.
sim::SimOptions TwoModules(int loaderModule = 0) {
  sim::SimOptions options = test::QuietSystem(2, 2);
  options.loaderModule = loaderModule;
  return options;
}

// The bytes step by 13 and wrap at 256: seed 1 gives 1, 14, 27 and, at i = 20, 261 - 256 = 5. As
// 13 is odd, no value repeats within 256 bytes, so swapped or shifted data differs from the right
// data.
std::vector<uint8_t> Program(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> program(bytes);
  for (size_t i = 0; i < bytes; ++i) program[i] = static_cast<uint8_t>(seed + i * 13);
  return program;
}

// Two segments: a header and three data records, then a header and two data records.
std::vector<uint8_t> TwoSegmentFile() {
  // 96 program bytes make three data records and 64 make two, so a record holds 32. The segment
  // sizes, the expected progress and the byte counts in the status texts all follow from these
  // lengths; change them together.
  return sim::LoaderUpdateFile("Inverter firmware 2.07", kProduct, kNewVersion,
                               {{kRegion, Program(96, 1)}, {kRegion + 0x10000, Program(64, 7)}});
}
// Four records (a header and three of data) of 41 bytes each and 3 bytes more: 167. The second
// segment is 3 * 41 + 3 = 126 in the same way. Progress counts units of 8 bytes, so the second
// segment begins at 167 / 8 = 20.
constexpr int kFirstSegmentBytes = 4 * 41 + 3;

// Stands in for the password window: it opens nothing and counts the requests, so a test can
// require exactly one.
class RecordingPassword : public PasswordAccess {
 public:
  // The destination must have room for kBlockSize bytes; all of them are written.
  void CopyBlockTo(uint8_t* destination) const override { std::fill(destination, destination + kBlockSize, 0); }
  void OpenRequired() override { ++openRequired; }
  int openRequired = 0;
};

// Each test gets its own simulator, update file and core. The views and the prompt are plain
// recorders, so a test drives the update dialog directly, waits for a state, and then reads what
// was shown.
class UpdateEndToEndTest : public test::SimFixture {
 protected:
  explicit UpdateEndToEndTest(const sim::SimOptions& options = TwoModules()) : SimFixture(options) {
    // Agrees to the connection at once, as no user is there to answer.
    mainView.confirmConnection = [](CConnectionDialog::Mode) { return true; };
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kestrava-update-e2e-XXXXXX";
    directory = mkdtemp(pattern);
    prompt.file = WriteFile(TwoSegmentFile());
    // A module whose output is on is refused before it enters its loader, so the tests start with
    // module 1 switched off. The one test about that refusal switches it on again before
    // connecting.
    EXPECT_EQ(system.SetOutput({0, 1}, false), "");
  }
  // This body runs before the members are destroyed, so the update file is already gone when
  // `core` goes.
  ~UpdateEndToEndTest() override { std::filesystem::remove_all(directory); }

  // The name is fixed, so a second call replaces the file the constructor wrote, and the path
  // stays the same.
  std::string WriteFile(const std::vector<uint8_t>& bytes) {
    const std::string path = directory + "/firmware.loa";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }

  // Connects at a short time-out and waits until `module` has been identified.
  void Connect(int module = 1) {
    // The views are attached before dialling, so that they also record what happens while the link
    // comes up.
    AttachViews(core, mainView, phaseView);
    update().OnInitDialog(view);
    Dial(core, 300);
    ASSERT_TRUE(WaitIdentified(core, module));
  }
  // This overload hides the fixture's own WaitFor, so the call inside has to name SimFixture to
  // reach the one that takes the core.
  bool WaitFor(const std::function<bool()>& done) { return SimFixture::WaitFor(core, done); }
  // Idle only says that the procedure has ended, with success or without; tests check Succeeded()
  // or the messages for the outcome.
  bool WaitIdle() { return WaitFor([&] { return update().IsIdle(); }); }
  CFirmwareUpdateDialog& update() { return core.FirmwareUpdate(); }

  std::vector<std::string> Messages() const { return prompt.Texts(); }
  // The loader is one unit at one address for both modules, and the argument picks the module. The
  // answer is copied out inside the callback; if that does not run, the result stays false.
  bool FirmwareComplete(int module) {
    bool complete = false;
    system.Inspect({0, 0xFB}, [&](const sim::SimUnit* unit) { complete = unit->loader->FirmwareComplete(module); });
    return complete;
  }
  // Stays 0 if the callback does not run, which cannot be mistaken for kNewVersion.
  uint16_t FirmwareVersion(int module) {
    uint16_t version = 0;
    system.Inspect({0, 0xFB}, [&](const sim::SimUnit* unit) { version = unit->loader->FirmwareVersion(module); });
    return version;
  }
  // Returns 0 when no module is in its loader. The starting value -1 is neither that nor a module
  // number, so a callback that did not run fails whatever the test expects.
  int ModuleInLoader() {
    int module = -1;
    system.Modify(0, [&](sim::SimPhaseSystem* power) { module = power->loaderModule(); });
    return module;
  }
  // The first line is the description TwoSegmentFile() puts into the file, so the two must change
  // together.
  static std::string Confirmation() {
    return "Inverter firmware 2.07\r\n\r\nВы уверены, что хотите продолжить обновление ПО?\r\nПредыдущие данные будут потеряны.";
  }

  std::string directory;
  test::UpdatePrompt prompt;
  test::FakeMainView mainView;
  test::FakePhaseView phaseView;
  test::FakeUpdateView view;
  SupervisorCore core{prompt};
};

TEST_F(UpdateEndToEndTest, TwoSegmentUpdateFromNormalOperationToSuccessAndRestart) {
  Connect();
  // The bar is back at 0 once the procedure is idle, so its final value has to be read while the
  // success message is up. The -1 remains if that message does not come.
  int progressAtSuccess = -1;
  prompt.onMessage = [&](const std::string& text) {
    if (text == Text(IDS_UPDATE_SUCCEEDED)) progressAtSuccess = update().Progress();
  };
  update().OpenFor(1);
  EXPECT_TRUE(view.shown);
  ASSERT_TRUE(WaitIdle());

  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[0].caption, "Обновление ПО");
  EXPECT_EQ(prompt.shown[0].text, Confirmation());
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::OkCancel);
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Question);
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  EXPECT_EQ(prompt.shown[1].buttons, PromptButtons::Ok);
  EXPECT_EQ(prompt.shown[1].icon, PromptIcon::None);
  EXPECT_EQ(prompt.lastTitle, "Открыть файл обновления");
  EXPECT_EQ(prompt.lastFilter, "Файлы обновления (*.loa)|*.loa|All files (*.*)|*.*||");
  EXPECT_EQ(prompt.lastExtension, "loa");
  // Nothing has been chosen before in this test, so the dialog gets no path to start from.
  EXPECT_EQ(prompt.lastInitialPath, "");

  // 17 + 23 bytes before the data, 167 + 126 bytes of it: 36 units.
  EXPECT_EQ(view.progressMaximum, 36);
  // 167 + 126 = 293 bytes, and 293 / 8 = 36 rounded down: the bar was full when success was
  // reported.
  EXPECT_EQ(progressAtSuccess, 36);
  EXPECT_TRUE(update().Succeeded());
  // The bar rises through the file; it shows 0 only while a segment starts and once idle.
  std::vector<int> rising;
  // The view stores a value only when it differs from the one before, so zeros separate the
  // segments. With them removed, the rest must not fall; equal neighbours are allowed.
  std::copy_if(view.progressHistory.begin(), view.progressHistory.end(), std::back_inserter(rising),
               [](int value) { return value != 0; });
  EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
  EXPECT_EQ(rising.back(), 36);
  EXPECT_EQ(view.progress, 0);
  // Searches the whole history, because these texts have been replaced by later ones when the
  // procedure is idle.
  const auto saw = [&](const std::string& text) {
    return std::find(view.statusHistory.begin(), view.statusHistory.end(), text) != view.statusHistory.end();
  };
  EXPECT_TRUE(saw("Ход обновления"));
  EXPECT_TRUE(saw("Обновление (0 байт)..."));    // the header record goes out
  EXPECT_TRUE(saw("Обновление (82 байт)..."));   // the first data record after the erase
  EXPECT_TRUE(saw("Обновление (123 байт)..."));
  EXPECT_TRUE(saw("Очистка (0:00).  "));

  // The module waits in its loader with its new firmware until it is restarted.
  EXPECT_EQ(update().Module(), 24);
  // The dialog now speaks to address 24, where a module in its loader answers, while the simulator
  // still knows it as module 1.
  EXPECT_EQ(ModuleInLoader(), 1);
  EXPECT_TRUE(FirmwareComplete(1));
  EXPECT_EQ(FirmwareVersion(1), kNewVersion);
  EXPECT_TRUE(view.shown);
  EXPECT_TRUE(view.enabled[UpdateControl::StartButton]);
  EXPECT_TRUE(view.enabled[UpdateControl::RestartButton]);
  EXPECT_FALSE(view.enabled[UpdateControl::CancelButton]);
  EXPECT_TRUE(core.MainDialog().IsModulePresent(24));

  update().OnRestart();
  // The state and the text change within OnRestart() itself, before any wait lets the module
  // answer.
  EXPECT_EQ(update().State(), UpdateState::Restart);
  EXPECT_EQ(view.texts[UpdateControl::StatusText], "Перезапуск модуля");
  EXPECT_FALSE(view.enabled[UpdateControl::CancelButton]);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(update().Module(), -1);
  EXPECT_FALSE(view.shown);
  EXPECT_EQ(ModuleInLoader(), 0);
  // Still the two messages of the update: the restart adds none.
  EXPECT_EQ(prompt.shown.size(), 2u);
  // Idle does not yet mean that the polling has found the module again at its own address, so that
  // is waited for separately.
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().Cycle().State(1) == ModuleState::Identified; }));
}

TEST_F(UpdateEndToEndTest, ErasingIsWaitedOutDeadlineByDeadlineWithTheElapsedTime) {
  Connect();
  update().OpenFor(1);
  ASSERT_TRUE(WaitFor([&] { return update().State() == UpdateState::Erasing; }));
  // The loader erases for 2.5 s and stays silent; each record deadline (T + 300 ms) renews
  // the text and offers the record again, without counting a failure.
  ASSERT_TRUE(WaitFor([&] { return update().StatusText() == "Очистка (0:02).  "; }));
  EXPECT_EQ(view.texts[UpdateControl::StatusText], "Очистка (0:02).  ");
  EXPECT_TRUE(view.enabled[UpdateControl::CancelButton]);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(update().Succeeded());
  // Texts from 0:00 to 0:09 match. The view drops a repeat of its last text, so renewals within
  // the same second count once; 0:00, 0:01 and 0:02 of one erase already make three.
  const auto erasing = std::count_if(view.statusHistory.begin(), view.statusHistory.end(),
                                     [](const std::string& text) { return text.rfind("Очистка (0:0", 0) == 0; });
  EXPECT_GE(erasing, 3);
}

TEST_F(UpdateEndToEndTest, RetryAfterAProgrammingErrorRepeatsOnlyTheSegmentThatFailed) {
  Connect();
  // The answers are used in order: Ok to the file's confirmation, Retry to the programming error.
  prompt.answers = {PromptAnswer::Ok, PromptAnswer::Retry};
  update().OpenFor(1);
  // Once the second segment erases, its first data record is made to fail.
  const int secondSegment = kFirstSegmentBytes / 8;
  // Both segments erase. The first erase happens within the first 167 bytes, so progress above 20
  // can only be the second.
  ASSERT_TRUE(WaitFor([&] { return update().State() == UpdateState::Erasing && update().Progress() > secondSegment; }));
  // Set while the erase still runs, so that the next data record meets it; set earlier, it would
  // strike the first segment.
  ASSERT_EQ(system.InjectLoaderFault(0, sim::SimLoaderFault::Program), "");
  size_t retryAt = 0;
  prompt.onMessage = [&](const std::string& text) {
    // Marks where the history stood when the error was shown; entries from this index on came
    // after the retry.
    if (text == Text(IDS_UPDATE_PROGRAM_ERROR)) retryAt = view.progressHistory.size();
  };
  ASSERT_TRUE(WaitIdle());

  ASSERT_EQ(prompt.shown.size(), 3u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Ошибка программирования РПЗУ");
  EXPECT_EQ(prompt.shown[1].buttons, PromptButtons::RetryCancel);
  EXPECT_EQ(prompt.shown[1].icon, PromptIcon::Error);
  EXPECT_EQ(prompt.shown[2].text, "Обновление прошло успешно");
  // From the retry on, the progress starts at the second segment and never goes back.
  ASSERT_GT(retryAt, 0u);
  // The last entry is left out: it is the 0 shown once the procedure is idle.
  const std::vector<int> after(view.progressHistory.begin() + static_cast<std::ptrdiff_t>(retryAt),
                               view.progressHistory.end() - 1);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), kFirstSegmentBytes / 8);
  // Zero is let through, as the bar may show it while a segment starts; values from 1 to 19 would
  // mean that the first segment was sent again.
  EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                           [](int value) { return value > 0 && value < kFirstSegmentBytes / 8; }));
  EXPECT_TRUE(FirmwareComplete(1));
  EXPECT_EQ(FirmwareVersion(1), kNewVersion);
}

TEST_F(UpdateEndToEndTest, CancelWhileErasingEndsAtTheNextResultAndLeavesTheModuleInItsLoader) {
  Connect();
  update().OpenFor(1);
  ASSERT_TRUE(WaitFor([&] { return update().State() == UpdateState::Erasing; }));
  update().OnCancel();
  // Cancelling is only a request at this point: the procedure stays busy until the outstanding
  // record has its result.
  EXPECT_EQ(update().State(), UpdateState::Cancelling);
  EXPECT_EQ(view.texts[UpdateControl::StatusText], "Отмена");
  EXPECT_FALSE(view.enabled[UpdateControl::CancelButton]);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u);
  EXPECT_EQ(prompt.shown[1].text, "Прервано пользователем");
  EXPECT_EQ(prompt.shown[1].buttons, PromptButtons::Ok);
  EXPECT_EQ(prompt.shown[1].icon, PromptIcon::Error);
  EXPECT_FALSE(update().Succeeded());
  EXPECT_FALSE(update().File().IsLoaded());
  // The loader answered last, so the window stays for the update address.
  EXPECT_EQ(update().Module(), 24);
  EXPECT_TRUE(view.shown);
  EXPECT_EQ(ModuleInLoader(), 1);
  // The erase had already begun, so the module has neither its old firmware nor the new one.
  EXPECT_FALSE(FirmwareComplete(1));
}

TEST_F(UpdateEndToEndTest, ModuleWithItsOutputConnectedIsNotTouchedUntilItIsOff) {
  ASSERT_EQ(system.SetOutput({0, 1}, true), "");
  Connect();
  bool switchOffAtRefusal = false;
  // Runs for each message, so others are passed over. With the flag set, the output goes off while
  // the refusal is still up, before Retry is acted on.
  prompt.onMessage = [&](const std::string& text) {
    if (text != Text(IDS_UPDATE_OUTPUT_CONNECTED)) return;
    EXPECT_EQ(ModuleInLoader(), 0);
    if (switchOffAtRefusal) {
      EXPECT_EQ(system.SetOutput({0, 1}, false), "");
    }
  };
  // Retry asks again with the output still connected; Cancel ends it.
  prompt.answers = {PromptAnswer::Ok, PromptAnswer::Retry, PromptAnswer::Cancel};
  update().OpenFor(1);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 3u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Действие прервано.\r\nВыход модуля включен.");
  EXPECT_EQ(prompt.shown[1].buttons, PromptButtons::RetryCancel);
  EXPECT_EQ(prompt.shown[1].icon, PromptIcon::Error);
  EXPECT_EQ(prompt.shown[2].text, prompt.shown[1].text);
  EXPECT_EQ(update().Module(), 1);
  EXPECT_FALSE(view.shown);
  EXPECT_FALSE(update().File().IsLoaded());
  EXPECT_EQ(ModuleInLoader(), 0);
  // The refusal came before any erase, so the old firmware is still whole.
  EXPECT_TRUE(FirmwareComplete(1));

  // Switched off before the retry, the module goes into its loader and takes the file.
  prompt.shown.clear();
  prompt.answers = {PromptAnswer::Ok, PromptAnswer::Retry};
  switchOffAtRefusal = true;
  update().OpenFor(1);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 3u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, Text(IDS_UPDATE_OUTPUT_CONNECTED));
  EXPECT_EQ(prompt.shown[2].text, "Обновление прошло успешно");
  EXPECT_EQ(FirmwareVersion(1), kNewVersion);
}

TEST_F(UpdateEndToEndTest, ModuleThatDemandsThePasswordOpensThePasswordWindowAndNothingElse) {
  ASSERT_EQ(system.SetPassword("secret7"), "");
  Connect();
  test::FakeUpdateView ownView;
  RecordingPassword password;
  // A second dialog on the core's own queue and engine, built only to hand it the recording
  // password access. It is declared after its view and password, so it is destroyed before them.
  CFirmwareUpdateDialog dialog(core.Queue(), core.Engine(), core.Settings(), core.MainDialog(), password, prompt);
  dialog.OnInitDialog(ownView);
  dialog.OpenFor(1);
  EXPECT_EQ(dialog.State(), UpdateState::Prepare);
  ASSERT_TRUE(WaitFor([&] { return dialog.IsIdle(); }));
  EXPECT_EQ(password.openRequired, 1);
  // The demand for the password came before any file was asked for.
  EXPECT_EQ(prompt.fileDialogs, 0);
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_FALSE(ownView.shown);
  EXPECT_EQ(ModuleInLoader(), 0);
}

class UpdateWithAModuleInItsLoader : public UpdateEndToEndTest {
 protected:
  // The simulator takes its options at construction, so starting with module 2 in the loader needs
  // a fixture of its own.
  UpdateWithAModuleInItsLoader() : UpdateEndToEndTest(TwoModules(2)) {}
};

TEST_F(UpdateWithAModuleInItsLoader, NoOtherModuleStartsButTheOneInTheLoaderIsUpdated) {
  Connect(24);
  bool busyDuringMessage = false;
  prompt.onMessage = [&](const std::string& text) {
    // Sampled while the message is up, since the window is hidden and the dialog idle as soon as
    // OpenFor() returns.
    if (text == Text(IDS_UPDATE_ONLY_ONE)) busyDuringMessage = update().State() == UpdateState::Prepare && view.shown;
  };
  update().OpenFor(1);
  // No wait is needed: the refusal is complete within OpenFor().
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, "Только один модуль может быть обновлен или настроен одновременно");
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  EXPECT_TRUE(busyDuringMessage);
  EXPECT_TRUE(update().IsIdle());
  EXPECT_FALSE(view.shown);
  EXPECT_EQ(prompt.fileDialogs, 0);

  // The update address itself: the window opens without sending anything.
  prompt.shown.clear();
  update().OpenFor(24);
  EXPECT_TRUE(view.shown);
  EXPECT_TRUE(update().IsIdle());
  EXPECT_EQ(prompt.fileDialogs, 0);
  EXPECT_TRUE(view.enabled[UpdateControl::StartButton]);
  update().OnStartUpdate();
  EXPECT_EQ(prompt.fileDialogs, 1);
  // The file dialog and the confirmation were both answered inside OnStartUpdate(), so the first
  // segment is already starting.
  EXPECT_EQ(update().State(), UpdateState::StartSegment);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  EXPECT_EQ(FirmwareVersion(2), kNewVersion);

  // The file chosen last time is offered again; refusing the question sends nothing.
  prompt.shown.clear();
  prompt.answers = {PromptAnswer::Cancel};
  update().OnStartUpdate();
  EXPECT_EQ(prompt.fileDialogs, 2);
  EXPECT_EQ(prompt.lastInitialPath, prompt.file);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(update().IsIdle());
  // Refusing drops the loaded file, though its path is kept for the next file dialog.
  EXPECT_FALSE(update().File().IsLoaded());
  EXPECT_TRUE(view.shown);
}

TEST_F(UpdateEndToEndTest, FileThatFailsItsChecksEndsTheProcedureBeforeTheModuleIsAskedToSwitch) {
  std::vector<uint8_t> broken = TwoSegmentFile();
  // Flips one bit and leaves the length as it was, so only a check of the contents can notice.
  broken.back() ^= 0x01;
  prompt.file = WriteFile(broken);
  Connect();
  update().OpenFor(1);
  ASSERT_TRUE(WaitIdle());
  // The single message is the format error; the confirmation was not reached.
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, "Неизвестный формат файла");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  EXPECT_EQ(ModuleInLoader(), 0);
  EXPECT_FALSE(view.shown);
}

TEST_F(UpdateEndToEndTest, LinkLostWhileProgrammingIsReportedAndTheWindowHides) {
  Connect();
  update().OpenFor(1);
  // Progress 11 stands for at least 88 bytes, past the header and the first data record (82 / 8 =
  // 10), so the link is cut in the middle of the data.
  ASSERT_TRUE(WaitFor([&] { return update().State() == UpdateState::Program && update().Progress() > 10; }));
  server.Vanish();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Соединение потеряно");
  EXPECT_EQ(prompt.shown[1].buttons, PromptButtons::Ok);
  EXPECT_EQ(prompt.shown[1].icon, PromptIcon::Error);
  EXPECT_FALSE(update().Succeeded());
  // The procedure may end before the engine reports the link down, so that is waited for before
  // the window is refreshed.
  ASSERT_TRUE(WaitFor([&] { return !core.Engine().IsLinkUp(); }));
  update().Refresh();
  EXPECT_FALSE(view.shown);
  EXPECT_FALSE(view.enabled[UpdateControl::StartButton]);
  EXPECT_FALSE(view.enabled[UpdateControl::CancelButton]);
}

// "Разъединить" while programming: the user closed the link, so the procedure ends
// without a message beyond the file's confirmation.
TEST_F(UpdateEndToEndTest, DisconnectWhileProgrammingEndsTheProcedureSilently) {
  Connect();
  update().OpenFor(1);
  ASSERT_TRUE(WaitFor([&] { return update().State() == UpdateState::Program && update().Progress() > 10; }));
  // Counted just before disconnecting, so that any message the disconnect caused would show as a
  // difference.
  const size_t shownBefore = prompt.shown.size();
  core.MainDialog().OnDisconnect();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().ConnectionPhase() == 0; }));
  EXPECT_EQ(prompt.shown.size(), shownBefore) << testing::PrintToString(Messages());
  EXPECT_FALSE(update().Succeeded());
  // Closed, and not PortError as after a vanished port: the link ended by request.
  EXPECT_EQ(core.Engine().State(), LinkState::Closed);
}

// The port vanishes while the module takes its records: the link ends in PortError with
// the port's reason, and on a new link (another terminal to the same system) the module,
// still in its loader, is updated from the start of the file.
TEST_F(UpdateEndToEndTest, AfterThePortVanishedWhileProgrammingANewLinkFinishesTheUpdate) {
  Connect();
  update().OpenFor(1);
  ASSERT_TRUE(WaitFor([&] { return update().State() == UpdateState::Program && update().Progress() > 10; }));
  server.Vanish();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().ConnectionPhase() == 0; }));
  EXPECT_EQ(core.Engine().State(), LinkState::PortError);
  EXPECT_NE(core.Engine().GetStateText().find("Input/output error)"), std::string::npos) << core.Engine().GetStateText();
  EXPECT_EQ(prompt.shown.back().text, "Соединение потеряно");
  EXPECT_FALSE(FirmwareComplete(1));

  // The new server runs on the same `system`, so the half-programmed module is still in its loader
  // behind the new terminal.
  sim::SimServer again(system, sim::SimServerOptions{});
  ASSERT_EQ(again.Open(), "");
  ASSERT_EQ(again.Start(), "");
  core.Settings().portName = again.slavePath();
  core.MainDialog().OnConnect();
  // The module is looked for at 24, the update address, as it has no complete firmware to leave
  // the loader with.
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().Cycle().State(24) == ModuleState::Identified; }));
  prompt.shown.clear();
  update().OpenFor(24);
  update().OnStartUpdate();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  EXPECT_TRUE(update().Succeeded());
  EXPECT_TRUE(FirmwareComplete(1));
  EXPECT_EQ(FirmwareVersion(1), kNewVersion);
  // `again` is destroyed at the end of this body while `core` lives on in the fixture, so the link
  // is closed before its terminal goes.
  EXPECT_TRUE(core.CloseLink(kSimWait));
}

}  // namespace
}  // namespace kestrava
