// The event log windows as the programs compose them (SupervisorCore, the main window's
// poll cycle feeding them), against the in-process power-system simulator on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeLogView.h"
#include "app/CodeTexts.h"
#include "RecordingPort.h"
#include "link/PosixSerialPort.h"
#include "sim/SimEventLog.h"
#include "sim/SimUnit.h"
#include "support/SimCoreFixture.h"

namespace kestrava {
namespace {

using test::kSimWait;

// What the test's port and log views report into: it outlives the core they belong to.
struct LogRecords {
  test::LogRequests requests;
  // Borrowed pointers: the maker hands ownership of the view to its caller. An entry stays after
  // its view is gone, so look at viewDestroyed before using one.
  std::map<int, test::FakeLogView*> logViews;
  // Each view holds a pointer to its flag here. Map elements do not move when others are added, so
  // opening more windows leaves those pointers valid.
  std::map<int, bool> viewDestroyed;
};

// LogRecords has to stay the first base. Bases are built in order and destroyed in reverse, so the
// records exist before the fixture can open a port and are still there when the last view sets its
// flag.
class LogSimEndToEndTest : protected LogRecords, public test::SimCoreFixture {
 protected:
  explicit LogSimEndToEndTest(const sim::SimOptions& options = test::QuietSystem(3, 40))
      : SimCoreFixture(options, [this](const ConnectionSettings& settings, std::string* error) -> std::unique_ptr<SerialPort> {
          std::unique_ptr<SerialPort> port = PosixSerialPort::Open(settings, error);
          if (!port) return nullptr;
          return std::make_unique<test::RecordingPort>(std::move(port), requests);
        }) {
    core.LogWindows().SetViewMaker([this](CEventLogWindow& window) {
      auto fake = std::make_unique<test::FakeLogView>(window);
      logViews[window.ModuleId()] = fake.get();
      fake->destroyed = &viewDestroyed[window.ModuleId()];
      return fake;
    });
  }

  // The setting is written before the connection starts, because with it on the system window (25)
  // appears without any call to Open.
  void Connect(bool readLogAtStart) {
    core.Settings().readLogAtStart = readLogAtStart;
    StartConnection(500);
    ASSERT_EQ(core.MainDialog().ConnectionPhase(), 1);
    ASSERT_TRUE(WaitFor([&] { return core.Engine().IsLinkUp(); }));
  }
  CEventLogWindow* Window(int unit) {
    return dynamic_cast<CEventLogWindow*>(core.MainDialog().LogWindows().Find(unit));
  }
  // Enter must come first: Window looks the unit up in the same list, and its result is
  // dereferenced unchecked. The reference is good until the window is closed.
  CEventLogWindow& Open(int unit) {
    core.MainDialog().LogWindows().Enter(unit, core.LogWindows().Create(unit));
    return *Window(unit);
  }
  // Reader states alone are not enough. Just after an event is added the readers can still be up
  // to date from the read before, and only the entry count shows that the new one is in. Each unit
  // must have a reader in this window, as the pointer is not checked.
  bool ReadUpTo(CEventLogWindow& window, std::initializer_list<int> units, size_t entries) {
    return WaitFor([&] {
      for (int unit : units) {
        const ModuleLogReader* reader = window.Reader(unit);
        if (reader->state != LogReaderState::UpToDate || !reader->hasBeenRead) return false;
      }
      return EntriesShown(window) == entries;
    });
  }
  // Counted in the simulator itself, so the window's tally is compared with an independent one.
  size_t LogEntries(uint8_t address) {
    size_t count = 0;
    system.Inspect(sim::SimUnitRef{0, address}, [&](const sim::SimUnit* unit) { count = unit->eventLog->EntryCount(); });
    return count;
  }
  // Every entry read stands in one row, alone or merged with the same event of others.
  static size_t EntriesShown(const CEventLogWindow& window) {
    size_t count = 0;
    const LogRowList& rows = window.List().Rows();
    // The set bits of a row's mask are its units, so a row shared by three units adds 3. Positions
    // without an item add nothing.
    for (int i = 0; i < rows.Count(); ++i)
      if (const LogRow* row = rows.Item(i)) count += static_cast<size_t>(std::popcount(row->moduleMask));
    return count;
  }
  static bool DatedRowsInTimeOrder(const CEventLogWindow& window) {
    const LogRowList& rows = window.List().Rows();
    const LogRow* previous = nullptr;
    // Undated rows are stepped over without moving `previous`, so two dated rows are still
    // compared when a chain without dates lies between them.
    for (int i = 0; i < rows.Count(); ++i) {
      const LogRow* row = rows.Item(i);
      if (row == nullptr || !row->dated) continue;
      if (previous != nullptr && !NotLater(previous->time, row->time)) return false;
      previous = row;
    }
    return true;
  }
  // Keeps the order of the recorded frames; the tests take front() as the first request and back()
  // as the latest.
  std::vector<std::vector<uint8_t>> DataRequestsTo(uint8_t address) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& frame : requests.Frames())
      if (frame[2] == address && frame[4] == 0x68) out.push_back(frame);
    return out;
  }
};

// High byte first: 0x12, 0x34 gives 0x1234. The frame must have at least 17 bytes.
uint16_t StopPointer(const std::vector<uint8_t>& frame) { return static_cast<uint16_t>(frame[15] << 8 | frame[16]); }

TEST_F(LogSimEndToEndTest, SystemWindowAtStartReadsEveryUnitSideBySideAndTracesNewEvents) {
  Connect(/*readLogAtStart=*/true);
  CEventLogWindow* window = Window(25);
  ASSERT_NE(window, nullptr);
  const size_t total = LogEntries(1) + LogEntries(2) + LogEntries(3) + LogEntries(0xFA);
  // Address 0xFA in the sum belongs to unit 21 in this list. With the full total reached, fewer
  // rows than entries can only mean that some rows hold several units.
  ASSERT_TRUE(ReadUpTo(*window, {1, 2, 3, 21}, total));
  EXPECT_TRUE(DatedRowsInTimeOrder(*window));
  EXPECT_LT(window->List().EventRowCount(), static_cast<int>(total));  // the shared events merged
  EXPECT_EQ(window->Title(), "Журнал - Удаленная система - Трассировка новых событий");
  EXPECT_TRUE(logViews[25]->InStep());

  // A new event is traced and lands at the bottom, newest.
  ASSERT_EQ(system.AddEvent(sim::SimUnitRef{0, 2}, 0x8A), "");
  ASSERT_TRUE(ReadUpTo(*window, {1, 2, 3, 21}, total + 1));
  // A reference to the live list: the last position is the new event here and the status row after
  // the tick below.
  const LogRowList& rows = window->List().Rows();
  EXPECT_EQ(rows.Cell(rows.Count() - 1, 2), "2");
  EXPECT_EQ(rows.Cell(rows.Count() - 1, 3), EventCodeText(0x8A));
  EXPECT_TRUE(DatedRowsInTimeOrder(*window));

  // The one-second tick adds the status row, which lists the units traced.
  core.MainDialog().OnTimer();
  ASSERT_TRUE(window->List().StatusRowPresent());
  EXPECT_EQ(rows.Cell(rows.Count() - 1, 2), "Обводная цепь, 1-3");
  EXPECT_EQ(rows.Cell(rows.Count() - 1, 1).substr(0, 3), "+  ");
  EXPECT_TRUE(logViews[25]->InStep());
}

TEST_F(LogSimEndToEndTest, ModuleWindowReadsTheWholeLogThenFromThePreviousHead) {
  Connect(false);
  CEventLogWindow& window = Open(1);
  ASSERT_TRUE(ReadUpTo(window, {1}, LogEntries(1)));
  ASSERT_FALSE(DataRequestsTo(0x01).empty());
  EXPECT_EQ(StopPointer(DataRequestsTo(0x01).front()), 0xFFFF);
  EXPECT_EQ(window.List().Rows().Cell(0, 3), "Журнал очищен");  // the oldest entry of the history
  // Copied now, because the next read moves the reader's previous head on. The second read must
  // stop at this value, where the first, having no earlier head, was sent 0xFFFF.
  const uint16_t firstHead = window.Reader(1)->previousHead;

  // The head does not move: the polls go on and nothing more is asked.
  const size_t asked = requests.Count();
  const uint32_t cycles = core.MainDialog().CompletedCycles();
  // The first of the three may already have been under way when the count was taken; the other two
  // are whole cycles in which a needless request would show.
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().CompletedCycles() >= cycles + 3; }));
  EXPECT_EQ(requests.Count(), asked);

  ASSERT_EQ(system.AddEvent(sim::SimUnitRef{0, 1}, 0x98), "");
  ASSERT_EQ(system.AddEvent(sim::SimUnitRef{0, 1}, 0x9E), "");
  // LogEntries is asked again after both events were added, so the target includes them.
  ASSERT_TRUE(ReadUpTo(window, {1}, LogEntries(1)));
  EXPECT_EQ(StopPointer(DataRequestsTo(0x01).back()), firstHead);
  const LogRowList& rows = window.List().Rows();
  EXPECT_EQ(rows.Cell(rows.Count() - 2, 3), EventCodeText(0x98));
  EXPECT_EQ(rows.Cell(rows.Count() - 1, 3), EventCodeText(0x9E));
  EXPECT_TRUE(DatedRowsInTimeOrder(window));
  EXPECT_EQ(window.Reader(1)->serialText, core.MainDialog().Lists().Identification(1));
}

TEST_F(LogSimEndToEndTest, StopThenReadAgainAndClose) {
  Connect(false);
  CEventLogWindow& window = Open(2);
  // Waiting for a request makes the stop fall into a read under way. The stop itself completes
  // later, hence the second wait.
  ASSERT_TRUE(WaitFor([&] { return window.State() == LogWindowState::Requesting; }));
  window.OnStop();
  ASSERT_TRUE(WaitFor([&] { return window.State() == LogWindowState::Stopped; }));
  EXPECT_EQ(window.Title(), "Журнал - Модуль 2 - Остановлено");
  window.OnReadAgain();
  // The exact count also shows that entries read before the stop are not listed twice.
  ASSERT_TRUE(ReadUpTo(window, {2}, LogEntries(2)));

  // `window` must not be used from here on. It leaves the list at once, while its view is
  // destroyed some time later and has to be waited for.
  window.OnCloseButton();
  EXPECT_EQ(core.MainDialog().LogWindows().Find(2), nullptr);
  ASSERT_TRUE(WaitFor([&] { return viewDestroyed[2]; }));
}

TEST_F(LogSimEndToEndTest, SystemWindowStopsWithTheLinkAndReadsAfreshOnTheNextConnection) {
  Connect(/*readLogAtStart=*/true);
  CEventLogWindow* window = Window(25);
  ASSERT_NE(window, nullptr);
  const size_t total = LogEntries(1) + LogEntries(2) + LogEntries(3) + LogEntries(0xFA);
  ASSERT_TRUE(ReadUpTo(*window, {1, 2, 3, 21}, total));
  core.MainDialog().OnDisconnect();
  ASSERT_TRUE(WaitFor([&] { return core.MainDialog().ConnectionPhase() == 0; }));
  EXPECT_EQ(window->State(), LogWindowState::Stopped);
  EXPECT_EQ(EntriesShown(*window), total);  // the list stays
  EXPECT_FALSE(logViews[25]->buttons[LogButton::ReadAgain]);  // not without a link

  core.MainDialog().OnConnect();
  ASSERT_TRUE(WaitFor([&] { return core.Engine().IsLinkUp(); }));
  EXPECT_EQ(Window(25), window);  // the same window, restarted
  // The same total as before, not double: the entries of the first connection do not stay beside
  // those read again.
  ASSERT_TRUE(ReadUpTo(*window, {1, 2, 3, 21}, total));
  EXPECT_TRUE(logViews[25]->InStep());
}

// The fault and the answer are set before the window opens, since its first read already raises
// the question.
TEST_F(LogSimEndToEndTest, MemoryErrorQuestionCancelledEndsTheRead) {
  ASSERT_EQ(system.SetLogMemoryError(sim::SimUnitRef{0, 3}, true), "");
  prompt.answers = {PromptAnswer::Cancel};
  Connect(false);
  CEventLogWindow& window = Open(3);
  // ReadUpTo would never succeed here, as the cancelled read stays short of the full log. The
  // reader still counts as read and up to date, and the window goes back to waiting.
  ASSERT_TRUE(WaitFor([&] { return window.Reader(3)->hasBeenRead && window.State() == LogWindowState::Waiting; }));
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].caption, "Журнал - Модуль 3");
  EXPECT_EQ(prompt.shown[0].text, "Ошибка чтения РПЗУ  в Модуль 3");
  // The first reply's entries are in; the rest is not read.
  EXPECT_GT(EntriesShown(window), 0u);
  EXPECT_LT(EntriesShown(window), LogEntries(3));
  EXPECT_EQ(window.Reader(3)->state, LogReaderState::UpToDate);
}

}  // namespace
}  // namespace kestrava
