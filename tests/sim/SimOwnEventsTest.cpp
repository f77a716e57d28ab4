// The events the units log by themselves as time goes by: what the status replies show
// must agree with them and with the event log, run after run with the same seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "SimTestRequests.h"
#include "sim/SimManualClock.h"

namespace kestrava::sim {
namespace {

using test::Ask;
using test::Poll;
using test::Request;

constexpr int kModules = 6;
constexpr uint8_t kBypass = 0xFA;

SimOptions Demo(uint64_t seed) {
  SimOptions options;
  options.modules = kModules;
  options.eventIntervalMs = 2000;
  options.logEntries = 20;
  options.seed = seed;
  return options;
}

SimFrame Status(SimSystem& system, uint8_t address) {
  const std::vector<SimFrame> replies = Ask(system, Poll(address, 0x63));
  EXPECT_EQ(replies.size(), 1u) << int{address};
  return replies.empty() ? SimFrame(40, 0) : replies[0];
}

uint64_t FaultSet(const SimFrame& status) {
  uint64_t faults = 0;
  for (int i = 0; i < 8; ++i) faults |= uint64_t{status[7 + static_cast<size_t>(i)]} << (8 * i);
  return faults;
}

// The event codes of a unit's whole log, oldest first, read as the program reads them.
std::vector<uint8_t> LoggedCodes(SimSystem& system, uint8_t address) {
  const SimFrame header = Ask(system, Poll(address, 0x66)).at(0);
  uint16_t pointer = static_cast<uint16_t>(header[5] << 8 | header[6]);
  std::vector<uint8_t> bytes;
  for (int guard = 0; guard < 1000; ++guard) {
    const SimFrame reply = Ask(system, Request(address, 0x68, {0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(pointer >> 8),
                                                               static_cast<uint8_t>(pointer), 0xFF, 0xFF}))
                               .at(0);
    bytes.insert(bytes.end(), reply.begin() + 9, reply.end() - 2);
    pointer = static_cast<uint16_t>(reply[5] << 8 | reply[6]);
    if ((reply[7] << 8 | reply[8]) == 0) break;
  }
  std::vector<uint8_t> codes;
  for (size_t at = 0; at < bytes.size();) {
    const int k = bytes[at] >> 5;
    const int n = bytes[at] & 0x1F;
    if (k < 7 && n > 0) codes.push_back(bytes[at + 1 + static_cast<size_t>(k == 6 ? 0 : k)]);
    at += k == 7 ? 1 : 1 + static_cast<size_t>(k == 6 ? 0 : k) + static_cast<size_t>(n);
  }
  return {codes.rbegin(), codes.rend()};
}

bool BeginsFault(uint8_t code) { return code <= 0x2A; }
bool EndsFault(uint8_t code) { return code >= 0x40 && code <= 0x6A; }
int FaultOf(uint8_t code) { return code & 0x3F; }

class SimOwnEventsTest : public ::testing::TestWithParam<uint64_t> {};

// Ten minutes of a busy demo, second by second: a fault the last event begins is in the
// fault set, one it ends is not; an overheated module is hot and has tripped; the summary's
// event byte is the status reply's; the load always stays on some inverter; most events
// are plain operational ones. At the start and at the end the newest log entry is the
// last event, and at the end replaying each unit's log gives its fault set
// and, for a module, whether its output is connected.
TEST_P(SimOwnEventsTest, StatusAgreesWithTheEventsAndTheLog) {
  SimManualClock clock;
  SimSystem system(Demo(GetParam()), clock);
  int faultEvents = 0;
  int plainEvents = 0;
  // From the start, the newest entry of each log is the unit's last event.
  for (uint8_t address : {uint8_t{1}, uint8_t{6}, kBypass}) {
    const std::vector<uint8_t> codes = LoggedCodes(system, address);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), Status(system, address)[6]) << int{address};
  }
  std::vector<uint8_t> previous(256, 0);
  std::vector<uint64_t> previousFaults(256, 0);
  for (int second = 0; second < 600; ++second) {
    clock.Advance(1000);
    system.Advance();
    const SimFrame summary = Ask(system, Poll(0xFF, 0x61)).at(0);
    int connected = 0;
    for (uint8_t address : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}, uint8_t{6}, kBypass}) {
      const SimFrame status = Status(system, address);
      const uint8_t event = status[6];
      const uint64_t faults = FaultSet(status);
      const bool module = address != kBypass;
      const size_t unit = module ? address : 21;
      EXPECT_EQ(summary[26 + unit], event) << "unit " << unit << " at " << second << " s";
      if (BeginsFault(event)) {
        EXPECT_TRUE((faults >> FaultOf(event)) & 1) << "unit " << unit << " event " << int{event};
      }
      if (EndsFault(event)) {
        EXPECT_FALSE((faults >> FaultOf(event)) & 1) << "unit " << unit << " event " << int{event};
      }
      if (module && ((faults >> 15) & 1) != 0) {
        EXPECT_EQ(status[5] & 0x01, 0) << "an overheated module has tripped";
        EXPECT_GE(status[32] << 8 | status[33], 340) << "and it is hot";
      }
      if (module) connected += status[5] & 0x01;
      if ((faults & ~previousFaults[address]) != 0) ++faultEvents;
      else if (event != previous[address]) ++plainEvents;
      previousFaults[address] = faults;
      previous[address] = event;
    }
    EXPECT_GT(connected, 0) << "at " << second << " s";
  }
  EXPECT_GT(faultEvents, 0);
  EXPECT_GT(plainEvents, 2 * faultEvents);

  for (uint8_t address : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}, uint8_t{6}, kBypass}) {
    uint64_t replayed = 0;
    bool outputConnected = true;
    for (uint8_t code : LoggedCodes(system, address)) {
      if (BeginsFault(code)) replayed |= uint64_t{1} << FaultOf(code);
      if (EndsFault(code)) replayed &= ~(uint64_t{1} << FaultOf(code));
      if (code == 0xA0) outputConnected = true;
      if (code == 0xA1) outputConnected = false;
    }
    const SimFrame status = Status(system, address);
    EXPECT_EQ(FaultSet(status), replayed) << int{address};
    if (address != kBypass) {
      EXPECT_EQ((status[5] & 0x01) != 0, outputConnected) << int{address};
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimOwnEventsTest, ::testing::Values(1u, 2u, 7u));

// Events come about every second here, many of them changing outputs or faults: the
// modules carrying the load still report powers of their own rather than falling in line.
TEST(SimOwnEvents, ReadingsKeepTheirSpreadThroughTheEvents) {
  SimManualClock clock;
  SimOptions options = Demo(3);
  options.eventIntervalMs = 1000;
  SimSystem system(options, clock);
  int inLine = 0;
  for (int second = 0; second < 120; ++second) {
    clock.Advance(1000);
    system.Advance();
    std::vector<int> powers;
    for (uint8_t address = 1; address <= kModules; ++address) {
      const SimFrame status = Status(system, address);
      if ((status[5] & 0x01) != 0) powers.push_back(status[17] << 8 | status[18]);
    }
    ASSERT_GE(powers.size(), 2u);
    inLine += std::all_of(powers.begin(), powers.end(), [&](int watts) { return watts == powers[0]; }) ? 1 : 0;
  }
  EXPECT_LE(inLine, 12) << "seconds in which every connected module reported the same power";
}

// A module whose output the control took off stays off: its own events neither switch
// it off by hand again nor bring it back. So too when the control takes off an output
// that the module's own event (a trip, a manual off) had taken off already.
TEST(SimOwnEvents, OutputTakenOffByTheControlStaysOff) {
  enum class Before { Nothing, OwnTrip, OwnManualOff };
  for (const Before before : {Before::Nothing, Before::OwnTrip, Before::OwnManualOff}) {
    SimManualClock clock;
    SimOptions options = Demo(4);
    options.eventIntervalMs = 1000;
    SimSystem system(options, clock);
    uint8_t module = 1;
    if (before != Before::Nothing) {
      module = 0;
      for (int second = 0; second < 1200 && module == 0; ++second) {
        clock.Advance(1000);
        system.Advance();
        for (uint8_t address = 1; address <= kModules && module == 0; ++address) {
          const SimFrame status = Status(system, address);
          const bool tripped = FaultSet(status) != 0;
          if ((status[5] & 0x01) == 0 && tripped == (before == Before::OwnTrip)) module = address;
        }
      }
      ASSERT_NE(module, 0) << "no module took its output off by itself";
    }
    ASSERT_EQ(system.SetOutput(SimUnitRef{0, module}, false), "");
    const size_t loggedBefore = LoggedCodes(system, module).size();
    for (int second = 0; second < 600; ++second) {
      clock.Advance(1000);
      system.Advance();
      ASSERT_EQ(Status(system, module)[5] & 0x01, 0) << "module " << int{module} << " at " << second << " s";
    }
    // Nothing since logs a manual off or on, or the output coming back.
    const std::vector<uint8_t> codes = LoggedCodes(system, module);
    for (size_t i = loggedBefore; i < codes.size(); ++i) {
      EXPECT_NE(codes[i], 0x88) << i;
      EXPECT_NE(codes[i], 0x92) << i;
      EXPECT_NE(codes[i], 0xA0) << i;
    }
  }
}

TEST(SimOwnEvents, SameSeedSameRun) {
  SimManualClock firstClock;
  SimManualClock secondClock;
  SimSystem first(Demo(5), firstClock);
  SimSystem second(Demo(5), secondClock);
  for (int second_ = 0; second_ < 300; ++second_) {
    firstClock.Advance(1000);
    secondClock.Advance(1000);
    first.Advance();
    second.Advance();
    for (uint8_t address : {uint8_t{1}, uint8_t{4}, kBypass}) {
      const SimFrame a = Status(first, address);
      const SimFrame b = Status(second, address);
      ASSERT_EQ(std::vector<uint8_t>(a.begin() + 5, a.begin() + 17), std::vector<uint8_t>(b.begin() + 5, b.begin() + 17))
          << int{address} << " at " << second_ << " s";
    }
  }
}

// A fault the control sets stays until the control ends it, even when the unit's own
// event began it before: the unit's end event leaves it alone.
TEST(SimOwnEvents, FaultTakenOverByTheControlOutlastsTheOwnEnd) {
  SimManualClock clock;
  SimSystem system(Demo(1), clock);
  int taken = -1;
  uint8_t fault = 0;
  for (int second = 0; second < 1200 && taken < 0; ++second) {
    clock.Advance(1000);
    system.Advance();
    for (uint8_t address = 1; address <= kModules && taken < 0; ++address) {
      const uint8_t event = Status(system, address)[6];
      if (!BeginsFault(event)) continue;
      taken = address;
      fault = FaultOf(event);
      ASSERT_EQ(system.SetFault(SimUnitRef{0, address}, fault, true), "");
    }
  }
  ASSERT_GE(taken, 1) << "no module began a fault of its own";
  bool ended = false;
  for (int second = 0; second < 600 && !ended; ++second) {
    clock.Advance(1000);
    system.Advance();
    const SimFrame status = Status(system, static_cast<uint8_t>(taken));
    ended = status[6] == (fault | 0x40);
    EXPECT_TRUE((FaultSet(status) >> fault) & 1) << "at " << second << " s";
  }
  EXPECT_TRUE(ended) << "the module never logged the end of its fault";
  ASSERT_EQ(system.SetFault(SimUnitRef{0, static_cast<uint8_t>(taken)}, fault, false), "");
  EXPECT_FALSE((FaultSet(Status(system, static_cast<uint8_t>(taken))) >> fault) & 1);
}

}  // namespace
}  // namespace kestrava::sim
