// The receive step alone: byte streams in, frames out, with no port and no thread.
#include "link/FrameReceiver.h"

#include <gtest/gtest.h>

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
  // Hunting: the sync byte and its length together; then the length alone; then the body.
  const Row rows[] = {{0, 2, 1}, {1, 1, 1}, {1, 38, 38}, {10, 28, 38}};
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
