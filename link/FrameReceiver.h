#pragma once
// The receive path of one transaction, without a thread or a port: bytes from the line
// go in, good reply frames come out, lying one after another as in a reply buffer.
//
//   hunt     a byte other than 0xEF            -> skipped, the hunt goes on
//   sync     0xEF                              -> its length byte L is wanted
//   length   L below 7, or the frame would not -> the sync byte was false: the hunt goes
//            fit (offset + L + 2 < 600 fails)     on from the byte after it
//   body     L bytes in hand: Crc16 over them  -> a frame, and the next one is
//            is 0 and byte 2 is 0xFE              received right behind it
//            a good CRC, another destination   -> skipped whole, the hunt goes on
//            a bad CRC                         -> the sync byte was false: the hunt goes
//                                                 on from the byte after it
//   while a body is incomplete, a good frame that lies complete inside the bytes taken
//   after its sync byte shows that sync byte to be false: that frame is delivered.
//
// So a false sync byte never costs the good frame whose bytes it swallowed: the hunt
// goes through the bytes already taken instead of resuming behind them.
//
// Fetching: a body is asked for whole, so that a clean reply costs the worker one sleep
// through its line time and one wake-up for its last bytes, not one per few bytes. The
// price is paid only behind a false sync byte whose length reaches past the good frame
// it swallowed: the good frame is found when the port reports the line silent, that is
// once the false frame's own line time has passed (at most 253 bytes: 527 ms at 4800
// baud, 132 ms at 19200), always before its allowance ends, since the allowance adds
// that same line time to the transaction's time-out. A sync byte seen inside a body
// shortens the fetch to where the frame it begins may end.
// Skipped bytes take no room: the next frame is received where the skipped ones began.
// The engine's worker fetches Due() bytes into Space(), hands them over with Took() and
// collects frames with NextFrame(); tests and fuzzers may Put() any bytes instead.
// Not thread-safe: one receiver belongs to one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "link/Frame.h"

namespace kestrava {

class FrameReceiver {
 public:
  // A good frame: its sync byte stands at `offset` of Buffer(), `length` bytes long.
  struct Frame {
    size_t offset = 0;
    size_t length = 0;
  };

  // Starts a transaction's receiving: nothing in hand, no byte seen yet.
  void Start();

  // Where bytes from the line are to be written, and how many fit there.
  uint8_t* Space() { return buffer_.data() + filled_; }
  size_t SpaceLeft() const { return buffer_.size() - filled_; }
  // `count` bytes were written at Space().
  void Took(size_t count);
  // Copies as many of `count` bytes as fit; returns how many it took.
  size_t Put(const uint8_t* bytes, size_t count);

  // Looks at the bytes in hand and returns the next good frame; nothing once they are
  // used up and more must come from the line.
  std::optional<Frame> NextFrame();

  // What to fetch from the line once NextFrame has returned nothing: the bytes that
  // complete the unit being received (a sync byte and its length byte together while
  // hunting; the rest of a body, or fewer when a frame begun inside it ends sooner),
  // never more than fit.
  size_t Due() const;
  // The bytes of that unit that the line's time allowance counts: 1 for a sync or a
  // length byte, L - 2 for a body.
  size_t UnitLength() const;
  // Changes whenever a new unit begins, so a caller can time each unit once.
  uint64_t Unit() const;

  // At least one byte came since Start.
  bool SawAnyByte() const { return sawByte_; }
  const uint8_t* Buffer() const { return buffer_.data(); }

 private:
  enum Stage : uint64_t { kSync = 0, kLength = 1, kBody = 2 };
  size_t InHand() const { return filled_ - position_; }
  Stage CurrentStage() const;
  // Removes `count` bytes at the receiving position, moving the rest down.
  void Drop(size_t count);
  // Where a good frame lies complete in the bytes taken after the sync byte at the
  // receiving position, as a distance from it; 0 when there is none.
  size_t GoodFrameInside();
  // The least number of bytes still to come that completes the frame being received or
  // one that may begin inside it.
  size_t BytesToNextCompleteFrame() const;

  std::array<uint8_t, kReplyBufferSize> buffer_{};
  size_t filled_ = 0;    // bytes written into buffer_
  size_t position_ = 0;  // where the frame being received begins; good frames lie before it
  uint64_t hunts_ = 0;   // counts every start of a new hunt: after a frame or a skip
  // Bytes taken from the line and dropped since the last good frame; with it an offset
  // behind the receiving position names the same byte of the stream after any drop.
  size_t dropped_ = 0;
  // Frames inside the one being received that end before this stream index were
  // already looked at and are not good.
  size_t lookedAtUpTo_ = 0;
  bool sawByte_ = false;
};

}  // namespace kestrava
