#include "sim/SimFrameReader.h"

#include <algorithm>

#include "link/Frame.h"

namespace kestrava::sim {

namespace {

// A request is intact when its CRC checks as received, or, for a destination shifted to a
// phase, when it checks over the destination before the shift: the PC computes the CRC
// when it queues a fresh frame and shifts the destination only when it writes it.
bool RequestIntact(const uint8_t* frame, size_t length) {
  if (FrameIntact(frame, length)) return true;
  if (length < kMinFrameLength || frame[0] != kFrameSync || frame[1] != length) return false;
  const uint8_t destination = frame[2];
  for (uint8_t phase = 1; phase <= 3; ++phase) {
    const auto unshifted = static_cast<uint8_t>(destination - 48 * phase);
    if (ShiftDestination(unshifted, phase) != destination) continue;
    uint16_t crc = Crc16(frame, frame + 2);
    crc = Crc16(&unshifted, &unshifted + 1, crc);
    if (Crc16(frame + 3, frame + length, crc) == 0) return true;
  }
  return false;
}

}  // namespace

void SimFrameReader::Feed(const uint8_t* bytes, size_t count, const FrameSink& sink) {
  // Bytes are taken in slices of at most one frame, so the buffer stays bounded.
  while (count > 0) {
    const size_t n = std::min(count, kMaxFrameLength);
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    count -= n;
    Scan(sink);
  }
}

void SimFrameReader::Expire(const FrameSink& sink) {
  if (buffer_.empty()) return;
  DropFirst();
  Scan(sink);
}

void SimFrameReader::DropFirst() {
  buffer_.erase(buffer_.begin());
  ++skippedBytes_;
}

size_t SimFrameReader::CompleteFrameAfterStart() const {
  for (size_t at = 1; at + kMinFrameLength <= buffer_.size(); ++at) {
    if (buffer_[at] != kFrameSync) continue;
    const size_t length = buffer_[at + 1];
    if (length >= kMinFrameLength && at + length <= buffer_.size() && RequestIntact(buffer_.data() + at, length) &&
        buffer_[at + 3] == kPcAddress)
      return at;
  }
  return 0;
}

void SimFrameReader::Scan(const FrameSink& sink) {
  Step step = Step::Sync;
  while (!buffer_.empty()) {
    switch (step) {
      case Step::Sync: {
        const auto sync = std::find(buffer_.begin(), buffer_.end(), kFrameSync);
        skippedBytes_ += static_cast<uint64_t>(sync - buffer_.begin());
        buffer_.erase(buffer_.begin(), sync);
        if (buffer_.empty()) return;
        step = Step::Length;
        break;
      }
      case Step::Length:
        if (buffer_.size() < 2) return;
        if (buffer_[1] < kMinFrameLength) {
          DropFirst();
          step = Step::Sync;
        } else {
          step = Step::Body;
        }
        break;
      case Step::Body: {
        const size_t length = buffer_[1];
        if (buffer_.size() < length) {
          // Still short; but when a complete request already stands behind a later sync
          // byte, the first one was noise: resume the hunt there at once.
          const size_t later = CompleteFrameAfterStart();
          if (later == 0) return;
          skippedBytes_ += later;
          ++rejectedFrames_;
          buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(later));
          step = Step::Sync;
          break;
        }
        if (RequestIntact(buffer_.data(), length) && buffer_[3] == kPcAddress) {
          sink(buffer_.data(), length);
          buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
        } else {
          ++rejectedFrames_;
          DropFirst();
        }
        step = Step::Sync;
        break;
      }
    }
  }
}

}  // namespace kestrava::sim
