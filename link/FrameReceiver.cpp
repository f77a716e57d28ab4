/*
 * Sorts bytes from the line into checked reply frames within one buffer: delivered frames lie
 * below position_, undecided bytes from there up to filled_. After Start, a caller repeats three
 * steps: fetch Due() bytes into Space(), report them with Took(), and call NextFrame until it
 * returns nothing. Due and UnitLength rely on that last step, which leaves either fewer than two
 * bytes in hand or a sync byte with a usable length.
 */
#include "link/FrameReceiver.h"

#include <algorithm>
#include <cstring>

namespace kestrava {

void FrameReceiver::Start() {
  filled_ = 0;
  position_ = 0;
  dropped_ = 0;
  lookedAtUpTo_ = 0;
  // Counted on, not reset, so a new transaction's first unit differs from the last one timed.
  ++hunts_;
  sawByte_ = false;
}

void FrameReceiver::Took(size_t count) {
  count = std::min(count, SpaceLeft());
  filled_ += count;
  if (count > 0) sawByte_ = true;
}

size_t FrameReceiver::Put(const uint8_t* bytes, size_t count) {
  count = std::min(count, SpaceLeft());
  if (count > 0) std::memcpy(Space(), bytes, count);
  Took(count);
  return count;
}

void FrameReceiver::Drop(size_t count) {
  // `count` must not exceed InHand(), or the size wraps; the ranges can overlap, hence memmove.
  std::memmove(buffer_.data() + position_, buffer_.data() + position_ + count, InHand() - count);
  filled_ -= count;
  dropped_ += count;
  ++hunts_;
}

size_t FrameReceiver::GoodFrameInside() {
  for (size_t at = position_ + 1; at + 1 < filled_; ++at) {
    if (buffer_[at] != kFrameSync) continue;
    const size_t length = buffer_[at + 1];
    const size_t end = at + length;
    // It would be received at the receiving position, so it must fit there.
    if (length < kMinFrameLength || end > filled_ || !FitsReplyBuffer(position_, length)) continue;
    // A frame ending at or before this mark was complete in an earlier pass and failed there, so
    // its CRC is not computed again.
    if (end + dropped_ <= lookedAtUpTo_) continue;
    if (Crc16(buffer_.data() + at, buffer_.data() + end) == 0 && buffer_[at + 2] == kPcAddress) return at - position_;
  }
  lookedAtUpTo_ = filled_ + dropped_;
  return 0;
}

size_t FrameReceiver::BytesToNextCompleteFrame() const {
  const size_t length = buffer_[position_ + 1];
  if (length <= InHand()) return 0;  // complete: NextFrame has yet to look at it
  size_t fewest = length - InHand();
  for (size_t at = position_ + 1; at < filled_; ++at) {
    if (buffer_[at] != kFrameSync) continue;
    // A sync byte whose length has not come yet begins a frame of at least 7 bytes.
    const size_t inner = at + 1 < filled_ ? buffer_[at + 1] : kMinFrameLength;
    // Passing over complete inner frames also keeps the subtraction below from wrapping. With
    // position_ 0, 10 bytes in hand and length 50, a sync byte at 6 with length 9 cuts the fetch
    // from 40 to 5.
    if (inner < kMinFrameLength || !FitsReplyBuffer(position_, inner) || at + inner <= filled_) continue;
    fewest = std::min(fewest, at + inner - filled_);
  }
  return fewest;
}

std::optional<FrameReceiver::Frame> FrameReceiver::NextFrame() {
  for (;;) {
    const size_t inHand = InHand();
    if (inHand == 0) return std::nullopt;
    const uint8_t* at = buffer_.data() + position_;
    if (at[0] != kFrameSync) {
      const void* sync = std::memchr(at + 1, kFrameSync, inHand - 1);
      Drop(sync == nullptr ? inHand : static_cast<size_t>(static_cast<const uint8_t*>(sync) - at));
      continue;
    }
    if (inHand < 2) return std::nullopt;
    const size_t length = at[1];
    if (length < kMinFrameLength || !FitsReplyBuffer(position_, length)) {
      Drop(1);
      continue;
    }
    if (inHand < length) {
      const size_t inside = GoodFrameInside();
      if (inside == 0) return std::nullopt;
      Drop(inside);
      continue;
    }
    if (Crc16(at, at + length) != 0) {
      Drop(1);
      continue;
    }
    if (at[2] != kPcAddress) {
      Drop(length);
      continue;
    }
    const Frame frame{position_, length};
    position_ += length;
    // Both restart together: a mark left from the old count could hide later good frames.
    dropped_ = 0;
    lookedAtUpTo_ = 0;
    ++hunts_;
    return frame;
  }
}

FrameReceiver::Stage FrameReceiver::CurrentStage() const {
  switch (InHand()) {
    case 0: return kSync;
    case 1: return kLength;
    default: return kBody;
  }
}

size_t FrameReceiver::Due() const {
  size_t due = 0;
  switch (CurrentStage()) {
    case kSync: due = 2; break;
    case kLength: due = 1; break;
    case kBody: due = BytesToNextCompleteFrame(); break;
  }
  return std::min(due, SpaceLeft());
}

size_t FrameReceiver::UnitLength() const {
  return CurrentStage() == kBody ? static_cast<size_t>(buffer_[position_ + 1]) - 2 : 1;
}

// Stages run from 0 to 2, so values never collide: hunt 4 in its body gives 14, hunt 5 starts at
// 15.
uint64_t FrameReceiver::Unit() const { return hunts_ * 3 + CurrentStage(); }

}  // namespace kestrava
