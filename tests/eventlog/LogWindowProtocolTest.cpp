// The log window's request cycle against a scripted device on a pseudo-terminal, through
// the real link engine: what it asks, how each reply moves its readers, and the
// questions it asks when things go wrong. The status reports of the main window are
// made by the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeLogView.h"
#include "app/CodeTexts.h"
#include "app/Cp1251.h"
#include "eventlog/CEventLogWindow.h"
#include "eventlog/LogTexts.h"
#include "eventlog/LogTime.h"
#include "link/LinkTestSupport.h"
#include "monitor/FakePrompt.h"
#include "support/QuietLogView.h"

namespace kestrava {
namespace {

using test::Bytes;
using test::DeviceAnswer;
using test::DeviceStep;
using test::kGenerous;

// Stands still until a test moves it, so that ages and intervals come out exact.
class FixedClock : public LogClock {
 public:
  LogTime Now() const override { return now; }
  LogTime now{1800000000, 0};
};

// The payload is the head in two bytes and the age in five, high byte first: head 0x0100 with age
// 8 gives 01 00 00 00 00 00 08.
Bytes HeaderReply(uint8_t source, uint16_t head, uint64_t age = 0) {
  Bytes payload = {static_cast<uint8_t>(head >> 8), static_cast<uint8_t>(head)};
  for (int shift = 32; shift >= 0; shift -= 8) payload.push_back(static_cast<uint8_t>(age >> shift));
  return MakeFrame(kPcAddress, source, 0x67, payload);
}

// `next` is the position the following request should start from and `remaining` what is still to
// come, 0 ending the read. Both go high byte first, ahead of the raw entries. Code 0x6A in place
// of 0x69 makes it a memory error reply that still carries entries.
Bytes DataReply(uint8_t source, uint16_t next, uint16_t remaining, const Bytes& entries, uint8_t code = 0x69) {
  Bytes payload(4 + entries.size());
  payload[0] = static_cast<uint8_t>(next >> 8);
  payload[1] = static_cast<uint8_t>(next);
  payload[2] = static_cast<uint8_t>(remaining >> 8);
  payload[3] = static_cast<uint8_t>(remaining);
  std::copy(entries.begin(), entries.end(), payload.begin() + 4);
  return MakeFrame(kPcAddress, source, code, payload);
}

// Reads two bytes, high byte first; the frame must reach at least to offset + 1.
uint16_t At(const Bytes& frame, size_t offset) { return static_cast<uint16_t>(frame[offset] << 8 | frame[offset + 1]); }

// Answers the save dialog from a script and records how it was asked.
class SavingPrompt : public test::FakePrompt {
 public:
  struct Asked {
    std::string title, filter, extension, initialPath;
  };
  // `whileOpen` stands for what the user does during the dialog. It runs inside the window's
  // OnSave, before the chosen path is returned. With no path set the result is empty.
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                      const std::string& extension, const std::string& initialPath) override {
    asked.push_back(Asked{title, filter, extension, initialPath});
    if (whileOpen) whileOpen();
    return path;
  }
  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon icon) override {
    // The base class records the message and picks the scripted answer first, so `whileShown` can
    // look at `shown` but no longer changes this answer.
    const PromptAnswer answer = FakePrompt::Message(caption, text, buttons, icon);
    if (whileShown) whileShown();
    return answer;
  }
  std::vector<Asked> asked;
  std::optional<std::string> path;
  std::function<void()> whileOpen;
  std::function<void()> whileShown;  // the user's part while a message box is open
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LogWindowProtocolTest : public testing::Test {
 protected:
  LogWindowProtocolTest()
      : device([this](const Bytes& request) { return Answer(request); }), engine(queue), stateWindow(queue, engine) {
    settings = test::SettingsFor(device.PortName(), 19200, 500);
    services.queue = &queue;
    services.engine = &engine;
    services.settings = &settings;
    services.prompt = &prompt;
    services.clock = &clock;
    services.lastSavePath = &lastPath;
  }
  ~LogWindowProtocolTest() override {
    if (window && view != nullptr) {
      EXPECT_TRUE(view->InStep());
    }
    window.reset();
    test::CloseLink(queue, engine, stateWindow);
  }

  // Replies are taken in order, one per request; an empty one is silence.
  DeviceAnswer Answer(const Bytes& request) {
    // Probes use up no scripted reply, so the replies need to match only the requests that the
    // window makes.
    if (test::IsProbe(request)) return {};
    std::lock_guard<std::mutex> lock(mutex);
    // A script takes precedence, and the queued replies are then left alone.
    if (script) return {DeviceStep{0, script(request), 0, false}};
    // With nothing queued the device stays silent and the request fails by timeout; the failure
    // test relies on this.
    if (answers.empty()) return {};
    DeviceStep step = answers.front();
    answers.pop_front();
    return {step};
  }
  // Must be called before the request it answers reaches the device, hence before the status
  // report that sets the read going. The lock is shared with Answer(), which takes the replies
  // out.
  void Reply(const Bytes& bytes, int delayMs = 0) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(DeviceStep{delayMs, bytes, 0, false});
  }

  // `quiet`: the window gets a view that keeps nothing, for lists too long to mirror.
  void Open(int moduleId, bool quiet = false) {
    engine.AttachStateWindow(&stateWindow, WM_LINK_STATE);
    ASSERT_TRUE(engine.Open(settings));
    ASSERT_TRUE(test::WaitConnected(queue, stateWindow));
    window = std::make_unique<CEventLogWindow>(moduleId, services);
    if (quiet) {
      window->Initialise(std::make_unique<test::QuietLogView>());
      return;
    }
    auto fake = std::make_unique<test::FakeLogView>(*window);
    view = fake.get();
    window->Initialise(std::move(fake));
  }
  bool WaitReader(int unit, LogReaderState state) {
    return queue.PumpUntil([&] { return window->Reader(unit)->state == state && window->State() == LogWindowState::Waiting; },
                           kGenerous);
  }
  std::vector<Bytes> Requests() const { return device.NonProbeRequests(); }
  // Module 5's window, its log read: an event and the log-cleared marker.
  void OpenModuleFiveWithTwoRows() {
    Open(5);
    Reply(HeaderReply(0x05, 0x0100));
    Reply(DataReply(0x05, 0x0104, 0, {0x21, 8, 0x98, 0xE0}));
    window->OnModuleStatus(5, 0x0100, "SN 5");
    ASSERT_TRUE(WaitReader(5, LogReaderState::UpToDate));
  }

  UiQueue queue;
  std::mutex mutex;
  std::deque<DeviceStep> answers;
  std::function<Bytes(const Bytes&)> script;
  // Its callback uses the mutex, the replies and the script, which stand above it so that they are
  // built before the device and outlive it.
  test::ScriptedDevice device;
  CLinkEngine engine;
  test::RecordingClient stateWindow;
  ConnectionSettings settings;
  SavingPrompt prompt;
  FixedClock clock;
  std::string lastPath;
  // Holds pointers to the members above, filled in by the constructor body before any window is
  // made.
  CEventLogWindow::Services services;
  std::unique_ptr<CEventLogWindow> window;
  // Owned by the window and null until Open().
  test::FakeLogView* view = nullptr;
};

TEST_F(LogWindowProtocolTest, ReadsTheWholeLogThenOnlyWhatWasAdded) {
  Open(5);
  EXPECT_EQ(window->Title(), "Журнал - Модуль 5 - Ожидание утройства");
  // The second entry is cut between the first and the second reply.
  Reply(HeaderReply(0x05, 0x0100, 8));
  Reply(DataReply(0x05, 0x0105, 7, {0x21, 8, 0x98, 0x45, 0x00}));
  Reply(DataReply(0x05, 0x010C, 0, {0x08, 150, 4, 1, 7, 7, 0x01, 0x9E}));
  window->OnModuleStatus(5, 0x0100, "SN 5");
  ASSERT_TRUE(WaitReader(5, LogReaderState::UpToDate));
  std::vector<Bytes> requests = Requests();
  // One header request and two data requests, the second because the first reply left 7 remaining.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0][1], 7);
  EXPECT_EQ(requests[0][2], 0x05);
  EXPECT_EQ(requests[0][4], 0x66);
  EXPECT_EQ(requests[1][1], 19);
  EXPECT_EQ(requests[1][4], 0x68);
  EXPECT_EQ(Bytes(requests[1].begin() + 5, requests[1].begin() + 13), Bytes(8, 0));
  // A data request has its start position at bytes 13 and 14 and its stop position at 15 and 16.
  // The first starts at the head from the header reply, and the stop 0xFFFF asks for the whole
  // log.
  EXPECT_EQ(At(requests[1], 13), 0x0100);
  EXPECT_EQ(At(requests[1], 15), 0xFFFF);
  // The second request starts at the `next` of the first reply and keeps the same stop.
  EXPECT_EQ(At(requests[2], 13), 0x0105);
  EXPECT_EQ(At(requests[2], 15), 0xFFFF);
  const auto& rows = view->Rows();
  // The device sends the newest entry first and the list shows the oldest first, so the rows stand
  // in the opposite order: 0x98 came first and is at the bottom.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][3], EventCodeText(0x9E));
  EXPECT_EQ(rows[1][3], EventCodeText(150) + " (инверторов: 4, установка синхронизации, код: 7, 7)");
  EXPECT_EQ(rows[2][3], EventCodeText(0x98));
  // The newest entry is as old as the header said: 8 ticks before now.
  EXPECT_EQ(window->List().Rows().Item(2)->time, SubtractInterval(clock.now, 8 * 131072));
  EXPECT_EQ(window->Title(), "Журнал - Модуль 5 - Трассировка новых событий");

  // The same head again asks nothing.
  window->OnModuleStatus(5, 0x0100, "SN 5");
  EXPECT_EQ(window->State(), LogWindowState::Waiting);

  // A new head: the header, then only the entries above the previous head.
  clock.now = AddInterval(clock.now, 60000000);
  Reply(HeaderReply(0x05, 0x00F0));
  // The log grows towards lower positions: the head went from 0x0100 to 0x00F0, so what is new
  // lies between the two, and the request stops where the last read began.
  Reply(DataReply(0x05, 0x0100, 0, {0x21, 16, 0x8A}));
  window->OnModuleStatus(5, 0x00F0, "SN 5");
  ASSERT_TRUE(queue.PumpUntil([&] { return Requests().size() == 5 && window->State() == LogWindowState::Waiting; },
                              kGenerous));
  requests = Requests();
  EXPECT_EQ(requests[3][4], 0x66);
  EXPECT_EQ(At(requests[4], 13), 0x00F0);
  EXPECT_EQ(At(requests[4], 15), 0x0100);
  ASSERT_EQ(view->Rows().size(), 4u);
  EXPECT_EQ(view->Rows()[3][3], EventCodeText(0x8A));

  // A header reply with the head of the last read sends no data request.
  Reply(HeaderReply(0x05, 0x00F0));
  // The report names 0x00E0, but the header reply still says 0x00F0. The reader goes by the
  // header, finds nothing new and sends no data request, so the count stops at 6.
  window->OnModuleStatus(5, 0x00E0, "SN 5");
  ASSERT_TRUE(queue.PumpUntil([&] { return Requests().size() == 6 && window->State() == LogWindowState::Waiting; },
                              kGenerous));
  EXPECT_EQ(Requests()[5][4], 0x66);
  EXPECT_EQ(window->Reader(5)->state, LogReaderState::UpToDate);
  EXPECT_EQ(view->Rows().size(), 4u);
}

TEST_F(LogWindowProtocolTest, ANewHeadDuringAReadReadsTheHeaderAgainAfterIt) {
  Open(5);
  Reply(HeaderReply(0x05, 0x0100));
  // The delay keeps the data request out while the test reports heads to the window.
  Reply(DataReply(0x05, 0x0102, 0, {0x01, 0x98}), 400);
  window->OnModuleStatus(5, 0x0100, "");
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Reader(5)->state == LogReaderState::Reading; }, kGenerous));
  window->OnModuleStatus(5, 0x0100, "");  // the same head changes nothing
  EXPECT_EQ(window->Reader(5)->state, LogReaderState::Reading);
  // A different head while reading only marks the reader as stale. The current request is not
  // broken off.
  window->OnModuleStatus(5, 0x00F8, "");
  EXPECT_EQ(window->Reader(5)->state, LogReaderState::ReadingStale);
  // The read in progress ends, then the header is asked again and the new entries read.
  Reply(HeaderReply(0x05, 0x00F8));
  Reply(DataReply(0x05, 0x0100, 0, {0x01, 0x9E}));
  ASSERT_TRUE(queue.PumpUntil([&] { return Requests().size() == 4 && window->State() == LogWindowState::Waiting; },
                              kGenerous));
  std::vector<std::pair<uint8_t, uint16_t>> asked;
  // Pairs of request code and stop position. Header requests have no stop position and are given
  // 0.
  for (const Bytes& r : Requests()) asked.emplace_back(r[4], r[4] == 0x68 ? At(r, 15) : 0);
  // The second data request stops at 0x0100, the head of the first read, although the newer head
  // was already known while that read was going on.
  EXPECT_EQ(asked, (std::vector<std::pair<uint8_t, uint16_t>>{{0x66, 0}, {0x68, 0xFFFF}, {0x66, 0}, {0x68, 0x0100}}));
  EXPECT_EQ(window->Reader(5)->state, LogReaderState::UpToDate);
  EXPECT_EQ(view->Rows().size(), 2u);
}

TEST_F(LogWindowProtocolTest, ARemainingCountThatGrowsEndsTheReadUnused) {
  Open(5);
  Reply(HeaderReply(0x05, 0x0200));
  Reply(DataReply(0x05, 0x0202, 10, {0x01, 0x98}));
  // 20 remaining after 10 cannot belong to the same read. The entry of this reply, 0x9E, must not
  // appear in the list, while that of the reply before stays.
  Reply(DataReply(0x05, 0x0204, 20, {0x01, 0x9E}));
  window->OnModuleStatus(5, 0x0200, "");
  ASSERT_TRUE(WaitReader(5, LogReaderState::UpToDate));
  ASSERT_EQ(view->Rows().size(), 1u);
  EXPECT_EQ(view->Rows()[0][3], EventCodeText(0x98));
  EXPECT_TRUE(window->Reader(5)->hasBeenRead);
  // The read counts as done in spite of its early end, so the next one will stop at this head.
  EXPECT_EQ(window->Reader(5)->previousHead, 0x0200);
}

TEST_F(LogWindowProtocolTest, FailureQuestionComesWithTheFifthNetFailureAndCancelStops) {
  Open(5);
  prompt.answers = {PromptAnswer::Cancel};
  // Three failed headers, a good one whose data request fails, then more failing data
  // requests: the good reply takes one off the count, so the question comes with the
  // sixth failure.
  const std::vector<bool> good = {false, false, false, true, false, false};
  for (size_t i = 0; i < good.size(); ++i) {
    if (good[i]) Reply(HeaderReply(0x05, 0x0300));
    // Taken before the report, so that the wait cannot end before this round has sent something.
    const size_t before = Requests().size();
    // After a failure the window waits for the next status report before it tries again, so the
    // test reports once for each round, with the same head.
    window->OnModuleStatus(5, 0x0300, "");
    ASSERT_TRUE(queue.PumpUntil([&] { return Requests().size() > before && window->State() != LogWindowState::Requesting; },
                                kGenerous))
        << i;
    EXPECT_EQ(prompt.shown.size(), i == good.size() - 1 ? 1u : 0u) << i;
  }
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].caption, "Журнал - Модуль 5");
  EXPECT_EQ(prompt.shown[0].text, "Ошибка связи с Модуль 5");
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::RetryCancel);
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  // With its only reader given up the window has nothing left to read and stops as a whole.
  EXPECT_EQ(window->Reader(5)->state, LogReaderState::GivenUp);
  EXPECT_EQ(window->State(), LogWindowState::Stopped);
  EXPECT_EQ(window->Title(), "Журнал - Модуль 5 - Остановлено");
  EXPECT_TRUE(view->buttons[LogButton::ReadAgain]);
  EXPECT_FALSE(view->buttons[LogButton::Stop]);
  // Stopped: a status report changes nothing, not even the identification.
  window->OnModuleStatus(5, 0x0301, "new");
  EXPECT_EQ(window->Reader(5)->serialText, "");
}

TEST_F(LogWindowProtocolTest, AMemoryErrorReplyAsksWhetherToGoOn) {
  struct Case {
    PromptAnswer answer;
    size_t rows;
  };
  for (const Case& c : {Case{PromptAnswer::Retry, 2}, Case{PromptAnswer::Cancel, 1}}) {
    if (!window) Open(5);
    window->Restart();
    prompt.shown.clear();
    prompt.answers = {c.answer};
    Reply(HeaderReply(0x05, 0x0400));
    Reply(DataReply(0x05, 0x0402, 2, {0x01, 0x98}, 0x6A));
    if (c.answer == PromptAnswer::Retry) Reply(DataReply(0x05, 0x0404, 0, {0x01, 0x9E}));
    window->OnModuleStatus(5, 0x0400, "");
    ASSERT_TRUE(WaitReader(5, LogReaderState::UpToDate));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Ошибка чтения РПЗУ  в Модуль 5");
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(view->Rows().size(), c.rows);
    EXPECT_EQ(window->Reader(5)->previousHead, 0x0400);
    EXPECT_EQ(window->Reader(5)->cutShort, c.answer == PromptAnswer::Cancel);
  }
}

// A module that goes on answering "more data" would keep the read going for ever and the
// list growing without bound: a remaining count that stops falling, or more entries than
// a 16-bit count can stand for, end the read with a message, and the reader gives up.
TEST_F(LogWindowProtocolTest, AReadThatNeverEndsIsGivenUpWithAMessage) {
  struct Case {
    const char* what;
    int fall;             // how much the remaining count falls per reply
    size_t entries;       // entries per reply
    size_t dataRequests;  // data requests until the read is given up
  };
  const Case cases[] = {
      // The first reply sets the count, eight more leave it as it is.
      {"the count never falls", 0, 1, 9},
      // 122 entries a reply, the count falling by one: 65535 + 255 entries are passed
      // with the 540th reply.
      {"more entries than a log holds", 1, 122, 540},
  };
  Open(5, true);  // the rows of the second case are too many to mirror
  // What the device answers, shared with its thread (which may answer after the test's
  // end) and changed under the fixture's mutex.
  struct Answers {
    int fall = 0;
    size_t entries = 0;
    uint16_t remaining = 0;
  };
  const auto endless = std::make_shared<Answers>();
  script = [endless](const Bytes& request) {
    if (request[4] == 0x66) return HeaderReply(0x05, 0x0500);
    endless->remaining = static_cast<uint16_t>(endless->remaining - endless->fall);
    // Entries 0.39 s apart (three ticks), outside the window that joins one event of two units.
    Bytes entries;
    for (size_t i = 0; i < endless->entries; ++i) entries.insert(entries.end(), {0x20, 0x03});
    return DataReply(0x05, static_cast<uint16_t>(At(request, 13) + 1), endless->remaining, entries);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> lock(mutex);
      *endless = Answers{c.fall, c.entries, 60000};
    }
    prompt.shown.clear();
    window->OnReadAgain();  // from the second case on: the window was stopped
    const size_t before = Requests().size();
    window->OnModuleStatus(5, 0x0500, "");
    ASSERT_TRUE(queue.PumpUntil([&] { return window->State() == LogWindowState::Stopped; }, kGenerous));
    EXPECT_EQ(window->Reader(5)->state, LogReaderState::GivenUp);
    EXPECT_TRUE(window->Reader(5)->cutShort);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, "Журнал - Модуль 5");
    EXPECT_EQ(prompt.shown[0].text,
              "Журнал прочитан не полностью: Модуль 5 без конца сообщает о непрочитанных записях");
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
    const std::vector<Bytes> requests = Requests();
    size_t dataRequests = 0;
    for (size_t i = before; i < requests.size(); ++i) dataRequests += requests[i][4] == 0x68 ? 1 : 0;
    EXPECT_EQ(dataRequests, c.dataRequests);
    EXPECT_EQ(window->List().EventRowCount(), static_cast<int>(c.dataRequests * c.entries));
  }
}

TEST_F(LogWindowProtocolTest, StopWhileARequestIsOutDropsItsEntriesThenReadAgainStartsAfresh) {
  Open(5);
  Reply(HeaderReply(0x05, 0x0500));
  Reply(DataReply(0x05, 0x0502, 0, {0x01, 0x98}), 400);
  window->OnModuleStatus(5, 0x0500, "");
  // The data request has to be out before the stop, and its reply is still 400 ms away.
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Reader(5)->state == LogReaderState::Reading; }, kGenerous));
  ASSERT_EQ(window->State(), LogWindowState::Requesting);
  window->OnStop();
  // The title changes and the button is disabled at once, but the state becomes Stopped only when
  // the outstanding request has ended.
  EXPECT_EQ(window->Title(), "Журнал - Модуль 5 - Остановка");
  EXPECT_FALSE(view->buttons[LogButton::Stop]);
  ASSERT_TRUE(queue.PumpUntil([&] { return window->State() == LogWindowState::Stopped; }, kGenerous));
  EXPECT_EQ(window->Title(), "Журнал - Модуль 5 - Остановлено");
  EXPECT_TRUE(view->Rows().empty());
  // The entries of the late reply were dropped, so the list is empty and there is nothing to save.
  EXPECT_FALSE(view->buttons[LogButton::Save]);

  window->OnReadAgain();
  EXPECT_EQ(window->State(), LogWindowState::Waiting);
  // The reader is back at its start and no request goes out until the next status report, which is
  // why the title speaks of waiting again.
  EXPECT_EQ(window->Reader(5)->state, LogReaderState::NotSeen);
  EXPECT_EQ(window->Title(), "Журнал - Модуль 5 - Ожидание утройства");
  Reply(HeaderReply(0x05, 0x0500));
  Reply(DataReply(0x05, 0x0502, 0, {0x01, 0x98}));
  window->OnModuleStatus(5, 0x0500, "");
  ASSERT_TRUE(WaitReader(5, LogReaderState::UpToDate));
  EXPECT_EQ(view->Rows().size(), 1u);
  EXPECT_TRUE(view->buttons[LogButton::Save]);
}

TEST_F(LogWindowProtocolTest, SystemWindowServesItsUnitsInTurnFromTheNextIndex) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Replies depend on the request alone, not on a fixed order, so that the order in which the
    // units are served is left to the window. The lock is needed because Answer() reads the script
    // under it.
    script = [](const Bytes& request) {
      const uint8_t unit = request[2];
      if (request[4] == 0x66) return HeaderReply(unit, 0x0010);
      return DataReply(unit, 0x0012, 0, {0x01, 0x98});
    };
  }
  Open(25);
  EXPECT_EQ(window->Title(), "Журнал - Удаленная система - Ожидание утройства");
  // Unit 22 is reported first, so its header request goes out at once. The other three are
  // reported while it is out and have to wait their turn.
  window->OnModuleStatus(22, 0x0010, "");
  ASSERT_EQ(window->State(), LogWindowState::Requesting);
  window->OnModuleStatus(3, 0x0010, "");
  window->OnModuleStatus(1, 0x0010, "");
  window->OnModuleStatus(21, 0x0010, "");
  ASSERT_TRUE(queue.PumpUntil(
      [&] {
        for (int unit : {1, 3, 21, 22})
          if (window->Reader(unit)->state != LogReaderState::UpToDate) return false;
        return window->State() == LogWindowState::Waiting;
      },
      kGenerous));
  std::vector<std::pair<uint8_t, uint8_t>> order;
  for (const Bytes& r : Requests()) order.emplace_back(r[2], r[4]);
  // After unit 22 the search starts over from the low numbers: 1, 3, 21 (0xFA), then 22 (0xF9)
  // again. One request is sent for a unit before the next has its turn, so the headers come first
  // and then the data requests in the same order.
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {
      {0xF9, 0x66}, {0x01, 0x66}, {0x03, 0x66}, {0xFA, 0x66}, {0xF9, 0x68},
      {0x01, 0x68}, {0x03, 0x68}, {0xFA, 0x68},
  };
  EXPECT_EQ(order, expected);
  // One event at the same moment everywhere: one row of every unit.
  ASSERT_EQ(view->Rows().size(), 1u);
  EXPECT_EQ(view->Rows()[0][2], "Обводная цепь, Трехфазная система, 1, 3");
  EXPECT_EQ(window->Title(), "Журнал - Удаленная система - Трассировка новых событий");
  // A lost unit leaves the status row, which lists the units being traced, but stays in the event
  // rows already read.
  window->OnModuleLost(3);
  window->Tick();
  ASSERT_TRUE(window->List().StatusRowPresent());
  EXPECT_EQ(view->Rows()[1][2], "Обводная цепь, Трехфазная система, 1");
  EXPECT_EQ(view->Rows()[1][0], FormatLogTime(clock.now));
  // Zero, because the last event has age 0 and the clock has not moved since it was read.
  EXPECT_EQ(view->Rows()[1][1], "+  0:00:00.0");
  EXPECT_EQ(view->Rows()[1][3], "");
}

TEST_F(LogWindowProtocolTest, SaveWritesTheTextFileAndRemembersThePath) {
  // An ASSERT that fails inside the helper ends only the helper; this makes it end the test too.
  ASSERT_NO_FATAL_FAILURE(OpenModuleFiveWithTwoRows());

  char folder[] = "/tmp/kestrava-save-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/log.txt";
  prompt.path = path;
  window->OnSave();
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].title, "Сохранить журнал в текстовый файл - Модуль 5");
  EXPECT_EQ(prompt.asked[0].filter, "Текстовые файлы (*.txt)|*.txt|All files (*.*)|*.*||");
  EXPECT_EQ(prompt.asked[0].extension, "txt");
  EXPECT_EQ(prompt.asked[0].initialPath, "");
  const std::string written = ReadFile(path);
  // The texts can be compared because the clock stands still: the creation time in the heading is
  // the same in both.
  EXPECT_EQ(written, window->ExportText());
  const std::string head = "Файл журнала создан Kestrava " + FormatLogTime(clock.now) + "\r\n\r\nМодуль 5 ID: SN 5\r\n\r\n";
  // The file is written in code page 1251, so it is converted back before it is compared with the
  // UTF-8 literal.
  EXPECT_EQ(FromCp1251(written).substr(0, head.size()), head);
  EXPECT_TRUE(prompt.shown.empty());

  // The next dialog starts at the path chosen; a file that cannot be made is reported.
  prompt.path = std::string(folder) + "/missing/log.txt";
  window->OnSave();
  EXPECT_EQ(prompt.asked[1].initialPath, path);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].caption, "Журнал - Модуль 5");
  EXPECT_EQ(prompt.shown[0].text, "Невозможно открыть файл");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);

  // Closing while the dialog is open: nothing is written and the window goes afterwards.
  unlink(path.c_str());
  prompt.path = path;
  // The close comes while OnSave is still running, so the window notes it and stays alive until
  // OnSave is about to return.
  prompt.whileOpen = [&] {
    window->OnCloseButton();
    EXPECT_EQ(window->State(), LogWindowState::CloseAfterSave);
    EXPECT_FALSE(window->Destroyed());
  };
  window->OnSave();
  EXPECT_TRUE(window->Destroyed());
  // The test still owns the window object, so the view can be looked at after Destroyed() is true.
  EXPECT_FALSE(view->shown);
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  rmdir(folder);
}

TEST_F(LogWindowProtocolTest, ClosingWhileASaveFailureIsShownWaitsForTheSaveToEnd) {
  ASSERT_NO_FATAL_FAILURE(OpenModuleFiveWithTwoRows());

  // The message box runs its own event loop, in which the window may be closed: it must
  // not go while its save is still under way.
  prompt.path = "/nonexistent-folder/log.txt";
  // The close comes later than in the test before, after the dialog has returned a path and the
  // write has failed. It must lead to the same CloseAfterSave state.
  prompt.whileShown = [&] {
    window->OnCloseButton();
    EXPECT_EQ(window->State(), LogWindowState::CloseAfterSave);
    EXPECT_FALSE(window->Destroyed());
  };
  window->OnSave();
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, "Невозможно открыть файл");
  EXPECT_TRUE(window->Destroyed());
}

}  // namespace
}  // namespace kestrava
