/*
 * Drives a simulated loader, the switch into it and the builder of update files with request
 * frames, without a serial line or real time. Ask wraps a command in a frame, hands it to a
 * handler and returns the code of the reply; the fixture's helpers use it at the update address
 * 0xFB. A segment starts with 0x0A, then comes its header, the wait for the erase and the data
 * records in sequence, and 0x0D asks for the restart. The loader shares the fixture's manual
 * clock, so time moves only when a test advances it, and its hooks read and change the fixture's
 * module number.
 */
#include "sim/SimLoader.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "link/Frame.h"
#include "sim/SimLoaderEntry.h"
#include "sim/SimLoaderImage.h"
#include "sim/SimManualClock.h"
#include "sim/SimPassword.h"

namespace kestrava::sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kProduct = 0x4B53;
constexpr uint32_t kRegion = 0x00010000;

// Sends one request and returns the reply code, or nothing when no reply came.
std::optional<uint8_t> Ask(SimHandler& handler, uint8_t unit, uint8_t command, const Bytes& payload = {},
                           bool* taken = nullptr) {
  // The request holds a pointer into this frame, so the frame has to live until Handle has
  // returned.
  const Bytes frame = MakeFrame(unit, kPcAddress, command, payload);
  SimRequest request{frame.data(), frame.size(), unit, 0, command};
  std::vector<SimFrame> replies;
  // The return value tells whether the handler took the request, which is separate from answering:
  // a loader busy erasing or given a short record takes the request and stays silent.
  const bool handled = handler.Handle(request, replies);
  if (taken != nullptr) *taken = handled;
  if (replies.empty()) return std::nullopt;
  EXPECT_EQ(replies.size(), 1u);
  const SimFrame& reply = replies[0];
  EXPECT_TRUE(FrameIntact(reply.data(), reply.size()));
  // A reply is seven bytes long, goes to the PC at 0xFE and carries the asked address as its
  // source; the code follows in byte 4.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0xEF, 0x07, 0xFE, unit}));
  return reply[4];
}

Bytes Program(size_t blocks, uint8_t seed) {
  Bytes program(blocks * kLoaderBlockSize);
  // The cast wraps at 256. The step of 7 makes neighbouring bytes differ, so the data is not
  // uniform within a block.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(seed + i * 7);
  return program;
}

class Loader : public ::testing::Test {
 protected:
  // Runs after all members are initialised, so every test starts with module 2 in the loader and
  // its firmware complete.
  Loader() { loader.OnEntered(2); }

  std::optional<uint8_t> Send(const SimLoaderRecord& record) {
    return Ask(loader, 0xFB, 0x0C, Bytes(record.begin(), record.end()));
  }
  // Command 0x0B has two forms. With eight payload bytes it is the poll, answered even during an
  // erase; without payload, as Step sends it, it is an update step and gets no answer then.
  std::optional<uint8_t> Poll() { return Ask(loader, 0xFB, 0x0B, Bytes(8, 0)); }
  std::optional<uint8_t> Step(uint8_t command) { return Ask(loader, 0xFB, command); }
  // Starts a segment, offers its header and waits out the erase.
  void Begin(const std::vector<SimLoaderRecord>& records) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. The answers are 0x0E
    // for a started segment and 0x0F for an accepted header.
    ASSERT_EQ(Step(0x0A), 0x0E);
    ASSERT_EQ(Send(records[0]), 0x0F);
    clock.Advance(2500);
  }

  // The clock is declared before the loader because members are initialised in that order and the
  // loader is built with it.
  SimManualClock clock{0};
  int module = 2;
  int restarts = 0;
  // The first hook tells which module is in the loader, with 0 for none. The restart hook sets
  // that 0, and from then on the loader leaves requests alone.
  SimLoader loader{clock, SimLoaderOptions{}, SimLoaderHooks{[this] { return module; }, [this] {
                                                               ++restarts;
                                                               module = 0;
                                                             }}};
  // One header and two data records, so single[2] is the last record of the only segment.
  std::vector<SimLoaderRecord> single = LoaderSegmentRecords(kProduct, 0x0301, 0, 1, {kRegion, Program(2, 1)});
};

TEST_F(Loader, GoesFromErasingThroughProgrammingToRestart) {
  EXPECT_EQ(Poll(), 23);  // the firmware it came with is complete
  EXPECT_EQ(Step(0x0A), 0x0E);
  EXPECT_EQ(Poll(), 14);
  EXPECT_EQ(Send(single[0]), 0x0F);
  EXPECT_TRUE(loader.Erasing());
  EXPECT_EQ(Poll(), 15);  // the poll is answered while erasing
  EXPECT_EQ(Send(single[1]), std::nullopt);  // update steps are not
  EXPECT_EQ(Step(0x0B), std::nullopt);
  // 2499 ms are still too few and one more ends the erase, which pins its length to exactly 2500
  // ms. Records sent before that are lost and have to be sent again.
  clock.Advance(2499);
  EXPECT_EQ(Send(single[1]), std::nullopt);
  clock.Advance(1);
  // 0x10 means that more records of the segment are expected; 0x17 comes with the last record of
  // the last segment. The poll repeats the latest code, in decimal here: 16 and 23.
  EXPECT_EQ(Send(single[1]), 0x10);
  EXPECT_EQ(Poll(), 16);
  EXPECT_FALSE(loader.FirmwareComplete(2));
  EXPECT_EQ(Send(single[2]), 0x17);
  EXPECT_TRUE(loader.FirmwareComplete(2));
  EXPECT_EQ(loader.FirmwareVersion(2), 0x0301);
  EXPECT_EQ(Step(0x0B), 23);
  EXPECT_EQ(Step(0x0D), 0x19);
  EXPECT_EQ(restarts, 1);
  bool taken = true;
  EXPECT_EQ(Ask(loader, 0xFB, 0x0B, Bytes(8, 0), &taken), std::nullopt);  // nobody in the loader now
  EXPECT_FALSE(taken);
}

TEST_F(Loader, IncompleteFirmwareKeepsTheModuleInItsLoaderAcrossARestart) {
  const std::vector<SimLoaderRecord> first = LoaderSegmentRecords(kProduct, 0x0302, 0, 2, {kRegion, Program(1, 3)});
  const std::vector<SimLoaderRecord> second = LoaderSegmentRecords(kProduct, 0x0302, 1, 2, {kRegion + 0x1000, Program(3, 9)});
  Begin(first);
  // 0x18 closes a segment while others are still to come, here number 0 of two.
  EXPECT_EQ(Send(first[1]), 0x18);
  EXPECT_EQ(Poll(), 24);
  // The restart is acknowledged with 0x19 as usual, but the hook is not run because the second
  // segment is missing. The module stays and still reports 24.
  EXPECT_EQ(Step(0x0D), 0x19);
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(Poll(), 24);
  Begin(second);
  EXPECT_EQ(Send(second[1]), 0x10);
  EXPECT_EQ(Send(second[2]), 0x10);
  EXPECT_EQ(Send(second[3]), 0x17);
  EXPECT_EQ(loader.FirmwareVersion(2), 0x0302);
  loader.OnEntered(2);
  EXPECT_EQ(Poll(), 23);
}

TEST_F(Loader, RecordSentAgainAfterALostAnswerGetsTheSameAnswer) {
  Begin(single);
  // Had the header started another erase, the next record would get no answer.
  EXPECT_EQ(Send(single[0]), 0x0F);  // the header again: not erased twice
  EXPECT_FALSE(loader.Erasing());
  EXPECT_EQ(Send(single[1]), 0x10);
  // A repeated record must not move the sequence on, or single[2] would be refused as out of
  // order.
  EXPECT_EQ(Send(single[1]), 0x10);
  EXPECT_EQ(Send(single[2]), 0x17);
  EXPECT_EQ(Send(single[2]), 0x17);
  EXPECT_TRUE(loader.FirmwareComplete(2));
}

// The new seal makes the record's own check fit again, so a refusal must come from the changed
// field and not from a damaged record.
SimLoaderRecord Resealed(SimLoaderRecord record, size_t at, uint8_t value) {
  record[at] = value;
  SealLoaderRecord(record);
  return record;
}

struct BadRecordCase {
  const char* name;
  std::function<std::vector<SimLoaderRecord>(std::vector<SimLoaderRecord>)> spoil;
  size_t refusedAt;  // the record that is refused
  uint8_t code;
};

TEST_F(Loader, BadRecordsAreRefusedAndTheErrorStaysUntilTheNextSegment) {
  using Records = std::vector<SimLoaderRecord>;
  // In a header, bytes 1 and 2 hold the product, 3 the segment number from 0, 4 the count, 5 to 8
  // the region, 9 and 10 the number of records and 11 and 12 the region check. Setting byte 6 to 0
  // turns region 0x00010000 into 0, below program memory. The region check can be judged only once
  // all data is in, so that case fails at record 2.
  const BadRecordCase cases[] = {
      {"data record check broken", [](Records r) { r[1][20] ^= 0x01; return r; }, 1, 0x11},
      {"header check broken", [](Records r) { r[0][39] ^= 0x80; return r; }, 0, 0x11},
      {"data record at the wrong address", [](Records r) { r[1] = Resealed(r[1], 4, 0x20); return r; }, 1, 0x11},
      {"data record out of sequence", [](Records r) { std::swap(r[1], r[2]); return r; }, 1, 0x11},
      {"data record where the header belongs", [](Records r) { r.erase(r.begin()); return r; }, 0, 0x11},
      {"header of another product", [](Records r) { r[0] = Resealed(r[0], 2, 0x54); return r; }, 0, 0x12},
      {"region below program memory", [](Records r) { r[0] = Resealed(r[0], 6, 0x00); return r; }, 0, 0x13},
      {"region past program memory", [](Records r) { r[0] = Resealed(r[0], 6, 0x7F); r[0] = Resealed(r[0], 7, 0xFF); return r; }, 0, 0x13},
      {"segment number beyond the count", [](Records r) { r[0] = Resealed(r[0], 3, 1); return r; }, 0, 0x14},
      {"no data records", [](Records r) { r[0] = Resealed(r[0], 10, 0); return r; }, 0, 0x11},
      {"region check does not match", [](Records r) { r[0] = Resealed(r[0], 11, r[0][11] ^ 0xFF); return r; }, 2, 0x11},
  };
  for (const BadRecordCase& c : cases) {
    SimManualClock caseClock{0};
    int present = 4;
    SimLoader fresh(caseClock, SimLoaderOptions{}, SimLoaderHooks{[&] { return present; }, [] {}});
    fresh.OnEntered(4);
    const std::vector<SimLoaderRecord> records = c.spoil(single);
    ASSERT_EQ(Ask(fresh, 0xFB, 0x0A), 0x0E) << c.name;
    for (size_t i = 0; i < c.refusedAt; ++i) {
      ASSERT_TRUE(Ask(fresh, 0xFB, 0x0C, Bytes(records[i].begin(), records[i].end())).has_value()) << c.name;
      // Only the header needs this wait for the erase; after a data record it changes nothing.
      caseClock.Advance(2500);
    }
    const Bytes refused(records[c.refusedAt].begin(), records[c.refusedAt].end());
    EXPECT_EQ(Ask(fresh, 0xFB, 0x0C, refused), c.code) << c.name;
    EXPECT_EQ(Ask(fresh, 0xFB, 0x0B, Bytes(8, 0)), c.code) << c.name;
    // Even a good record gets the old error code; only the 0x0A below clears it.
    EXPECT_EQ(Ask(fresh, 0xFB, 0x0C, Bytes(single[1].begin(), single[1].end())), c.code) << c.name;
    // Past an accepted header the firmware must count as incomplete. For a refusal at record 0 the
    // condition checks nothing.
    EXPECT_FALSE(fresh.FirmwareComplete(4) && c.refusedAt > 0) << c.name;
    EXPECT_EQ(Ask(fresh, 0xFB, 0x0A), 0x0E) << c.name;
  }
}

TEST_F(Loader, RecordWithoutAStartedSegmentIsBad) {
  EXPECT_EQ(Send(single[0]), 0x11);
  bool taken = false;
  // A record has 41 bytes. With 40 the frame is taken but not answered, unlike a request that the
  // loader does not take at all.
  EXPECT_EQ(Ask(loader, 0xFB, 0x0C, Bytes(40, 0), &taken), std::nullopt);  // a short record frame
  EXPECT_TRUE(taken);
}

TEST_F(Loader, FailedEraseAndFailedProgrammingAreReportedAndTheSegmentCanBeRetried) {
  // The fault strikes one erase: the header is still accepted, the failure shows after the wait as
  // 22, which is 0x16, and the next segment erases normally.
  loader.InjectFault(SimLoaderFault::Erase);
  Begin(single);
  EXPECT_EQ(Poll(), 22);
  EXPECT_EQ(Send(single[1]), 0x16);
  loader.InjectFault(SimLoaderFault::Program);
  Begin(single);
  EXPECT_EQ(Send(single[1]), 0x15);
  // The error stays for a repeated record as well. The Begin that follows clears it, and the
  // injected fault is used up by then.
  EXPECT_EQ(Send(single[1]), 0x15);
  Begin(single);
  EXPECT_EQ(Send(single[1]), 0x10);
  EXPECT_EQ(Send(single[2]), 0x17);
}

// Another address, a command the loader does not know and an empty loader all end as not taken,
// not as a refusal.
TEST_F(Loader, AnswersOnlyAtTheUpdateAddressWhileAModuleIsInIt) {
  bool taken = true;
  EXPECT_EQ(Ask(loader, 0x02, 0x0A, {}, &taken), std::nullopt);
  EXPECT_FALSE(taken);
  EXPECT_EQ(Ask(loader, 0xFB, 0x01, Bytes(8, 0), &taken), std::nullopt);
  EXPECT_FALSE(taken);
  module = 0;
  EXPECT_EQ(Ask(loader, 0xFB, 0x0A, {}, &taken), std::nullopt);
  EXPECT_FALSE(taken);
}

// An empty answer means that no reply is expected, and entered is the number of calls the switch
// hook should get.
struct EntryCase {
  const char* name;
  uint8_t command;
  bool rightBlock;
  bool outputConnected;
  bool loaderFree;
  std::optional<uint8_t> answer;
  int entered;
};

TEST(SimLoaderEntry, PreparesAndSwitchesOnlyWithThePasswordAndTheOutputOff) {
  // Preparing works with the output connected, while switching then gets 0x55. Refusals must not
  // call the hook. With another module in the loader the hook is called once and returns false,
  // and no reply is sent.
  const EntryCase cases[] = {
      {"prepare", 0x6E, true, true, true, 0x6F, 0},
      {"prepare, wrong password", 0x6E, false, false, true, 0x45, 0},
      {"switch", 0x03, true, false, true, 0x04, 1},
      {"switch, output connected", 0x03, true, true, true, 0x55, 0},
      {"switch, wrong password", 0x03, false, false, true, 0x45, 0},
      {"switch, another module in the loader", 0x03, true, false, false, std::nullopt, 1},
  };
  const Bytes right = {0x10, 0x40, 0, 0, 0, 0, 0, 0};  // "1"
  for (const EntryCase& c : cases) {
    SimPassword password("1");
    int entered = 0;
    SimLoaderEntry entry(password, SimLoaderEntryHooks{[&] { return c.outputConnected; }, [&] {
                                                         ++entered;
                                                         return c.loaderFree;
                                                       }});
    EXPECT_EQ(Ask(entry, 0x07, c.command, c.rightBlock ? right : Bytes(8, 0)), c.answer) << c.name;
    EXPECT_EQ(entered, c.entered) << c.name;
  }
}

// File layout: 17 header bytes, description and its zero, then per segment its records,
// 0xFF and the segment check (Crc16 over records and 0xFF, low byte first).
TEST(SimLoaderImage, UpdateFileCarriesSegmentsWithTerminatorAndCheck) {
  const Bytes file = LoaderUpdateFile("demo", kProduct, 0x0301, {{kRegion, Program(1, 0)}, {kRegion + 0x100, Program(2, 5)}});
  const Bytes header = {'L', 'o', 'a', ' ', 'u', 'p', 'd', 'a', 't', 'e', ' ', 'v', '0', '.', '1', '1', 0};
  // 17 + 5 + 85 + 126 = 233 bytes: the first segment has a header and one data record, the second
  // a header and two.
  ASSERT_EQ(file.size(), 17u + 5u + (2 * 41 + 3) + (3 * 41 + 3));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 17), header);
  EXPECT_EQ(Bytes(file.begin() + 17, file.begin() + 22), (Bytes{'d', 'e', 'm', 'o', 0}));
  const size_t first = 22;
  const size_t second = first + 2 * 41 + 3;
  EXPECT_EQ(file[first], 0x48);
  EXPECT_EQ(file[first + 41], 0x44);
  EXPECT_EQ(file[first + 82], 0xFF);
  // The range includes the stored check. A CRC run over its data and then its own value, low byte
  // first, ends at 0.
  EXPECT_EQ(Crc16(file.data() + first, file.data() + second), 0);
  EXPECT_EQ(file[second + 123], 0xFF);
  EXPECT_EQ(Crc16(file.data() + second, file.data() + file.size()), 0);
  // Header record of the second segment: product, number 1 of 2, region, 2 records, version.
  EXPECT_EQ(Bytes(file.begin() + second, file.begin() + second + 11),
            (Bytes{0x48, 0x4B, 0x53, 0x01, 0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02}));
  // Bytes 11 and 12 hold the region check and are left out above; the version follows them, high
  // byte first.
  EXPECT_EQ(Bytes(file.begin() + second + 13, file.begin() + second + 15), (Bytes{0x03, 0x01}));
  // Its second data record programs region + 32 and is number 2.
  const size_t record = second + 2 * 41;
  EXPECT_EQ(Bytes(file.begin() + record, file.begin() + record + 5), (Bytes{0x44, 0x00, 0x01, 0x01, 0x20}));
  // Type and address take 5 bytes and the data 32, so the record number starts at byte 37.
  EXPECT_EQ(Bytes(file.begin() + record + 37, file.begin() + record + 39), (Bytes{0x00, 0x02}));
}

// The records of an update file, cut as the program cuts them (41-byte steps from each
// segment's start to its 0xFF), program a module's loader from start to finish.
TEST_F(Loader, RecordsOfAnUpdateFileProgramTheModule) {
  // The second region has 40 bytes, one block of 32 and 8 more, so it also covers a region that
  // does not fill its last block.
  const Bytes file = LoaderUpdateFile("two regions", kProduct, 0x0400,
                                      {{kRegion, Program(3, 2)}, {kRegion + 0x8000, Bytes(40, 0x5A)}});
  size_t at = 17;
  while (file[at] != 0) ++at;
  ++at;
  int segments = 0;
  std::optional<uint8_t> last;
  while (at < file.size()) {
    ASSERT_EQ(Step(0x0A), 0x0E);
    // 0xFF is looked for only where a record would start, and records start with 0x48 or 0x44, so
    // an 0xFF inside the data does not end the segment.
    for (; file[at] != 0xFF; at += kLoaderRecordSize) {
      last = Ask(loader, 0xFB, 0x0C, Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                                           file.begin() + static_cast<std::ptrdiff_t>(at + kLoaderRecordSize)));
      if (last == 0x0F) clock.Advance(2500);
    }
    EXPECT_EQ(last, segments == 0 ? 0x18 : 0x17);
    // Steps over the 0xFF and the two check bytes to the next segment or the end of the file.
    at += 3;
    ++segments;
  }
  EXPECT_EQ(segments, 2);
  EXPECT_TRUE(loader.FirmwareComplete(2));
  EXPECT_EQ(loader.FirmwareVersion(2), 0x0400);
}

}  // namespace
}  // namespace kestrava::sim
