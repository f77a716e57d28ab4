/*
 * Exercises the simulated event log by its two requests, the header (0x66) and the data (0x68),
 * and compares the replies byte by byte. New entries are placed below the older ones in a ring, so
 * the head pointer falls and reading upwards gives the newest first. A reader takes the head, then
 * follows the next pointer of each reply until nothing remains. Entries store the distance to the
 * one before them instead of a time, so dating them starts from the age in the header and goes
 * backwards. A manual clock makes these distances exact.
 */
#include "sim/SimEventLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "link/Frame.h"
#include "sim/SimManualClock.h"

namespace kestrava::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Starts with no history, so the tests know each byte in the ring. Four bytes per reply are fewer
// than a long entry has, which forces reads to continue across replies.
SimEventLogOptions EmptyLog(int capacity = 8, size_t bytesPerReply = 4) {
  SimEventLogOptions options;
  options.unitAddress = 0x01;
  options.capacityEntries = capacity;  // 8 entries: a ring of 8 * 37 = 296 bytes
  options.historyEntries = 0;
  options.bytesPerReply = bytesPerReply;
  return options;
}

// Hands a request straight to the log, without a bus. It returns the replies without their two CRC
// bytes, after checking them, so that expected replies can be written out by hand. `taken` tells a
// request the log accepted but left unanswered from one that is not for the log.
std::vector<Bytes> Ask(SimEventLog& log, uint8_t command, const Bytes& payload, bool* taken = nullptr) {
  const Bytes frame = MakeFrame(0x01, kPcAddress, command, payload);
  SimRequest request{frame.data(), frame.size(), 0x01, 0, command};
  std::vector<SimFrame> replies;
  const bool handled = log.Handle(request, replies);
  if (taken != nullptr) *taken = handled;
  std::vector<Bytes> bodies;
  for (const SimFrame& reply : replies) {
    EXPECT_TRUE(FrameIntact(reply.data(), reply.size()));
    bodies.emplace_back(reply.begin(), reply.end() - 2);
  }
  return bodies;
}

// Eight bytes precede the two pointers, which go high byte first: 0x011D becomes 01 1D.
Bytes DataRequest(uint16_t read, uint16_t stop) {
  return {0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(read >> 8), static_cast<uint8_t>(read),
          static_cast<uint8_t>(stop >> 8), static_cast<uint8_t>(stop)};
}

// Reads from the head until the log reports nothing remaining; the entry bytes in order.
Bytes ReadAll(SimEventLog& log, uint16_t stop = 0xFFFF) {
  Bytes all;
  uint16_t pointer = log.Head();
  // The bound ends the test even if the remaining count never reaches 0.
  for (int guard = 0; guard < 10000; ++guard) {
    const std::vector<Bytes> replies = Ask(log, 0x68, DataRequest(pointer, stop));
    if (replies.size() != 1 || replies[0].size() < 9) break;
    const Bytes& reply = replies[0];
    all.insert(all.end(), reply.begin() + 9, reply.end());
    // Bytes 5 and 6 are the pointer for the next request, 7 and 8 the count still to come, and the
    // entry bytes begin at 9.
    pointer = static_cast<uint16_t>(reply[5] << 8 | reply[6]);
    if ((reply[7] << 8 | reply[8]) == 0) break;
  }
  return all;
}

// Cuts entry bytes into entries by their header byte (k = h >> 5, n = h & 0x1F).
std::vector<Bytes> Entries(const Bytes& bytes) {
  std::vector<Bytes> entries;
  size_t at = 0;
  while (at < bytes.size()) {
    const uint8_t k = bytes[at] >> 5;
    const uint8_t n = bytes[at] & 0x1F;
    // k is the number of interval bytes and n that of data bytes, except that 6 marks an undated
    // entry and 7 the lone marker of a cleared log. 0x43 has k = 2 and n = 3, so 6 bytes; 0xC1 has
    // 2 and 0xE0 has 1.
    const size_t length = k == 7 ? 1 : k == 6 ? 1u + n : 1u + k + n;
    entries.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + length, bytes.size())));
    at += length;
  }
  return entries;
}

class SmallLog : public ::testing::Test {
 protected:
  // Three entries, worked out by hand (ticks of 131072 us):
  //   t = 0 ms       0x9E                 dated, interval 0     01 9E        at 294..295
  //   t = 1049 ms    0x0F                 tick 8, interval 8    21 08 0F     at 291..293
  //   t = 41049 ms   0x90 53 251          tick 313, +305        43 01 31 90 35 FB  at 285..290
  void AppendThree() {
    log.Append(0x9E);
    clock.Advance(1049);
    log.Append(0x0F);
    clock.Advance(40000);
    log.Append(0x90, {53, 251});
  }
  SimManualClock clock{0};
  SimEventLog log{clock, EmptyLog()};
};

TEST_F(SmallLog, HeaderCarriesHeadAndAgeOfTheNewestEntry) {
  EXPECT_EQ(Ask(log, 0x66, {})[0], (Bytes{0xEF, 0x0E, 0xFE, 0x01, 0x67, 0x00, 0x00, 0, 0, 0, 0, 0}));
  AppendThree();
  // 296 - 2 - 3 - 6 = 285, which is 0x011D in the header.
  EXPECT_EQ(log.Head(), 285);
  clock.Advance(2000);  // 43049 ms: tick 328, 15 ticks after the newest entry
  EXPECT_EQ(Ask(log, 0x66, {})[0], (Bytes{0xEF, 0x0E, 0xFE, 0x01, 0x67, 0x01, 0x1D, 0, 0, 0, 0, 0x0F}));
}

TEST_F(SmallLog, DataContinuesAcrossRepliesWithTheRemainingCountFalling) {
  AppendThree();
  // The 11 bytes come as 4, 4 and 3, with 7, 3 and 0 remaining. Replies may split an entry; the
  // pointers count bytes, not entries.
  const std::vector<std::pair<uint16_t, Bytes>> steps = {
      {0x011D, {0xEF, 0x0F, 0xFE, 0x01, 0x69, 0x01, 0x21, 0x00, 0x07, 0x43, 0x01, 0x31, 0x90}},
      {0x0121, {0xEF, 0x0F, 0xFE, 0x01, 0x69, 0x01, 0x25, 0x00, 0x03, 0x35, 0xFB, 0x21, 0x08}},
      // The oldest entry ends at the top of the ring: the next pointer wraps to 0.
      {0x0125, {0xEF, 0x0E, 0xFE, 0x01, 0x69, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x01, 0x9E}},
  };
  for (const auto& [pointer, reply] : steps) {
    const std::vector<Bytes> replies = Ask(log, 0x68, DataRequest(pointer, 0xFFFF));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], reply) << pointer;
  }
}

TEST_F(SmallLog, StopPointerLimitsARepeatedReadToTheNewEntries) {
  AppendThree();
  const uint16_t previous = log.Head();
  // A stop pointer equal to the read pointer means nothing new: no data, and the pointer comes
  // back unchanged.
  EXPECT_EQ(Ask(log, 0x68, DataRequest(previous, previous))[0],
            (Bytes{0xEF, 0x0B, 0xFE, 0x01, 0x69, 0x01, 0x1D, 0x00, 0x00}));
  clock.Advance(131);  // tick 314: one tick after the newest
  log.Append(0xA2);
  // The new entry takes three bytes: header, an interval of one tick and the code.
  EXPECT_EQ(log.Head(), previous - 3);
  EXPECT_EQ(ReadAll(log, previous), (Bytes{0x21, 0x01, 0xA2}));
  // Without a stop pointer the whole log comes.
  EXPECT_EQ(ReadAll(log).size(), 14u);
}

TEST_F(SmallLog, ReadInProgressIsUndisturbedByNewEntries) {
  AppendThree();
  const Bytes first = Ask(log, 0x68, DataRequest(0x011D, 0xFFFF))[0];
  EXPECT_EQ(Bytes(first.begin() + 5, first.begin() + 9), (Bytes{0x01, 0x21, 0x00, 0x07}));
  // New entries go below the head, so the bytes above it keep their places and an older pointer
  // remains valid.
  log.Append(0xA2);  // the head moves on while the reader is half way
  EXPECT_EQ(Ask(log, 0x68, DataRequest(0x0121, 0xFFFF))[0],
            (Bytes{0xEF, 0x0F, 0xFE, 0x01, 0x69, 0x01, 0x25, 0x00, 0x03, 0x35, 0xFB, 0x21, 0x08}));
  // Enough new entries to push the oldest ones out: the rest of the read is gone, and the
  // remaining count falls to 0 rather than rising.
  for (int i = 0; i < 6; ++i) log.Append(0xA5);
  // Ten entries have now been added and eight fit, so the entry that contained 0x0125 is gone.
  const Bytes last = Ask(log, 0x68, DataRequest(0x0125, 0xFFFF))[0];
  EXPECT_EQ(Bytes(last.begin() + 7, last.end()), (Bytes{0x00, 0x00}));
}

TEST_F(SmallLog, UndatedEntryHasNoIntervalBytes) {
  log.Append(0x9E);
  clock.Advance(5000);
  log.AppendUndated(0x93);
  log.Append(0x96, {4, 1});
  // The entry after the undated one has interval 0 (header 0x03), not the 38 ticks back to 0x9E.
  // The undated entry interrupts the chain of intervals.
  EXPECT_EQ(ReadAll(log), (Bytes{0x03, 0x96, 0x04, 0x01, 0xC1, 0x93, 0x01, 0x9E}));
}

TEST_F(SmallLog, ClearLeavesOnlyTheMarkerAndMovesTheHead) {
  AppendThree();
  const uint16_t before = log.Head();
  log.Clear();
  // The head has to differ from the one before, or a reader using its old head as the stop pointer
  // would not notice the clearing.
  EXPECT_NE(log.Head(), before);
  EXPECT_EQ(log.EntryCount(), 1u);
  EXPECT_EQ(ReadAll(log, before), (Bytes{0xE0}));
  EXPECT_EQ(ReadAll(log), (Bytes{0xE0}));
  clock.Advance(1049);
  log.Append(0xA4);
  // The interval counts from the clearing: tick 321 less tick 313 gives 8.
  EXPECT_EQ(ReadAll(log), (Bytes{0x21, 0x08, 0xA4, 0xE0}));
}

TEST_F(SmallLog, FullRingLetsTheOldestEntriesGoWhole) {
  // These need 20 of the 296 bytes, so it is the limit of eight entries that removes 0x80 and
  // 0x81.
  for (uint8_t code = 0x80; code < 0x8A; ++code) log.Append(code);  // ten entries of two bytes
  EXPECT_EQ(log.EntryCount(), 8u);
  const std::vector<Bytes> entries = Entries(ReadAll(log));
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries.front(), (Bytes{0x01, 0x89}));
  EXPECT_EQ(entries.back(), (Bytes{0x01, 0x82}));
}

TEST_F(SmallLog, PointerOutsideTheLogGetsNothingRemaining) {
  AppendThree();
  // A place not in use, the position just past the ring (296) and the largest value. Each still
  // gets a reply, so the reader sees an end instead of silence.
  for (uint16_t pointer : {uint16_t{0x0010}, uint16_t{0x0128}, uint16_t{0xFFFF}}) {
    const std::vector<Bytes> replies = Ask(log, 0x68, DataRequest(pointer, 0xFFFF));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Bytes(replies[0].begin() + 7, replies[0].end()), (Bytes{0x00, 0x00})) << pointer;
  }
}

TEST_F(SmallLog, MemoryErrorAndMalformedRequests) {
  AppendThree();
  log.SetMemoryError(true);
  EXPECT_EQ(Ask(log, 0x68, DataRequest(log.Head(), 0xFFFF))[0][4], 0x6A);
  bool taken = false;
  // A data request that is too short is the log's own but gets no reply, whereas 0x63 below is not
  // taken at all.
  EXPECT_TRUE(Ask(log, 0x68, {0, 0, 0, 0, 0, 0, 0, 0, 0x01}, &taken).empty());
  EXPECT_TRUE(taken);
  EXPECT_TRUE(Ask(log, 0x63, Bytes(8, 0), &taken).empty());
  EXPECT_FALSE(taken);
}

// Absolute moments (in ticks) of the dated entries of a whole read, counted back from
// the header's age as the program dates them; undated entries break the chain.
std::vector<std::pair<int64_t, Bytes>> Dated(SimEventLog& log, int64_t nowTick) {
  const Bytes header = Ask(log, 0x66, {})[0];
  int64_t age = 0;
  for (int i = 7; i < 12; ++i) age = age << 8 | header[i];
  std::vector<std::pair<int64_t, Bytes>> dated;
  // The age leads to the newest entry; each interval then leads on to the next older one. The
  // three entries of SmallLog read at tick 328 have age 15, so they date to 313, 313 - 305 = 8 and
  // 8 - 8 = 0.
  int64_t cursor = nowTick - age;
  for (const Bytes& entry : Entries(ReadAll(log))) {
    const uint8_t k = entry[0] >> 5;
    if (k >= 6) break;
    int64_t interval = 0;
    for (uint8_t i = 0; i < k; ++i) interval = interval << 8 | entry[1 + i];
    // Recorded before the interval is subtracted, because the interval belongs to the step to the
    // older entry.
    dated.emplace_back(cursor, Bytes(entry.begin() + 1 + k, entry.end()));
    cursor -= interval;
  }
  return dated;
}

TEST(SimEventLogHistory, BeginsWithTheClearedMarkerAndHoldsTheCommissioningChanges) {
  SimManualClock clock{0};
  SimEventLogOptions options = EmptyLog(1000, 96);
  options.historyEntries = 40;
  SimEventLog log(clock, options);
  const std::vector<Bytes> entries = Entries(ReadAll(log));
  ASSERT_EQ(entries.size(), 40u);
  EXPECT_EQ(entries.back(), (Bytes{0xE0}));
  std::vector<Bytes> data;
  for (const Bytes& entry : entries) {
    const uint8_t k = entry[0] >> 5;
    // Removes the header and any interval bytes, so that entries can be compared whatever their
    // time; the cleared marker has no data and is left out.
    if (k < 7) data.emplace_back(entry.begin() + 1 + (k == 6 ? 0 : k), entry.end());
  }
  const auto holds = [&data](const Bytes& wanted) { return std::find(data.begin(), data.end(), wanted) != data.end(); };
  EXPECT_TRUE(holds({0xA9, 0x01, 0x00, 0x05}));  // stop delay changed from its factory 5
  EXPECT_TRUE(holds({0xA9, 0x13, 0x01, 0x34}));  // fans made to run always
}

TEST(SimEventLogHistory, UnitsWithOneSystemSeedShareEventsAtTheSameMoments) {
  SimManualClock clock{0};
  SimEventLogOptions options = EmptyLog(1000, 96);
  options.historyEntries = 45;
  // Both logs get the same system seed and differ in their own seed, so common events must come
  // from the former.
  options.systemSeed = 77;
  options.seed = 1;
  SimEventLog first(clock, options);
  options.seed = 2;
  SimEventLog second(clock, options);
  std::map<int64_t, Bytes> firstDated;
  for (const auto& [tick, data] : Dated(first, 0)) firstDated[tick] = data;
  int shared = 0;
  int own = 0;
  for (const auto& [tick, data] : Dated(second, 0)) {
    // An event counts as shared only if both the moment and the data agree.
    const auto found = firstDated.find(tick);
    (found != firstDated.end() && found->second == data ? shared : own)++;
  }
  EXPECT_GE(shared, 3);
  EXPECT_GE(own, 3);
}

TEST(SimEventLogGrowth, TickAddsSeededEventsAndReportsThem) {
  SimManualClock clock{0};
  std::vector<uint8_t> grown;
  SimEventLogOptions options = EmptyLog(1000, 96);
  options.growthIntervalMs = 10000;
  options.onGrown = [&](uint8_t code) { grown.push_back(code); };
  SimEventLog log(clock, options);
  // The twin has the same seeds and clock but no callback; ending with the same head shows that
  // reporting does not influence the growth.
  options.onGrown = nullptr;
  SimEventLog twin(clock, options);
  std::vector<uint16_t> heads;
  for (int second = 0; second < 120; ++second) {
    clock.Advance(1000);
    log.Tick();
    twin.Tick();
    if (heads.empty() || heads.back() != log.Head()) heads.push_back(log.Head());
  }
  // 120 s at an interval of 10 s suggests about 12 events; half and double that are allowed.
  EXPECT_GE(grown.size(), 6u);
  EXPECT_LE(grown.size(), 24u);
  EXPECT_EQ(log.EntryCount(), grown.size());
  // One more head than entries: the head seen after the first second, then one new head per entry,
  // so no call added two.
  EXPECT_EQ(heads.size(), grown.size() + 1);
  EXPECT_EQ(twin.Head(), log.Head());
  // Newest first in the log, so the last code reported heads the newest entry.
  const std::vector<Bytes> entries = Entries(ReadAll(log));
  ASSERT_FALSE(entries.empty());
  const Bytes& newest = entries.front();
  // The code follows the header and the k interval bytes; an undated entry (k = 6) has no
  // interval, so its code is at index 1.
  EXPECT_EQ(newest[(newest[0] >> 5) == 6 ? 1 : 1 + (newest[0] >> 5)], grown.back());
}

TEST(SimEventLogGrowth, NoGrowthWithoutAnInterval) {
  SimManualClock clock{0};
  SimEventLog log(clock, EmptyLog());
  clock.Advance(3600 * 1000);
  log.Tick();
  EXPECT_EQ(log.EntryCount(), 0u);
}

}  // namespace
}  // namespace kestrava::sim
