// The status replies of the simulated system, byte by byte against layouts worked out
// by hand, and who answers at which address.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SimTestRequests.h"
#include "sim/SimManualClock.h"
#include "sim/SimPhaseSystem.h"

namespace kestrava::sim {
namespace {

using test::Ask;
using test::Poll;
using test::Request;

// With drift off, two polls of an untouched system can be compared byte by byte.
SimOptions QuietOptions() {
  SimOptions options;
  options.modules = 2;
  options.drift = false;
  options.eventIntervalMs = 0;
  options.logEntries = 10;
  return options;
}

// Both ends are inclusive, hence the + 1: from 6 to 26 gives 21 bytes. The caller must make sure
// that the frame is longer than `to`.
std::vector<uint8_t> Bytes(const SimFrame& frame, size_t from, size_t to) {
  return std::vector<uint8_t>(frame.begin() + static_cast<std::ptrdiff_t>(from),
                              frame.begin() + static_cast<std::ptrdiff_t>(to + 1));
}

// Works on the system directly, with neither server nor terminal. Each test calls Build before
// anything else, as system_ is null until then.
class SimStatusRepliesTest : public ::testing::Test {
 protected:
  void Build(const SimOptions& options) { system_ = std::make_unique<SimSystem>(options, clock_); }
  // Sends a request that must bring exactly one reply, intact and addressed to the PC. It uses
  // EXPECT because ASSERT cannot return a value; without a reply the caller gets an empty frame,
  // so tests that index far into it check its size first.
  SimFrame One(const SimFrame& request) {
    auto replies = Ask(*system_, request);
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return {};
    EXPECT_TRUE(FrameIntact(replies[0].data(), replies[0].size()));
    EXPECT_EQ(replies[0][2], kPcAddress);
    return replies[0];
  }
  // Phase 0 addresses the units of a system without a three-phase controller; the three-phase
  // tests use 1 to 3. An empty string from the system means the change was accepted.
  void Set(uint8_t address, const char* reading, int value) {
    ASSERT_EQ(system_->SetReading(SimUnitRef{0, address}, reading, value), "");
  }

  SimManualClock clock_;
  std::unique_ptr<SimSystem> system_;
};

TEST_F(SimStatusRepliesTest, SystemSummaryReportsLinkAndEventOfEveryUnit) {
  SimOptions options = QuietOptions();
  options.modules = 4;
  options.silent = {2};
  options.absent = {3};
  options.systemNumber = 7;
  Build(options);
  ASSERT_EQ(system_->AddEvent(SimUnitRef{0, 1}, 0x05), "");
  ASSERT_EQ(system_->AddEvent(SimUnitRef{0, 0xFA}, 0xAF), "");
  const SimFrame reply = One(Poll(0xFF, 0x61));
  ASSERT_EQ(reply.size(), 52u);
  EXPECT_EQ(reply[1], 52);
  EXPECT_EQ(reply[3], 0xFF);
  EXPECT_EQ(reply[4], 0x62);
  // Inverters running, bypass on mains, outputs connected, load on the inverters.
  EXPECT_EQ(reply[5], 0x66);
  // Link bytes 6 .. 26: module 1 answers, 2 is silent, 3 absent, 4 answers, 5 .. 20 do
  // not exist, the bypass (unit 21) answers.
  std::vector<uint8_t> links(21, 2);
  // The index is the unit number less one, since byte 6 belongs to unit 1: links[20] is unit 21,
  // the bypass, in byte 26.
  links[0] = 0;
  links[1] = 1;
  links[3] = 0;
  links[20] = 0;
  EXPECT_EQ(Bytes(reply, 6, 26), links);
  // The last event of a unit stands in byte 26 + unit: 27 for module 1, 29 for module 3 and 47 for
  // the bypass.
  EXPECT_EQ(reply[27], 0x05);
  EXPECT_EQ(reply[29], 0x80);  // absent: "out of the system"
  // Modules that were never configured report the same event as one marked absent.
  for (size_t unit = 5; unit <= 20; ++unit) EXPECT_EQ(reply[26 + unit], 0x80) << unit;
  EXPECT_EQ(reply[47], 0xAF);
  // The system number is sent high byte first; the two CRC bytes after it make up the 52.
  EXPECT_EQ(Bytes(reply, 48, 49), (std::vector<uint8_t>{0x00, 0x07}));
}

TEST_F(SimStatusRepliesTest, SystemFlagsFollowOutputsAndMains) {
  Build(QuietOptions());
  const uint8_t system = 0xFF;
  EXPECT_EQ(One(Poll(system, 0x61))[5], 0x66);
  ASSERT_EQ(system_->SetMains(0, false), "");
  // From the reserve; the bypass has no mains; a fault (mains abnormal) is reported.
  EXPECT_EQ(One(Poll(system, 0x61))[5], 0x01 | 0x02 | 0x20 | 0x40 | 0x80);
  // The mains must be back before the outputs are switched off, or the flags of the failure would
  // mix with those of the disconnected outputs.
  ASSERT_EQ(system_->SetMains(0, true), "");
  ASSERT_EQ(system_->SetOutput(SimUnitRef{0, 1}, false), "");
  ASSERT_EQ(system_->SetOutput(SimUnitRef{0, 2}, false), "");
  // No output connected: the bypass carries the load from the mains.
  EXPECT_EQ(One(Poll(system, 0x61))[5], 0x06);
}

TEST_F(SimStatusRepliesTest, InverterStatusCarriesEveryReadingInItsPlace) {
  Build(QuietOptions());
  // The values below all differ, so two readings in each other's place would show.
  Set(1, "power", 1234);
  Set(1, "apparent", 1500);
  Set(1, "current", 65);
  Set(1, "load", 15);
  Set(1, "output-voltage", 230);
  Set(1, "frequency", 500);
  Set(1, "input-voltage", 2305);
  Set(1, "input-current", 6);
  Set(1, "temp1", 310);
  Set(1, "temp2", 313);
  ASSERT_EQ(system_->SetFault(SimUnitRef{0, 1}, 3, true), "");
  ASSERT_EQ(system_->SetFault(SimUnitRef{0, 1}, 42, true), "");
  const SimFrame reply = One(Poll(0x01, 0x63));
  ASSERT_EQ(reply.size(), 40u);
  EXPECT_EQ(reply[3], 0x01);
  EXPECT_EQ(reply[4], 0x64);
  EXPECT_EQ(reply[5], 0x11);  // output connected, synchronised
  EXPECT_EQ(reply[6], 0x2A);  // fault 42 began last
  // Fault n sets bit n % 8 of byte n / 8 in this eight-byte set. Fault 3 gives 0x08 in the first
  // byte; fault 42 is 5 * 8 + 2 and gives 0x04 in the sixth.
  EXPECT_EQ(Bytes(reply, 7, 14), (std::vector<uint8_t>{0x08, 0, 0, 0, 0, 0x04, 0, 0}));
  // The readings follow in the order they were set, two bytes each with the high byte first,
  // except the load, which takes one. So 0x04 0xD2 is 1234, 0x0F is the load of 15 and 0x09 0x01
  // is 2305. Bytes 15 and 16 are left out here: they hold the event log head, which the next test
  // covers.
  EXPECT_EQ(Bytes(reply, 17, 35), (std::vector<uint8_t>{0x04, 0xD2, 0x05, 0xDC, 0x00, 0x41, 0x0F, 0x00, 0xE6, 0x01,
                                                         0xF4, 0x09, 0x01, 0x00, 0x06, 0x01, 0x36, 0x01, 0x39}));
  // Lit: parallel operation, input on, output power (lowest quarter), failure.
  EXPECT_EQ(reply[36], 0x8B);
  EXPECT_EQ(reply[37], 0x00);
}

TEST_F(SimStatusRepliesTest, EventLogHeadInStatusMovesWithNewEvents) {
  Build(QuietOptions());
  const SimFrame before = One(Poll(0x01, 0x63));
  ASSERT_EQ(system_->AddEvent(SimUnitRef{0, 1}, 0x98), "");
  const SimFrame after = One(Poll(0x01, 0x63));
  // Only the change is checked, not the head's value; the comparison with the log header below
  // ties it to the log.
  EXPECT_NE(Bytes(before, 15, 16), Bytes(after, 15, 16));
  EXPECT_EQ(after[6], 0x98);
  // The head is the one the log header reply reports.
  const SimFrame header = One(Request(0x01, 0x66));
  EXPECT_EQ(header[4], 0x67);
  EXPECT_EQ(Bytes(header, 5, 6), Bytes(after, 15, 16));
}

TEST_F(SimStatusRepliesTest, BypassStatusCarriesEveryReadingInItsPlace) {
  Build(QuietOptions());
  const uint8_t bypass = 0xFA;
  Set(bypass, "inverter-voltage", 231);
  Set(bypass, "inverter-frequency", 501);
  Set(bypass, "mains-voltage", 229);
  Set(bypass, "mains-frequency", 499);
  Set(bypass, "output-voltage", 231);
  Set(bypass, "output-current", 30);
  Set(bypass, "power", 62);
  Set(bypass, "apparent", 69);
  Set(bypass, "temp", 305);
  const SimFrame reply = One(Poll(bypass, 0x63));
  ASSERT_EQ(reply.size(), 41u);
  EXPECT_EQ(reply[3], 0xFA);
  EXPECT_EQ(reply[4], 0x65);
  EXPECT_EQ(reply[5], 0x13);  // mains present, inverters present, synchronised
  EXPECT_EQ(Bytes(reply, 7, 14), std::vector<uint8_t>(8, 0));
  // Byte 17 is a single byte that none of the readings above sets. From byte 18 on come the nine
  // readings in the order they were set, two bytes each: 0x00 0xE7 is 231, 0x01 0xF5 is 501 and,
  // at the end, 0x01 0x31 is 305.
  EXPECT_EQ(Bytes(reply, 17, 35), (std::vector<uint8_t>{0x02, 0x00, 0xE7, 0x01, 0xF5, 0x00, 0xE5, 0x01, 0xF3, 0x00,
                                                         0xE7, 0x00, 0x1E, 0x00, 0x3E, 0x00, 0x45, 0x01, 0x31}));
  EXPECT_EQ(reply[36], 0x0B);  // inverters found, synchronised, load on the inverters
  EXPECT_EQ(reply[37], 0x00);
  EXPECT_EQ(reply[38], 0x00);
}

TEST_F(SimStatusRepliesTest, BypassReportsMainsFailure) {
  Build(QuietOptions());
  ASSERT_EQ(system_->SetMains(0, false), "");
  const SimFrame reply = One(Poll(0xFA, 0x63));
  EXPECT_EQ(reply[6], 0xBB);               // mains voltage low
  EXPECT_EQ(reply[11], 0x02);              // fault 33 (mains abnormal): byte 4 of the set, bit 1
  // The place of the mains voltage, which held 229 in the test before.
  EXPECT_EQ(Bytes(reply, 22, 23), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(reply[38], 0x09);              // mains voltage, mains synchronisation
  // Masked, because the other lamps in this byte are not the subject here.
  EXPECT_EQ(reply[36] & 0x20, 0x20);       // mains failure lit
}

TEST_F(SimStatusRepliesTest, IdentificationIsRevisionAndZeroEndedText) {
  Build(QuietOptions());
  // The elements are spelled as uint8_t so that the list, and with it the loop variable, gets that
  // type instead of int.
  for (uint8_t address : {uint8_t{0x01}, uint8_t{0x02}, uint8_t{0xFA}}) {
    const SimFrame reply = One(Poll(address, 0x01));
    // Nine bytes are five of header, the revision, the ending zero and two of CRC, with no text at
    // all. The check keeps the range taken below from running backwards.
    ASSERT_GE(reply.size(), 9u);
    EXPECT_EQ(reply[3], address);
    EXPECT_EQ(reply[4], 0x02);
    EXPECT_EQ(reply[reply.size() - 3], 0x00) << "text ends before the CRC";
    // The text runs from byte 6 up to, but without, its ending zero. Finding no other zero in it
    // shows that the text ends just there.
    const std::string text(reply.begin() + 6, reply.end() - 3);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_GE(text.size(), 8u);
  }
  // The short form of the request (information read) gets the same answer.
  EXPECT_EQ(One(Request(0x01, 0x01)), One(Poll(0x01, 0x01)));
}

TEST_F(SimStatusRepliesTest, OnlyUnitsThatArePresentAnswer) {
  SimOptions options = QuietOptions();
  options.modules = 3;
  options.silent = {2};
  options.absent = {3};
  Build(options);
  struct Row {
    uint8_t destination;
    bool ours;      // Handle takes the frame as addressed to a unit of the installation
    size_t replies;
  };
  const Row rows[] = {
      {0x01, true, 1},   // present
      {0x02, true, 0},   // silent
      {0x03, true, 0},   // absent
      {0x04, false, 0},  // no such module
      {0x00, false, 0},  // no module off the bus in this system
      {0xFB, true, 0},   // nobody in the loader
      {0xFC, false, 0},  // no test unit
      {0xF9, false, 0},  // no three-phase controller
      {0xFD, false, 0},  // the probe address is nobody's
      {0x31, false, 0},  // a shifted address without a controller
  };
  for (const Row& row : rows) {
    std::vector<SimFrame> replies;
    const SimFrame request = Poll(row.destination, 0x01);
    // Handle is called directly because Ask drops its result. A silent or absent module still
    // counts as a unit of the installation, so true with no reply differs from false, where the
    // address is nobody's.
    EXPECT_EQ(system_->Handle(request.data(), request.size(), replies), row.ours) << int{row.destination};
    EXPECT_EQ(replies.size(), row.replies) << int{row.destination};
  }
  // Presence can change in a running system; no rebuild is needed for module 2 to answer.
  ASSERT_EQ(system_->SetPresence(SimUnitRef{0, 2}, SimPresence::Present), "");
  EXPECT_EQ(Ask(*system_, Poll(0x02, 0x01)).size(), 1u);
}

TEST_F(SimStatusRepliesTest, UnknownCommandIsAnsweredNotSupported) {
  Build(QuietOptions());
  const SimFrame reply = One(Request(0x01, 0x33));
  // The refusal comes from the addressed unit with code 0x00 and no payload, and the whole frame
  // is compared, CRC included.
  EXPECT_EQ(reply, (MakeFrame(kPcAddress, 0x01, 0x00, {})));
}

TEST_F(SimStatusRepliesTest, OptionalUnitsAnswerWhenConfigured) {
  SimOptions options = QuietOptions();
  options.offBusModule = true;
  options.testUnit = true;
  Build(options);
  // Address 0x00 reaches a module only with offBusModule set; the test above shows that it is
  // nobody's otherwise.
  const SimFrame offBus = One(Poll(0x00, 0x63));
  ASSERT_EQ(offBus.size(), 40u);
  EXPECT_EQ(offBus[3], 0x00);
  EXPECT_EQ(offBus[4], 0x64);
  EXPECT_EQ(offBus[5] & 0x01, 0x00) << "off the bus, its output is not on the system";
  const SimFrame test = One(Poll(0xFC, 0x01));
  ASSERT_GE(test.size(), 9u);
  EXPECT_EQ(test[4], 0x02);
}

// Takes over the helpers of the status tests but builds the system in SetUp, so its tests need no
// Build of their own.
class SimThreePhaseTest : public SimStatusRepliesTest {
 protected:
  void SetUp() override {
    SimOptions options = QuietOptions();
    options.threePhase = true;
    Build(options);
  }
};

TEST_F(SimThreePhaseTest, ControllerAnswersAtItsOwnAddress) {
  const SimFrame identification = One(Poll(0xF9, 0x01));
  EXPECT_EQ(identification[3], 0xF9);
  EXPECT_EQ(identification[4], 0x02);
  const SimFrame status = One(Poll(0xF9, 0x63));
  // The controller's status has its own code and size, 0x77 and 19 bytes, unlike a module's 0x64
  // with 40 or the bypass's 0x65 with 41.
  ASSERT_EQ(status.size(), 19u);
  EXPECT_EQ(status[3], 0xF9);
  EXPECT_EQ(status[4], 0x77);
}

TEST_F(SimThreePhaseTest, ShiftedAddressesReachTheirPhaseAndRepliesComeFromThem) {
  struct Row {
    uint8_t destination;  // as the link sends it
    uint8_t phase;
    uint8_t unit;
    uint8_t command;
    uint8_t replyCode;
  };
  const Row rows[] = {
      {0x31, 1, 0x01, 0x63, 0x64}, {0x61, 2, 0x01, 0x63, 0x64}, {0x91, 3, 0x01, 0x63, 0x64},
      {0x32, 1, 0x02, 0x01, 0x02}, {0x2A, 1, 0xFA, 0x63, 0x65}, {0x5A, 2, 0xFA, 0x63, 0x65},
      {0x8A, 3, 0xFA, 0x01, 0x02}, {0x2F, 1, 0xFF, 0x61, 0x62}, {0x5F, 2, 0xFF, 0x61, 0x62},
      {0x8F, 3, 0xFF, 0x61, 0x62},
  };
  for (const Row& row : rows) {
    // A shifted address is the unit's own plus 0x30 for each phase number, kept to one byte:
    // module 1 on phase 3 is 0x01 + 0x90 = 0x91, and the bypass on phase 1 is 0xFA + 0x30 = 0x12A,
    // sent as 0x2A. Poll computes the CRC with the shifted address already in place.
    const SimFrame reply = One(Poll(row.destination, row.command));
    ASSERT_GE(reply.size(), 7u) << int{row.destination};
    EXPECT_EQ(reply[3], row.destination) << "the reply's source is shifted like the request's destination";
    // Unshifting wraps the other way: 0x5A less 0x60 for phase 2 gives 0xFA again.
    EXPECT_EQ(UnshiftSource(reply[3], row.phase), row.unit);
    EXPECT_EQ(reply[4], row.replyCode) << int{row.destination};
  }
  // Unshifted addresses other than the controller's reach nobody.
  for (uint8_t destination : {uint8_t{0x01}, uint8_t{0xFA}, uint8_t{0xFF}}) {
    EXPECT_TRUE(Ask(*system_, Poll(destination, 0x01)).empty()) << int{destination};
  }
}

TEST_F(SimThreePhaseTest, PhasesAreIndependent) {
  // The first number of a SimUnitRef is the phase, so this silences module 1 of phase 2 alone, the
  // one reached at 0x61.
  ASSERT_EQ(system_->SetPresence(SimUnitRef{2, 1}, SimPresence::Silent), "");
  ASSERT_EQ(system_->AddEvent(SimUnitRef{3, 1}, 0x9E), "");
  EXPECT_EQ(Ask(*system_, Poll(0x31, 0x63)).size(), 1u);
  EXPECT_TRUE(Ask(*system_, Poll(0x61, 0x63)).empty());
  EXPECT_EQ(One(Poll(0x91, 0x63))[6], 0x9E);
  EXPECT_NE(One(Poll(0x31, 0x63))[6], 0x9E);
  // Byte 6 is the link byte of module 1 in the summary of one phase; 0x5F is the summary address
  // 0xFF shifted to phase 2, and 0x2F below is phase 1's.
  EXPECT_EQ(One(Poll(0x5F, 0x61))[6 + 0], 1) << "phase 2 reports its module 1 not answering";
  EXPECT_EQ(One(Poll(0x2F, 0x61))[6 + 0], 0);
}

TEST_F(SimStatusRepliesTest, ModuleInItsLoaderAnswersAtTheUpdateAddress) {
  Build(QuietOptions());
  ASSERT_EQ(system_->PutInLoader(SimUnitRef{0, 2}), "");
  // In its loader the module gives up its own address and is reached at 0xFB instead.
  EXPECT_TRUE(Ask(*system_, Poll(0x02, 0x63)).empty());
  const SimFrame identification = One(Poll(0xFB, 0x01));
  EXPECT_EQ(identification[3], 0xFB);
  EXPECT_EQ(identification[4], 0x02);
  const SimFrame state = One(Poll(0xFB, 0x0B));
  // Seven bytes are a header and a CRC without payload: the loader's state is the reply code
  // itself.
  EXPECT_EQ(state.size(), 7u);
  EXPECT_EQ(state[4], 23) << "firmware ready";
  const SimFrame summary = One(Poll(0xFF, 0x61));
  // Module 2 has its link byte at 5 + 2 and its last event at 26 + 2.
  EXPECT_EQ(summary[7], 1);      // module 2 not answering at its address
  EXPECT_EQ(summary[28], 0x89);  // entered the update mode
  // A text other than empty is a refusal: with module 2 in the loader, module 1 may not follow.
  EXPECT_NE(system_->PutInLoader(SimUnitRef{0, 1}), "") << "one module at a time";

  ASSERT_EQ(system_->ReturnFromLoader(0), "");
  // After the return the loader address is empty again and the module answers at 0x02 with a
  // normal status.
  EXPECT_TRUE(Ask(*system_, Poll(0xFB, 0x0B)).empty());
  EXPECT_EQ(One(Poll(0x02, 0x63))[4], 0x64);
}

TEST(SimDeterminismTest, SameSeedSameRunOtherSeedOtherSystem) {
  // Each run gets its own clock and system, so the seed is the only thing that can make two runs
  // differ.
  auto run = [](uint64_t seed) {
    SimManualClock clock;
    SimOptions options;
    options.seed = seed;
    SimSystem system(options, clock);
    std::vector<SimFrame> replies;
    // Thirty steps of one simulated second; the manual clock moves without any real waiting.
    for (int second = 0; second < 30; ++second) {
      clock.Advance(1000);
      system.Advance();
    }
    for (uint8_t unit : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{0xFA}}) {
      for (const SimFrame& r : Ask(system, Poll(unit, 0x63))) replies.push_back(r);
      for (const SimFrame& r : Ask(system, Poll(unit, 0x01))) replies.push_back(r);
    }
    return replies;
  };
  const auto first = run(11);
  // Five units with two polls each. Without this check, two empty lists would pass as equal.
  EXPECT_EQ(first.size(), 10u);
  EXPECT_EQ(first, run(11));
  EXPECT_NE(first, run(12));
}

TEST(SimDriftTest, ReadingsMoveButStayPlausibleOverAnHour) {
  SimManualClock clock;
  SimOptions options;
  options.modules = 3;
  SimSystem system(options, clock);
  std::set<int> powers;
  // Sixty steps of 60000 ms make the hour, and the limits are checked after each of them.
  for (int minute = 0; minute < 60; ++minute) {
    clock.Advance(60000);
    system.Advance();
    int totalW = 0;
    for (uint8_t module = 1; module <= 3; ++module) {
      const auto replies = Ask(system, Poll(module, 0x63));
      ASSERT_EQ(replies.size(), 1u);
      const SimFrame& r = replies[0];
      const int watts = r[17] << 8 | r[18];
      const int voltAmperes = r[19] << 8 | r[20];
      const int frequency = r[26] << 8 | r[27];
      const int input = r[28] << 8 | r[29];
      const int t1 = r[32] << 8 | r[33];
      const int t2 = r[34] << 8 | r[35];
      // Apparent power cannot be less than active power.
      EXPECT_GE(voltAmperes, watts);
      EXPECT_LE(r[23], 100);
      // Frequencies are in tenths of a hertz, so the band is 49.5 to 50.5 Hz.
      EXPECT_GE(frequency, 495);
      EXPECT_LE(frequency, 505);
      EXPECT_GE(input, 538);  // the DC bus at its float charge of 54.0 V, measured within 0.2 V
      EXPECT_LE(input, 542);
      EXPECT_GE(t1, 290);
      EXPECT_LE(t1, 350);
      EXPECT_GE(t2, t1);
      totalW += watts;
      powers.insert(watts);
    }
    // The bypass passes on what the modules deliver (tenths of kW).
    const auto bypass = Ask(system, Poll(0xFA, 0x63));
    ASSERT_EQ(bypass.size(), 1u);
    // Watts divided by 100 are tenths of a kilowatt: 6234 W gives 62. The tolerance of 1 leaves
    // room for rounding.
    EXPECT_NEAR(bypass[0][30] << 8 | bypass[0][31], totalW / 100, 1);
  }
  // The set keeps only distinct values of up to 180 samples, 60 minutes of three modules.
  EXPECT_GT(powers.size(), 10u) << "the power moves";
}

// The load is shared by the modules that carry it: with some out of the system or in the
// loader, the rest start within their rating and stay there for the first minute.
TEST(SimStartTest, NoModuleStartsOverloaded) {
  struct Case {
    std::set<int> absent;
    int loader;
  };
  // Module 3 absent with 2 in the loader; module 4 left alone; and module 4 in the loader with
  // none absent. A loader of 0 means none, as modules count from 1.
  for (const Case& c : std::vector<Case>{{{3}, 2}, {{1, 2, 3}, 0}, {{}, 4}}) {
    SimManualClock clock;
    SimOptions options;
    options.modules = 4;
    options.absent = c.absent;
    options.loaderModule = c.loader;
    options.eventIntervalMs = 0;
    SimSystem system(options, clock);
    for (int second = 0; second <= 60; second += 10) {
      // The first round does not move the clock, so the state right at the start is checked before
      // the six steps of 10 s.
      clock.Advance(second == 0 ? 0 : 10000);
      system.Advance();
      for (uint8_t module = 1; module <= 4; ++module) {
        // Absent modules and the one in the loader do not answer at their own address.
        if (c.absent.count(module) != 0 || module == c.loader) continue;
        const auto replies = Ask(system, Poll(module, 0x63));
        ASSERT_EQ(replies.size(), 1u);
        const SimFrame& r = replies[0];
        EXPECT_EQ(r[5] & 0x01, 0x01) << "module " << int{module} << " carries the load";
        EXPECT_LE(r[23], 100) << "module " << int{module} << " at " << second << " s";
        // Bytes 7 to 14 are the fault set, which must stay empty; the end of the range is
        // exclusive.
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 7, r.begin() + 15), std::vector<uint8_t>(8, 0));
        // The last event must still be 0x96 in every round: a new event or fault would replace it,
        // as fault 42 does in the inverter status test.
        EXPECT_EQ(r[6], 0x96) << "module " << int{module};
      }
    }
  }
}

}  // namespace
}  // namespace kestrava::sim
