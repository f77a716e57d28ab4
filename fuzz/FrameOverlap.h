#pragma once
// Whether a byte stream holds two frames that both check and share bytes. Where they
// do, one of them is payload that happens to look like a frame (its CRC matched by
// chance), and a receiver that delivers a frame found complete inside one still
// incomplete finds different frames depending on how the bytes arrive: the fuzz
// targets compare arrival orders only where no two good frames overlap.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "link/Frame.h"

namespace kestrava::fuzz {

// `intact(frame, length)` says whether the `length` bytes at a sync byte form a frame
// that checks.
template <typename Intact>
bool IntactFramesOverlap(const uint8_t* data, size_t size, Intact intact) {
  std::vector<std::pair<size_t, size_t>> good;  // [begin, end), by begin
  for (size_t i = 0; i + kMinFrameLength <= size; ++i) {
    const size_t length = data[i + 1];
    if (data[i] == kFrameSync && length >= kMinFrameLength && i + length <= size && intact(data + i, length))
      good.emplace_back(i, i + length);
  }
  for (size_t a = 0; a + 1 < good.size(); ++a)
    if (good[a + 1].first < good[a].second) return true;
  return false;
}

}  // namespace kestrava::fuzz
