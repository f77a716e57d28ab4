/*
 * Checks how a parameter set answers read and set requests by handing it frames directly and
 * comparing the replies byte for byte. Ask builds each frame and strips the CRC from the replies;
 * values, password words and log bytes are then read back to see what a request changed. Reads are
 * answered without the password, while a set has to bring the matching block in its first eight
 * bytes. The system's set passes module parameters on to its members, and they share one password
 * with it.
 */
#include "sim/SimParameterSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/Frame.h"
#include "sim/SimEventLog.h"
#include "sim/SimManualClock.h"
#include "sim/SimPassword.h"

namespace kestrava::sim {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kNoBlock(8, 0);
// 0x22BD is 0010 001010 111101 in bits: length 2, then 10 for 'a' and 61 for 'Z'.
const Bytes kBlockAZ = {0x22, 0xBD, 0, 0, 0, 0, 0, 0};  // "aZ"
const Bytes kBlockOne = {0x10, 0x40, 0, 0, 0, 0, 0, 0};  // "1"

// Sends one request to `handler` and returns the replies without their CRC bytes,
// after checking that every reply is an intact frame.
std::vector<Bytes> Ask(SimHandler& handler, uint8_t unit, uint8_t command, const Bytes& payload, bool* taken = nullptr) {
  const Bytes frame = MakeFrame(unit, kPcAddress, command, payload);
  // The request points into the bytes of `frame`, which therefore has to live until Handle
  // returns.
  SimRequest request{frame.data(), frame.size(), unit, 0, command};
  std::vector<SimFrame> replies;
  const bool handled = handler.Handle(request, replies);
  // Tells two kinds of silence apart: a command the handler leaves to others (false) and a
  // malformed one it takes without answering (true).
  if (taken != nullptr) *taken = handled;
  std::vector<Bytes> bodies;
  for (const SimFrame& reply : replies) {
    EXPECT_TRUE(FrameIntact(reply.data(), reply.size()));
    bodies.emplace_back(reply.begin(), reply.end() - 2);
  }
  return bodies;
}

// The password block stays zero, since reads are answered without it even when a password is set.
Bytes ReadPayload(uint8_t index) {
  Bytes payload(8, 0);
  payload.push_back(index);
  return payload;
}

// The value goes high byte first: 220 follows the index as 0x00, 0xDC. Block, index and value make
// eleven bytes; a shorter set gets no answer.
Bytes SetPayload(const Bytes& block, uint8_t index, uint16_t value) {
  Bytes payload = block;
  payload.push_back(index);
  payload.push_back(static_cast<uint8_t>(value >> 8));
  payload.push_back(static_cast<uint8_t>(value));
  return payload;
}

// The whole log of `log`, newest entry first, as one byte string.
Bytes LogBytes(SimEventLog& log, uint8_t unit) {
  const uint16_t head = log.Head();
  const std::vector<Bytes> replies = Ask(log, unit, 0x68, {0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(head >> 8),
                                                           static_cast<uint8_t>(head), 0xFF, 0xFF});
  // The log's own bytes begin at byte 9. A missing or shorter reply gives an empty result instead
  // of a copy past the end.
  if (replies.size() != 1 || replies[0].size() < 9) return {};
  return Bytes(replies[0].begin() + 9, replies[0].end());
}

struct ReadCase {
  const char* name;
  SimParameterSetKind kind;
  uint8_t unit;
  // First index that older firmware lacks, -1 for none; with 19 the last record held is index 18.
  int missingFrom;
  uint8_t command;
  uint8_t index;
  Bytes reply;  // without CRC
};

// Records: index, value, min, max (big-endian), two to a reply here.
TEST(SimParameterSet, ReadsAndDefaultsAnswerFromTheFirstHeldIndex) {
  // A record takes seven bytes, so two make a length of 5 + 14 + 2 = 21 = 0x15 and one makes 0x0E.
  // 0x3C and 0x3D read current values in the module and the bypass numbering, 0x6C and 0x6D the
  // factory values. An index below the first one held moves up to it: the bypass asked for 0
  // starts at 0x17. Past the last one the answer is 0x3F with the index asked for.
  const ReadCase cases[] = {
      {"inverter current values", SimParameterSetKind::Inverter, 0x03, -1, 0x3C, 0,
       {0xEF, 0x15, 0xFE, 0x03, 0x3E, 0x00, 0x01, 0x90, 0x01, 0x7C, 0x01, 0xE0, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x3C}},
      {"inverter factory values", SimParameterSetKind::Inverter, 0x03, -1, 0x6C, 0,
       {0xEF, 0x15, 0xFE, 0x03, 0x3E, 0x00, 0x01, 0x90, 0x01, 0x7C, 0x01, 0xE0, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x3C}},
      {"inverter last index", SimParameterSetKind::Inverter, 0x03, -1, 0x3C, 22,
       {0xEF, 0x0E, 0xFE, 0x03, 0x3E, 0x16, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07}},
      {"inverter has no system index", SimParameterSetKind::Inverter, 0x03, -1, 0x3C, 23,
       {0xEF, 0x08, 0xFE, 0x03, 0x3F, 0x17}},
      {"older firmware ends early", SimParameterSetKind::Inverter, 0x05, 19, 0x3C, 19,
       {0xEF, 0x08, 0xFE, 0x05, 0x3F, 0x13}},
      {"older firmware last record", SimParameterSetKind::Inverter, 0x05, 19, 0x6C, 18,
       {0xEF, 0x0E, 0xFE, 0x05, 0x3E, 0x12, 0x00, 0x3C, 0x00, 0x01, 0x05, 0xA0}},
      {"bypass current values", SimParameterSetKind::Bypass, 0xFA, -1, 0x3D, 19,
       {0xEF, 0x15, 0xFE, 0xFA, 0x3E, 0x13, 0x00, 0x05, 0x00, 0x00, 0x00, 0x14, 0x14, 0x00, 0x1E, 0x00, 0x00, 0x02, 0x58}},
      {"bypass factory values", SimParameterSetKind::Bypass, 0xFA, -1, 0x6D, 6,
       {0xEF, 0x15, 0xFE, 0xFA, 0x3E, 0x06, 0x07, 0xD0, 0x00, 0x00, 0x27, 0x10, 0x07, 0x01, 0xDB, 0x01, 0x90, 0x01, 0xEF}},
      {"bypass past its end", SimParameterSetKind::Bypass, 0xFA, -1, 0x3D, 21,
       {0xEF, 0x08, 0xFE, 0xFA, 0x3F, 0x15}},
      {"bypass system numbering", SimParameterSetKind::Bypass, 0xFA, -1, 0x3C, 0,
       {0xEF, 0x15, 0xFE, 0xFA, 0x3E, 0x17, 0x00, 0x07, 0x00, 0x01, 0x00, 0xFA, 0x18, 0x00, 0x00, 0x00, 0x00, 0xAF, 0xFF}},
      {"system password word is not revealed", SimParameterSetKind::System, 0xFF, -1, 0x3C, 27,
       {0xEF, 0x0E, 0xFE, 0xFF, 0x3E, 0x1B, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
      {"off-bus module crosses into the system indexes", SimParameterSetKind::OffBusModule, 0x00, -1, 0x3C, 22,
       {0xEF, 0x15, 0xFE, 0x00, 0x3E, 0x16, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x17, 0x00, 0x07, 0x00, 0x01, 0x00, 0xFA}},
  };
  for (const ReadCase& c : cases) {
    SimPassword password("aZ");
    // The 7 comes back as the value of index 23, the 2 limits the records in a reply, and no log
    // is attached.
    SimParameterSet set({c.kind, c.unit, c.missingFrom, 7, 2, nullptr}, password);
    const std::vector<Bytes> replies = Ask(set, c.unit, c.command, ReadPayload(c.index));
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0], c.reply) << c.name;
  }
}

TEST(SimParameterSet, LeavesCommandsOfOtherNumberingsAndMalformedReadsAlone) {
  SimPassword password;
  SimParameterSet inverter({SimParameterSetKind::Inverter, 0x03, -1, 1, 8, nullptr}, password);
  bool taken = true;
  EXPECT_TRUE(Ask(inverter, 0x03, 0x3D, ReadPayload(0), &taken).empty());
  EXPECT_FALSE(taken);
  EXPECT_TRUE(Ask(inverter, 0x03, 0x63, Bytes(8, 0), &taken).empty());
  EXPECT_FALSE(taken);
  EXPECT_TRUE(Ask(inverter, 0x03, 0x3C, Bytes(8, 0), &taken).empty());  // no index byte
  EXPECT_TRUE(taken);
  EXPECT_TRUE(Ask(inverter, 0x03, 0x40, SetPayload(kNoBlock, 8, 220), &taken).size() == 1);
  EXPECT_TRUE(Ask(inverter, 0x03, 0x40, Bytes(10, 0), &taken).empty());  // value cut short
  EXPECT_TRUE(taken);
}

// One module with its log, protected by "aZ".
class ModuleSet : public ::testing::Test {
 protected:
  SimManualClock clock;
  // Members are built in declaration order, so the clock has to precede the log, and the log and
  // password the set. Without history entries the log holds only what the test causes.
  SimEventLog log{clock, [] {
                    SimEventLogOptions options;
                    options.unitAddress = 0x03;
                    options.historyEntries = 0;
                    return options;
                  }()};
  SimPassword password{"aZ"};
  SimParameterSet set{{SimParameterSetKind::Inverter, 0x03, -1, 1, 8, &log}, password};
};

// The first byte of a log entry has the interval size in its top three bits and the number of
// content bytes in the lower five: 0x04 is no interval and four bytes, here code 0xA9, index 8 and
// the old value 0x00E6 = 230.
TEST_F(ModuleSet, AcceptedSetChangesTheValueEchoesItAndLogsTheOldValue) {
  const std::vector<Bytes> replies = Ask(set, 0x03, 0x40, SetPayload(kBlockAZ, 8, 220));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Bytes{0xEF, 0x0A, 0xFE, 0x03, 0x42, 0x08, 0x00, 0xDC}));
  EXPECT_EQ(set.Value(SimParamNumbering::Inverter, 8), 220);
  // Dated entry, no interval (first entry), 4 bytes: "module parameter changed", index 8, old 230.
  EXPECT_EQ(LogBytes(log, 0x03), (Bytes{0x04, 0xA9, 0x08, 0x00, 0xE6}));

  const auto readBack = Ask(set, 0x03, 0x3C, ReadPayload(8));
  ASSERT_EQ(readBack.size(), 1u);
  EXPECT_EQ(Bytes(readBack[0].begin() + 5, readBack[0].begin() + 12), (Bytes{0x08, 0x00, 0xDC, 0x00, 0xC8, 0x00, 0xF0}));
}

TEST_F(ModuleSet, WrongPasswordIsAnsweredWith45AndChangesNothing) {
  for (const Bytes& block : {kNoBlock, kBlockOne}) {
    const std::vector<Bytes> replies = Ask(set, 0x03, 0x40, SetPayload(block, 8, 220));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Bytes{0xEF, 0x07, 0xFE, 0x03, 0x45}));
  }
  EXPECT_EQ(set.Value(SimParamNumbering::Inverter, 8), 230);
  // Two "remote command not accepted" entries, the newer without interval.
  EXPECT_EQ(LogBytes(log, 0x03), (Bytes{0x01, 0xBF, 0x01, 0xBF}));
}

TEST_F(ModuleSet, ValueOutsideItsLimitsIsRefusedWith44) {
  // 199 and 241 lie one step outside the limits of 200 and 240; 0xFFFF is the largest value the
  // field can carry.
  for (uint16_t value : {uint16_t{199}, uint16_t{241}, uint16_t{0xFFFF}}) {
    const std::vector<Bytes> replies = Ask(set, 0x03, 0x40, SetPayload(kBlockAZ, 8, value));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Bytes{0xEF, 0x08, 0xFE, 0x03, 0x44, 0x08})) << value;
  }
  EXPECT_EQ(set.Value(SimParamNumbering::Inverter, 8), 230);
  // The limits themselves are taken.
  EXPECT_EQ(Ask(set, 0x03, 0x40, SetPayload(kBlockAZ, 8, 200))[0][4], 0x42);
  EXPECT_EQ(Ask(set, 0x03, 0x40, SetPayload(kBlockAZ, 8, 240))[0][4], 0x42);
  // An index the module does not hold is refused as well.
  EXPECT_EQ(Ask(set, 0x03, 0x40, SetPayload(kBlockAZ, 23, 2))[0], (Bytes{0xEF, 0x08, 0xFE, 0x03, 0x44, 0x17}));
}

// 0x43 sets a failed write apart from a refused value, 0x44. The parameter keeps 230, and the log
// entry is two bytes, code 0x09 and the index.
TEST_F(ModuleSet, FailingParameterMemoryAnswers43AndLogsTheFault) {
  set.SetStoreFault(true);
  const std::vector<Bytes> replies = Ask(set, 0x03, 0x40, SetPayload(kBlockAZ, 8, 220));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Bytes{0xEF, 0x08, 0xFE, 0x03, 0x43, 0x08}));
  EXPECT_EQ(set.Value(SimParamNumbering::Inverter, 8), 230);
  EXPECT_EQ(LogBytes(log, 0x03), (Bytes{0x02, 0x09, 0x08}));
}

// Taking the same value once the switch is off shows that the 0x44 came from the switch and not
// from the limits.
TEST_F(ModuleSet, RefusingFirmwareAnswers44EvenInsideTheLimits) {
  set.SetRefuseSets(true);
  EXPECT_EQ(Ask(set, 0x03, 0x40, SetPayload(kBlockAZ, 8, 220))[0], (Bytes{0xEF, 0x08, 0xFE, 0x03, 0x44, 0x08}));
  EXPECT_EQ(set.Value(SimParamNumbering::Inverter, 8), 230);
  set.SetRefuseSets(false);
  EXPECT_EQ(Ask(set, 0x03, 0x40, SetPayload(kBlockAZ, 8, 220))[0][4], 0x42);
}

// Store takes no password block and reports by its return value. It rejects 250 as above the limit
// of 240, and the bypass numbering because a module does not hold it. An unchanged value counts as
// success, and the entry count of 0 covers the rejected calls too.
TEST_F(ModuleSet, LocalStoreChecksRangeAndLogsOnlyRealChanges) {
  EXPECT_FALSE(set.Store(SimParamNumbering::Inverter, 8, 250));
  EXPECT_FALSE(set.Store(SimParamNumbering::Bypass, 1, 250));
  EXPECT_TRUE(set.Store(SimParamNumbering::Inverter, 8, 230));  // unchanged: nothing logged
  EXPECT_EQ(log.EntryCount(), 0u);
  EXPECT_TRUE(set.Store(SimParamNumbering::Inverter, 11, 255));
  EXPECT_EQ(LogBytes(log, 0x03), (Bytes{0x04, 0xA9, 0x0B, 0x00, 0x05}));
}

// The system at 0xFF with two modules and the bypass behind it.
class SystemSet : public ::testing::Test {
 protected:
  SystemSet() {
    // The pointers lead to members of this fixture, which keeps owning them. The body runs after
    // all members are built, so the list is complete whenever it is asked for.
    system.SetMembers([this] { return std::vector<SimParameterSet*>{&module1, &module2, &bypass}; });
  }
  // All four sets refer to this one object, so a password changed at the system holds at the
  // modules as well.
  SimPassword password{"aZ"};
  SimParameterSet system{{SimParameterSetKind::System, 0xFF, -1, 3, 8, nullptr}, password};
  SimParameterSet module1{{SimParameterSetKind::Inverter, 0x01, -1, 3, 8, nullptr}, password};
  SimParameterSet module2{{SimParameterSetKind::Inverter, 0x02, -1, 3, 8, nullptr}, password};
  SimParameterSet bypass{{SimParameterSetKind::Bypass, 0xFA, -1, 3, 8, nullptr}, password};
};

TEST_F(SystemSet, ModuleParameterSetAtTheSystemReachesEveryModule) {
  const std::vector<Bytes> replies = Ask(system, 0xFF, 0x40, SetPayload(kBlockAZ, 9, 600));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Bytes{0xEF, 0x0A, 0xFE, 0xFF, 0x42, 0x09, 0x02, 0x58}));
  EXPECT_EQ(module1.Value(SimParamNumbering::Inverter, 9), 600);
  EXPECT_EQ(module2.Value(SimParamNumbering::Inverter, 9), 600);
  EXPECT_FALSE(bypass.Holds(SimParamNumbering::Inverter, 9));

  // Index 23 is held by the system and the bypass but not by a module; Value gives 0 for an index
  // that is not held, as module1 shows.
  EXPECT_EQ(Ask(system, 0xFF, 0x40, SetPayload(kBlockAZ, 23, 9))[0][4], 0x42);
  EXPECT_EQ(system.Value(SimParamNumbering::Inverter, 23), 9);
  EXPECT_EQ(bypass.Value(SimParamNumbering::Inverter, 23), 9);
  EXPECT_EQ(module1.Value(SimParamNumbering::Inverter, 23), 0);

  // One failing member makes the answer 0x43, but nothing is rolled back: module1 keeps the new
  // 500 while module2 stays at 600.
  module2.SetStoreFault(true);
  EXPECT_EQ(Ask(system, 0xFF, 0x40, SetPayload(kBlockAZ, 9, 500))[0], (Bytes{0xEF, 0x08, 0xFE, 0xFF, 0x43, 0x09}));
  EXPECT_EQ(module1.Value(SimParamNumbering::Inverter, 9), 500);
  EXPECT_EQ(module2.Value(SimParamNumbering::Inverter, 9), 600);
}

TEST_F(SystemSet, ModuleParameterWithoutModulesIsRefused) {
  // With no member to hold index 9, the answer is the same 0x44 as for an index out of range.
  system.SetMembers([] { return std::vector<SimParameterSet*>{}; });
  EXPECT_EQ(Ask(system, 0xFF, 0x40, SetPayload(kBlockAZ, 9, 600))[0], (Bytes{0xEF, 0x08, 0xFE, 0xFF, 0x44, 0x09}));
}

// The change from "aZ" to "1": word 0 cleared under the old block, words 3, 2, 1 while
// no password holds, word 0 under the new block.
TEST_F(SystemSet, PasswordChangesWordByWord) {
  EXPECT_EQ(Ask(system, 0xFF, 0x3C, ReadPayload(27))[0][4], 0x3E);
  EXPECT_EQ(Ask(system, 0xFF, 0x40, SetPayload(kNoBlock, 24, 0))[0], (Bytes{0xEF, 0x07, 0xFE, 0xFF, 0x45}));
  // Word 0 has the length in its top four bits, so writing 0 turns the protection off. The new
  // word 0 comes last, so that no half-changed password is in force while the other words are
  // written.
  EXPECT_EQ(Ask(system, 0xFF, 0x40, SetPayload(kBlockAZ, 24, 0))[0], (Bytes{0xEF, 0x0A, 0xFE, 0xFF, 0x42, 0x18, 0x00, 0x00}));
  EXPECT_FALSE(password.Protected());
  for (uint8_t index : {27, 26, 25}) {
    EXPECT_EQ(Ask(system, 0xFF, 0x40, SetPayload(kBlockAZ, index, 0))[0][4], 0x42);
  }
  // 0x1040 is the first two bytes of kBlockOne: length 1 and the character "1". This write puts
  // the new password in force.
  EXPECT_EQ(Ask(system, 0xFF, 0x40, SetPayload(kBlockOne, 24, 0x1040))[0],
            (Bytes{0xEF, 0x0A, 0xFE, 0xFF, 0x42, 0x18, 0x10, 0x40}));
  EXPECT_TRUE(password.Protected());
  EXPECT_TRUE(password.Accepts(kBlockOne.data()));
  EXPECT_EQ(Ask(module1, 0x01, 0x40, SetPayload(kBlockAZ, 8, 220))[0][4], 0x45);
  EXPECT_EQ(Ask(module1, 0x01, 0x40, SetPayload(kBlockOne, 8, 220))[0][4], 0x42);
  // The stored word reads back as 0; a length above 10 is refused.
  EXPECT_EQ(Ask(system, 0xFF, 0x3C, ReadPayload(24))[0][6], 0x00);
  // 0xB000 would mean length 11, above the limit of 0xAFFF that a read reports for index 24; the
  // stored word stays as it was.
  EXPECT_EQ(Ask(system, 0xFF, 0x40, SetPayload(kBlockOne, 24, 0xB000))[0][4], 0x44);
  EXPECT_EQ(password.Word(0), 0x1040);
}

TEST(SimParameterSetLog, PasswordWordChangesAreLoggedWithoutTheirValue) {
  SimManualClock clock;
  SimEventLogOptions options;
  options.unitAddress = 0xFA;
  options.historyEntries = 0;
  SimEventLog log(clock, options);
  SimPassword password;
  SimParameterSet bypass({SimParameterSetKind::Bypass, 0xFA, -1, 1, 8, &log}, password);
  // 0x1234 must not reach the log: a password word is logged in two bytes, code 0xA8 and index 25
  // = 0x19, where other changes take four.
  EXPECT_EQ(Ask(bypass, 0xFA, 0x40, SetPayload(kNoBlock, 25, 0x1234))[0][4], 0x42);
  // 0x41 sets in the bypass numbering, 0x40 above in the module and system one. The logged old
  // value 0x05DC is 1500.
  EXPECT_EQ(Ask(bypass, 0xFA, 0x41, SetPayload(kNoBlock, 6, 1000))[0][4], 0x42);
  // Newest first: bypass parameter 6 (old 1500), then password word index 25 alone.
  EXPECT_EQ(LogBytes(log, 0xFA), (Bytes{0x04, 0xAB, 0x06, 0x05, 0xDC, 0x02, 0xA8, 0x19}));
}

}  // namespace
}  // namespace kestrava::sim
