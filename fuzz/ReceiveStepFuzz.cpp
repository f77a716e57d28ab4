// The receive step on arbitrary byte streams, fed as the engine's worker feeds it (what
// Due() asks for), all at once, and in reads of a size the input chooses. Every frame
// it delivers must have a good CRC, be addressed to the PC, lie inside the reply buffer
// right behind the one before, and come from the stream; and it must deliver the same
// frames however the bytes arrive, namely those a plain scan of the whole stream finds:
// at each sync byte a frame that fits, checks and is to the PC is taken, one that checks
// but is to another address is skipped whole, and anything else was a false sync byte,
// after which the scan goes on from the next byte.
//
// Streams in which two good frames overlap are left out of the comparisons (see
// FrameOverlap.h).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FrameOverlap.h"
#include "FuzzCheck.h"
#include "link/Frame.h"
#include "link/FrameReceiver.h"

namespace kestrava {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;

Frames PlainScan(const uint8_t* data, size_t size) {
  Frames frames;
  size_t offset = 0;  // where the next frame would lie in the reply buffer
  for (size_t i = 0; i < size;) {
    const size_t length = i + 1 < size ? data[i + 1] : 0;
    if (data[i] != kFrameSync || length < kMinFrameLength || !FitsReplyBuffer(offset, length) || i + length > size ||
        Crc16(data + i, data + i + length) != 0) {
      ++i;
      continue;
    }
    if (data[i + 2] == kPcAddress) {
      frames.emplace_back(data + i, data + i + length);
      offset += length;
    }
    i += length;
  }
  return frames;
}

// Takes every frame the receiver has, checking where and what it is.
void Collect(FrameReceiver& receiver, Frames& frames, size_t& end) {
  while (const auto frame = receiver.NextFrame()) {
    FUZZ_REQUIRE(frame->offset == end);
    FUZZ_REQUIRE(FitsReplyBuffer(frame->offset, frame->length));
    const uint8_t* at = receiver.Buffer() + frame->offset;
    FUZZ_REQUIRE(frame->length >= kMinFrameLength && at[0] == kFrameSync && at[1] == frame->length);
    FUZZ_REQUIRE(Crc16(at, at + frame->length) == 0);
    FUZZ_REQUIRE(at[2] == kPcAddress);
    frames.emplace_back(at, at + frame->length);
    end = frame->offset + frame->length;
  }
}

// slice 0: as the worker does, Due() bytes at a time; otherwise reads of `slice` bytes.
Frames Receive(const uint8_t* data, size_t size, size_t slice) {
  FrameReceiver receiver;
  receiver.Start();
  Frames frames;
  size_t end = 0;
  size_t at = 0;
  for (;;) {
    Collect(receiver, frames, end);
    if (at == size) break;
    const size_t want = slice == 0 ? receiver.Due() : std::min(slice, receiver.SpaceLeft());
    FUZZ_REQUIRE(want > 0);  // the receiver always takes more of the line
    at += receiver.Put(data + at, std::min(want, size - at));
    FUZZ_REQUIRE(receiver.SawAnyByte());
  }
  return frames;
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrava;
  if (size < 1) return 0;
  const size_t slice = 1 + data[0] % 64;
  ++data;
  --size;
  const Frames expected = PlainScan(data, size);
  const bool comparable = !fuzz::IntactFramesOverlap(
      data, size, [](const uint8_t* frame, size_t length) { return Crc16(frame, frame + length) == 0; });
  for (size_t way : {size_t{0}, size_t{1}, slice, kReplyBufferSize}) {
    const Frames frames = Receive(data, size, way);
    for (const std::vector<uint8_t>& frame : frames)
      FUZZ_REQUIRE(std::search(data, data + size, frame.begin(), frame.end()) != data + size);
    if (comparable) FUZZ_REQUIRE(frames == expected);
  }
  return 0;
}
