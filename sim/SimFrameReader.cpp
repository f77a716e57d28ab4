#include "sim/SimFrameReader.h"

#include <algorithm>

#include "link/Frame.h"

namespace kestrava::sim {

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
        if (buffer_.size() < length) return;
        if (FrameIntact(buffer_.data(), length) && buffer_[3] == kPcAddress) {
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
