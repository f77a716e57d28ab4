// The receive step alone: byte streams in, frames out, with no port and no thread.
#include "link/FrameReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/LinkTestSupport.h"

namespace kestrava::test {
namespace {

constexpr uint8_t kModule1 = 0x01;
constexpr uint8_t kStatusReply = 0x64;

// A frame as delivered: where it lies and its bytes.
struct Received {
  size_t offset;
  Bytes bytes;
  bool operator==(const Received& other) const { return offset == other.offset && bytes == other.bytes; }
};

void PrintTo(const Received& r, std::ostream* os) { *os << "frame of " << r.bytes.size() << " at " << r.offset; }

// Feeds `stream` in pieces of `piece` bytes and collects every frame delivered.
std::vector<Received> Receive(const Bytes& stream, size_t piece = 1) {
  FrameReceiver receiver;
  receiver.Start();
  std::vector<Received> frames;
  for (size_t at = 0; at < stream.size();) {
    const size_t taken = receiver.Put(stream.data() + at, std::min(piece, stream.size() - at));
    if (taken == 0) break;  // the buffer is full
    at += taken;
    while (const auto frame = receiver.NextFrame()) {
      const uint8_t* begin = receiver.Buffer() + frame->offset;
      frames.push_back({frame->offset, Bytes(begin, begin + frame->length)});
    }
  }
  return frames;
}

// Feeds `stream` as the engine fetches it, Due() bytes at a time, and collects the frames
// delivered until the line falls silent with the receiver still asking for more: the last
// fetch then takes what is left, as the port's read that finds the line silent hands it
// over, and the engine looks at it at once, without waiting out a unit's allowance.
std::vector<Received> ReceiveAsAsked(const Bytes& stream) {
  FrameReceiver receiver;
  receiver.Start();
  std::vector<Received> frames;
  for (size_t at = 0; at < stream.size();) {
    const size_t due = receiver.Due();
    if (due == 0) break;
    at += receiver.Put(stream.data() + at, std::min(due, stream.size() - at));
    while (const auto frame = receiver.NextFrame()) {
      const uint8_t* begin = receiver.Buffer() + frame->offset;
      frames.push_back({frame->offset, Bytes(begin, begin + frame->length)});
    }
  }
  return frames;
}

// A reply of `total` bytes from module 1 to the PC.
Bytes ReplyOf(size_t total, uint8_t fill = 0x11) {
  return Reply(kModule1, kStatusReply, total - kFrameOverhead, fill);
}

TEST(FrameReceiver, FramesBackToBackLieOneAfterTheOtherHoweverTheBytesAreSplit) {
  const Bytes first = ReplyOf(15);
  const Bytes second = ReplyOf(40, 0x22);
  const Bytes noise = {0x00, 0x55, 0xFE};
  const Bytes stream = Concat({noise, first, noise, second, noise});
  const std::vector<Received> expected = {{0, first}, {15, second}};
  for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{16}, stream.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Receive(stream, piece), expected);
  }
}

Bytes WithByte(Bytes frame, size_t at, uint8_t value) {
  frame[at] = value;
  return frame;
}

// Streams in which a false sync byte, a corrupted copy or a cut frame stands before good
// replies: the good ones are found through the bytes a false frame has swallowed.
TEST(FrameReceiver, AFalseSyncByteNeverCostsTheGoodFramesBehindIt) {
  const Bytes reply = ReplyOf(40);
  const Bytes second = ReplyOf(15, 0x22);
  for (const Bytes& frame : {reply, second})
    for (size_t i = 1; i < frame.size(); ++i) ASSERT_NE(frame[i], kFrameSync) << "no sync byte inside the replies";
  const Bytes foreign = MakeFrame(kModule1, kModule1, kStatusReply, Bytes(8, 0x11));
  const Bytes withSyncBytes = ReplyOf(40, kFrameSync);
  struct Row {
    const char* what;
    Bytes stream;
    std::vector<Received> expected;
  };
  const std::vector<Row> rows = {
      {"a stray 0xEF right before a good reply", Concat({{kFrameSync}, reply}), {{0, reply}}},
      {"two sync bytes before a good reply", Concat({{kFrameSync, kFrameSync}, reply}), {{0, reply}}},
      {"a copy with its length corrupted upwards, then a good copy", Concat({WithByte(reply, 1, 80), reply}), {{0, reply}}},
      {"a copy whose corrupted length ends inside the good copy", Concat({WithByte(reply, 1, 60), reply}), {{0, reply}}},
      {"a copy with the longest length, then a good copy", Concat({WithByte(reply, 1, 255), reply}), {{0, reply}}},
      {"a copy with its length corrupted downwards, then a good copy", Concat({WithByte(reply, 1, 20), reply}), {{0, reply}}},
      {"line noise with a sync byte and a long length, then a good reply",
       Concat({{kFrameSync, 0x50, 0x13, 0x37}, reply}),
       {{0, reply}}},
      {"a sync byte with an impossible length", Concat({{kFrameSync, 0x03}, reply}), {{0, reply}}},
      {"a reply cut short, then a good reply", Concat({Bytes(reply.begin(), reply.begin() + 25), reply}), {{0, reply}}},
      {"a stray 0xEF between two good replies", Concat({reply, {kFrameSync}, second}), {{0, reply}, {40, second}}},
      {"a frame to another address, skipped whole", Concat({foreign, reply}), {{0, reply}}},
      {"a good reply whose payload holds sync bytes", withSyncBytes, {{0, withSyncBytes}}},
      {"a corrupted CRC and nothing behind it", WithByte(reply, 39, 0x00), {}},
  };
  for (const Row& row : rows) {
    for (size_t piece : {size_t{1}, size_t{3}, row.stream.size()}) {
      SCOPED_TRACE(testing::Message() << row.what << ", in pieces of " << piece);
      EXPECT_EQ(Receive(row.stream, piece), row.expected);
    }
    SCOPED_TRACE(testing::Message() << row.what << ", fetched as the receiver asks");
    EXPECT_EQ(ReceiveAsAsked(row.stream), row.expected);
  }
}

// The line is waited on only until a frame may be complete: the rest of a body, or less
// when a sync byte inside it begins a frame that ends sooner.
TEST(FrameReceiver, WhileAFalseFrameSwallowsAGoodOneItWaitsOnlyUntilTheGoodOneIsComplete) {
  const Bytes reply = ReplyOf(40);
  FrameReceiver receiver;
  receiver.Start();
  const Bytes stray = {kFrameSync};
  receiver.Put(stray.data(), 1);
  receiver.Put(reply.data(), 2);  // its sync byte is the stray byte's length: 239
  EXPECT_FALSE(receiver.NextFrame());
  EXPECT_EQ(receiver.Due(), 38u);  // where the reply begun inside may end, not the 237 of the false frame
  EXPECT_EQ(receiver.UnitLength(), 237u);
  receiver.Put(reply.data() + 2, 38);
  const auto frame = receiver.NextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->offset, 0u);
  EXPECT_EQ(Bytes(receiver.Buffer(), receiver.Buffer() + frame->length), reply);
}

TEST(FrameReceiver, SaysWhatToFetchForEachUnitAndTheBytesItsAllowanceCounts) {
  const Bytes reply = ReplyOf(40);
  FrameReceiver receiver;
  receiver.Start();
  EXPECT_FALSE(receiver.SawAnyByte());
  struct Row {
    size_t put;  // bytes of the reply handed over before the row is checked
    size_t due;
    size_t unitLength;
  };
  // Hunting: the sync byte and its length together; then the length alone; then the rest
  // of the body, whatever part of it came.
  const Row rows[] = {{0, 2, 1}, {1, 1, 1}, {1, 38, 38}, {10, 28, 38}, {25, 3, 38}};
  size_t at = 0;
  uint64_t unit = receiver.Unit();
  for (const Row& row : rows) {
    SCOPED_TRACE(at + row.put);
    receiver.Put(reply.data() + at, row.put);
    at += row.put;
    EXPECT_FALSE(receiver.NextFrame());
    EXPECT_EQ(receiver.Due(), row.due);
    EXPECT_EQ(receiver.UnitLength(), row.unitLength);
    // A new unit begins with the length byte and with the body, not within the body.
    EXPECT_EQ(receiver.Unit() != unit, at == 1 || at == 2);
    unit = receiver.Unit();
  }
  receiver.Put(reply.data() + at, reply.size() - at);
  ASSERT_TRUE(receiver.NextFrame());
  EXPECT_NE(receiver.Unit(), unit);
  EXPECT_EQ(receiver.Due(), 2u);
  EXPECT_TRUE(receiver.SawAnyByte());
}

TEST(FrameReceiver, AFrameAtOffset560FitsWithLength37ButNot38) {
  const Bytes filler = ReplyOf(140);
  for (const auto& [length, accepted] : {std::pair{size_t{37}, true}, std::pair{size_t{38}, false}}) {
    SCOPED_TRACE(length);
    const std::vector<Received> frames = Receive(Concat({filler, filler, filler, filler, ReplyOf(length, 0x33)}), 40);
    ASSERT_EQ(frames.size(), accepted ? 5u : 4u);
    if (accepted) {
      EXPECT_EQ(frames.back().offset, 560u);
    }
  }
}

TEST(FrameReceiver, StartForgetsTheLastTransaction) {
  FrameReceiver receiver;
  receiver.Start();
  const Bytes reply = ReplyOf(15);
  receiver.Put(reply.data(), 9);
  receiver.Start();
  EXPECT_FALSE(receiver.SawAnyByte());
  receiver.Put(reply.data(), reply.size());
  const auto frame = receiver.NextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->offset, 0u);
}

}  // namespace
}  // namespace kestrava::test
