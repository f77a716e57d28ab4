// The request hunt and the shaping of replies by the fault rates.

#include <gtest/gtest.h>

#include "SimTestRequests.h"
#include "sim/SimFaultInjector.h"
#include "sim/SimFrameReader.h"

namespace kestrava::sim {
namespace {

using test::Poll;

// The reader is passed by reference and keeps its partial frame between calls, so a test can feed
// one request in two calls. The sink copies the bytes of each frame it is given into the result.
std::vector<SimFrame> Hunt(SimFrameReader& reader, const std::vector<uint8_t>& bytes, bool byteByByte = false) {
  std::vector<SimFrame> frames;
  auto sink = [&frames](const uint8_t* frame, size_t length) { frames.emplace_back(frame, frame + length); };
  if (byteByByte) {
    for (uint8_t b : bytes) reader.Feed(&b, 1, sink);
  } else {
    reader.Feed(bytes.data(), bytes.size(), sink);
  }
  return frames;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(SimFrameReaderTest, FindsRequestsAmongGarbage) {
  const SimFrame a = Poll(0x01, 0x63);
  const SimFrame b = Poll(0xFF, 0x61);
  SimFrame badCrc = a;
  // The bit is flipped after the CRC was computed, and past sync, length, addresses and command,
  // so only the CRC can give the frame away.
  badCrc[7] ^= 0x01;
  SimFrame reply = MakeFrame(kPcAddress, 0x01, 0x02, {3, 'X', 0});  // our own echo: source is not the PC
  // Sync, length, two addresses, command and two CRC bytes make 7, so a length of 6 cannot
  // describe a whole frame.
  const std::vector<uint8_t> tooShort = {0xEF, 0x06, 0x01, 0xFE, 0x01, 0x00};
  struct Row {
    const char* what;
    std::vector<uint8_t> stream;
    std::vector<SimFrame> frames;
  };
  // In the noise rows a false sync takes the next byte as its length: 0xEF 0xEF announces 239
  // bytes, more than the stream holds, and 0xEF 0x11 announces 17, which reach into the request
  // behind it. The request must come out without Expire being called.
  const Row rows[] = {
      {"two frames back to back", Join({a, b}), {a, b}},
      {"garbage before and between", Join({{0x00, 0x13, 0x99}, a, {0x55}, b}), {a, b}},
      {"bad CRC skipped", Join({badCrc, b}), {b}},
      {"reply from a unit skipped", Join({reply, a}), {a}},
      {"length below 7 skipped", Join({tooShort, a}), {a}},
      {"noise sync with a long length does not swallow a request", Join({{0xEF, 0xEF}, a}), {a}},
      {"noise sync with a length just longer than the request", Join({{0xEF, 0x11}, a, b}), {a, b}},
      {"sync inside a bad frame starts the next", Join({{0xEF, 0x0F, 0x01, 0xFE}, b}), {b}},
  };
  // New readers for each row keep pending bytes of one stream out of the next. Feeding single
  // bytes must find the same frames as one large read, since a serial line may cut the data
  // anywhere.
  for (const Row& row : rows) {
    SimFrameReader whole;
    SimFrameReader bytewise;
    EXPECT_EQ(Hunt(whole, row.stream), row.frames) << row.what;
    EXPECT_EQ(Hunt(bytewise, row.stream, true), row.frames) << row.what << " (byte by byte)";
  }
}

// A fresh request to a phase: the CRC covers the destination before the shift.
SimFrame ShiftedAfterCrc(uint8_t unit, uint8_t phase, uint8_t command) {
  SimFrame frame = Poll(unit, command);
  frame[2] = ShiftDestination(unit, phase);
  return frame;
}

TEST(SimFrameReaderTest, PhaseRequestsCountWithTheCrcBeforeOrAfterTheShift) {
  const SimFrame fresh = ShiftedAfterCrc(0x03, 2, 0x63);      // destination 0x63, CRC over 0x03
  const SimFrame again = Poll(0x63, 0x63);                      // CRC over 0x63
  const SimFrame system = ShiftedAfterCrc(0xFF, 3, 0x61);     // 0x8F, CRC over 0xFF
  SimFrame otherUnit = fresh;
  otherUnit[2] = 0x64;  // CRC over module 3 but sent to module 4 of L2: checks neither way
  SimFrame unshiftedBroken = Poll(0x03, 0x63);
  unshiftedBroken[2] = 0x04;  // not a shifted destination: only the CRC as received counts
  SimFrameReader reader;
  // The expected frames equal the bytes sent, so the reader hands out a shifted destination and
  // its CRC as received and does not rewrite them. The two broken frames stand last and would show
  // up as extra entries.
  EXPECT_EQ(Hunt(reader, Join({fresh, again, system, otherUnit, unshiftedBroken})),
            (std::vector<SimFrame>{fresh, again, system}));
}

TEST(SimFrameReaderTest, StaleBytesOfABrokenFrameAreGivenUpWhenTheLineIsQuiet) {
  const SimFrame a = Poll(0x02, 0x01);
  SimFrameReader reader;
  // The length byte 0x40 announces 64 bytes and only 4 arrive, so the reader has to hold them as a
  // possible frame.
  EXPECT_TRUE(Hunt(reader, {0xEF, 0x40, 0x01, 0x02}).empty());
  EXPECT_TRUE(reader.Pending());
  // Expire takes a sink as Feed does. Here the given-up bytes hold no request, so a call of the
  // sink is a failure.
  reader.Expire([](const uint8_t*, size_t) { ADD_FAILURE() << "no frame in stale bytes"; });
  EXPECT_FALSE(reader.Pending());
  // The next request is read from its own sync byte, not as the stale frame's body.
  EXPECT_EQ(Hunt(reader, {a.begin(), a.begin() + 5}), std::vector<SimFrame>{});
  // The first five bytes gave no frame but were kept; the rest completes it.
  EXPECT_EQ(Hunt(reader, {a.begin() + 5, a.end()}), std::vector<SimFrame>{a});
}

TEST(SimFrameReaderTest, LongStreamsKeepTheBufferBounded) {
  SimFrameReader reader;
  // 0x42 is not the sync byte, so the whole run is skipped. The count below is exactly 100000,
  // which also shows that the bytes of the accepted frame are not counted as skipped.
  std::vector<uint8_t> garbage(100000, 0x42);
  const SimFrame a = Poll(0x01, 0x01);
  garbage.insert(garbage.end(), a.begin(), a.end());
  EXPECT_EQ(Hunt(reader, garbage), std::vector<SimFrame>{a});
  EXPECT_EQ(reader.skippedBytes(), 100000u);
}

// The pointer to member picks one rate and sets it to certain, while the others keep their
// defaults. The fault then happens for any seed, and the seed decides only its details.
SimFaultRates Only(double SimFaultRates::*rate) {
  SimFaultRates rates;
  rates.*rate = 1.0;
  return rates;
}

// Drops the waiting times and keeps the byte order, so split or noisy output can be compared with
// a whole frame.
std::vector<uint8_t> Concatenated(const std::vector<SimLinePiece>& pieces) {
  std::vector<uint8_t> bytes;
  for (const auto& p : pieces) bytes.insert(bytes.end(), p.bytes.begin(), p.bytes.end());
  return bytes;
}

// 33 payload bytes and 7 frame bytes make 40. The source is module 3, which the checks for foreign
// replies compare against.
const SimFrame kReply = MakeFrame(kPcAddress, 0x03, 0x64, std::vector<uint8_t>(33, 0x21));

TEST(SimFaultInjectorTest, CleanLinePassesTheReplyAsItIs) {
  SimFaultInjector injector(SimFaultRates{}, 1);
  const auto pieces = injector.Shape(kReply);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].afterMs, 0);
  EXPECT_EQ(pieces[0].bytes, kReply);
}

TEST(SimFaultInjectorTest, EachFaultDoesWhatItSays) {
  // Different seeds move the corrupted byte, the cuts and the noise, so the checks do not hang on
  // one lucky draw.
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_TRUE(SimFaultInjector(Only(&SimFaultRates::drop), seed).Shape(kReply).empty());

    const auto corrupt = Concatenated(SimFaultInjector(Only(&SimFaultRates::corrupt), seed).Shape(kReply));
    ASSERT_EQ(corrupt.size(), kReply.size());
    EXPECT_EQ(std::vector<uint8_t>(corrupt.begin(), corrupt.begin() + 4),
              std::vector<uint8_t>(kReply.begin(), kReply.begin() + 4))
        << "sync, length and addresses stay, so the receiver reads the whole frame";
    EXPECT_FALSE(FrameIntact(corrupt.data(), corrupt.size()));

    // A foreign reply is a valid frame to the PC with another unit's source address, so a receiver
    // can tell it only by comparing the source with the unit it asked.
    const auto foreign = Concatenated(SimFaultInjector(Only(&SimFaultRates::foreign), seed).Shape(kReply));
    ASSERT_TRUE(FrameIntact(foreign.data(), foreign.size()));
    EXPECT_NE(foreign[3], kReply[3]);
    EXPECT_NE(foreign[3], kPcAddress);
    EXPECT_EQ(foreign[2], kPcAddress);

    SimFaultRates splitRates = Only(&SimFaultRates::split);
    splitRates.splitPauseMs = 25;
    // The reply comes in two to four non-empty pieces. The first goes out at once and each later
    // one waits 25 ms after the piece before it.
    const auto split = SimFaultInjector(splitRates, seed).Shape(kReply);
    ASSERT_GE(split.size(), 2u);
    ASSERT_LE(split.size(), 4u);
    EXPECT_EQ(Concatenated(split), kReply);
    EXPECT_EQ(split[0].afterMs, 0);
    for (size_t i = 1; i < split.size(); ++i) EXPECT_EQ(split[i].afterMs, 25);
    for (const auto& piece : split) EXPECT_FALSE(piece.bytes.empty());

    // Noise is a piece of its own ahead of the unchanged reply. Without noiseSync it holds no sync
    // byte, so it cannot look like the start of a frame.
    const auto noisy = SimFaultInjector(Only(&SimFaultRates::noise), seed).Shape(kReply);
    ASSERT_EQ(noisy.size(), 2u);
    EXPECT_EQ(std::count(noisy[0].bytes.begin(), noisy[0].bytes.end(), kFrameSync), 0);
    EXPECT_EQ(noisy[1].bytes, kReply);

    SimFaultRates delayRates = Only(&SimFaultRates::delay);
    delayRates.delayMs = 7000;
    const auto delayed = SimFaultInjector(delayRates, seed).Shape(kReply);
    ASSERT_EQ(delayed.size(), 1u);
    EXPECT_EQ(delayed[0].afterMs, 7000);
    EXPECT_EQ(delayed[0].bytes, kReply);
  }
}

// The counts agree with what came out: each fault is told apart by its mark on the line
// (no noise byte is a sync byte here, the corrupted byte lies past the source).
TEST(SimFaultInjectorTest, CountsAgreeWithTheFaultsOnTheLine) {
  SimFaultRates rates;
  // All six faults are drawn for the same replies, so they also meet: noise, delay and split
  // together give a noise piece, a delayed first piece and further pieces.
  rates.drop = rates.corrupt = rates.delay = rates.split = rates.foreign = rates.noise = 0.3;
  rates.delayMs = 5000;
  SimFaultInjector injector(rates, 7);
  SimFaultCounts seen;
  for (int i = 0; i < 400; ++i) {
    const auto pieces = injector.Shape(kReply);
    ++seen.replies;
    // Nothing of a dropped reply reaches the line, so no other fault is counted for it here, and
    // the injector's counts must agree.
    if (pieces.empty()) {
      ++seen.dropped;
      continue;
    }
    // Corruption leaves the sync byte alone, so a first piece that starts with anything else must
    // be noise.
    const bool noisy = pieces[0].bytes[0] != kFrameSync;
    seen.noise += noisy;
    const size_t first = noisy ? 1 : 0;
    // The delay sits on the first piece of the reply, not on the noise before it, hence the index.
    seen.delayed += pieces[first].afterMs == 5000;
    seen.split += pieces.size() - first > 1;
    std::vector<uint8_t> frame;
    for (size_t p = first; p < pieces.size(); ++p) frame.insert(frame.end(), pieces[p].bytes.begin(), pieces[p].bytes.end());
    seen.foreign += frame[3] != kReply[3];
    ASSERT_EQ(frame.size(), kReply.size());
    // A foreign frame gets a fitting CRC before any corruption, so it fails only when corrupted.
    seen.corrupted += !FrameIntact(frame.data(), frame.size());
  }
  // This copy is taken before NoteVanished, so it keeps vanished at 0 while the text below shows
  // 1.
  const SimFaultCounts counts = injector.counts();
  EXPECT_EQ(counts.replies, seen.replies);
  EXPECT_EQ(counts.dropped, seen.dropped);
  EXPECT_EQ(counts.noise, seen.noise);
  EXPECT_EQ(counts.delayed, seen.delayed);
  EXPECT_EQ(counts.split, seen.split);
  EXPECT_EQ(counts.foreign, seen.foreign);
  EXPECT_EQ(counts.corrupted, seen.corrupted);
  EXPECT_EQ(counts.vanished, 0u);
  // About 0.3 * 400 = 120 replies are dropped. The other faults show only on the remaining 280,
  // about 84 times each, so 40 leaves a wide margin.
  for (uint64_t count : {counts.dropped, counts.noise, counts.delayed, counts.split, counts.foreign, counts.corrupted})
    EXPECT_GT(count, 40u) << "each fault met about 30 % of 400 replies";
  // Shape does not count a vanished line, as the check above shows; that count comes from this
  // call.
  injector.NoteVanished();
  EXPECT_EQ(FaultCountsText(injector.counts()),
            "replies 400 dropped " + std::to_string(counts.dropped) + " corrupted " + std::to_string(counts.corrupted) +
                " delayed " + std::to_string(counts.delayed) + " split " + std::to_string(counts.split) + " foreign " +
                std::to_string(counts.foreign) + " noise " + std::to_string(counts.noise) + " vanished 1");
}

// Noise with false sync bytes: a sync byte with a length byte of 7 or more, whatever
// the noise around it, and the reply unchanged behind it.
TEST(SimFaultInjectorTest, SyncNoiseCarriesAFalseFrameStart) {
  SimFaultRates rates = Only(&SimFaultRates::noise);
  rates.noiseSync = true;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    const auto pieces = SimFaultInjector(rates, seed).Shape(kReply);
    ASSERT_EQ(pieces.size(), 2u);
    const std::vector<uint8_t>& noise = pieces[0].bytes;
    const auto sync = std::find(noise.begin(), noise.end(), kFrameSync);
    // Both checks come before sync[1] is read, so a missing sync or one at the very end of the
    // noise stops the test instead of reading past the buffer.
    ASSERT_NE(sync, noise.end());
    ASSERT_NE(sync + 1, noise.end());
    // A length below the minimum would be rejected at once. Only from 7 up does the false start
    // make a receiver wait for a frame.
    EXPECT_GE(sync[1], kMinFrameLength);
    EXPECT_EQ(pieces[1].bytes, kReply);
  }
}

TEST(SimFaultInjectorTest, RatesChangeByNameAndBadOnesAreRefused) {
  SimFaultInjector injector(SimFaultRates{}, 3);
  // An empty string means the rate was accepted, any other text is the refusal. A change holds
  // from the next Shape on, and both ends of the range, 0 and 1, are allowed.
  EXPECT_EQ(injector.SetRate("drop", 1), "");
  EXPECT_TRUE(injector.Shape(kReply).empty());
  EXPECT_EQ(injector.SetRate("drop", 0), "");
  EXPECT_EQ(injector.Shape(kReply).size(), 1u);
  EXPECT_NE(injector.SetRate("drop", 1.5), "");
  EXPECT_NE(injector.SetRate("drop", -0.1), "");
  EXPECT_NE(injector.SetRate("explode", 0.5), "");
  // Refused values leave the rate as it was, here the 0 set before them.
  EXPECT_EQ(injector.rates().drop, 0);
}

}  // namespace
}  // namespace kestrava::sim
