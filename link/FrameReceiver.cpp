#include "link/FrameReceiver.h"

#include <algorithm>
#include <cstring>

namespace kestrava {

void FrameReceiver::Start() {
  filled_ = 0;
  position_ = 0;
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
  std::memmove(buffer_.data() + position_, buffer_.data() + position_ + count, InHand() - count);
  filled_ -= count;
  ++hunts_;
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
      Drop(2);  // the sync byte and its length byte
      continue;
    }
    if (inHand < length) return std::nullopt;
    if (Crc16(at, at + length) != 0 || at[2] != kPcAddress) {
      Drop(length);
      continue;
    }
    const Frame frame{position_, length};
    position_ += length;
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
    case kBody: due = buffer_[position_ + 1] > InHand() ? buffer_[position_ + 1] - InHand() : 0; break;
  }
  return std::min(due, SpaceLeft());
}

size_t FrameReceiver::UnitLength() const {
  return CurrentStage() == kBody ? static_cast<size_t>(buffer_[position_ + 1]) - 2 : 1;
}

uint64_t FrameReceiver::Unit() const { return hunts_ * 3 + CurrentStage(); }

}  // namespace kestrava
