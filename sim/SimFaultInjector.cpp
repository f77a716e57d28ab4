/*
 * Turns one finished reply into timed pieces for the line, rolling for each fault in turn. Shape
 * decides which faults a reply meets and calls Noise for the burst that goes ahead of the frame.
 * Both draw from the same seeded generator, so changing the order of the draws changes what a
 * given seed produces. Shape holds the mutex across the whole reply, so Noise must not lock it
 * again. A dropped reply ends there, while the later faults can pile up on one frame.
 */
#include "sim/SimFaultInjector.h"

#include "link/Frame.h"

namespace kestrava::sim {

namespace {

// A foreign source differs from the true one in its top bit: never the unit's own address,
// never the PC's, in any phase.
constexpr uint8_t kForeignSourceFlip = 0x80;

}  // namespace

SimFaultInjector::SimFaultInjector(const SimFaultRates& rates, uint64_t seed) : rates_(rates), random_(seed) {}

std::vector<SimLinePiece> SimFaultInjector::Shape(const SimFrame& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SimLinePiece> pieces;
  // A frame below the minimum length gives no pieces and is not counted; this also keeps frame[3]
  // and the range that starts at 4 inside the frame.
  if (reply.size() < kMinFrameLength) return pieces;
  ++counts_.replies;
  if (random_.Chance(rates_.drop)) {
    ++counts_.dropped;
    return pieces;
  }
  SimFrame frame = reply;
  // The foreign source has to come before the corruption: a CRC rewritten afterwards would fit the
  // damaged byte and hide it.
  if (random_.Chance(rates_.foreign)) {
    ++counts_.foreign;
    frame[3] ^= kForeignSourceFlip;
    WriteFrameCrc(frame.data());
  }
  if (random_.Chance(rates_.corrupt)) {
    ++counts_.corrupted;
    // Any byte from the command on: the CRC catches every single-byte change.
    const auto at = static_cast<size_t>(random_.Range(4, static_cast<int64_t>(frame.size()) - 1));
    // The mask is never 0, so the byte really changes.
    frame[at] ^= static_cast<uint8_t>(random_.Range(1, 255));
  }
  if (random_.Chance(rates_.noise)) {
    ++counts_.noise;
    pieces.push_back(SimLinePiece{0, Noise()});
  }
  const bool delayed = random_.Chance(rates_.delay);
  if (delayed) ++counts_.delayed;
  // Only the frame's first piece carries the delay; noise keeps its 0 and goes out ahead of the
  // wait.
  const int delay = delayed ? rates_.delayMs : 0;
  if (random_.Chance(rates_.split)) {
    ++counts_.split;
    const int64_t parts = random_.Range(2, 4);
    size_t start = 0;
    for (int64_t part = 0; part < parts; ++part) {
      const size_t remaining = frame.size() - start;
      // Each piece leaves at least one byte for every piece still to come, and the last takes the
      // rest. With 7 bytes in 4 parts the first takes 1 to 4, so three remain for the other three.
      const size_t size = part + 1 == parts ? remaining
                                            : static_cast<size_t>(random_.Range(1, static_cast<int64_t>(remaining) -
                                                                                         (parts - part - 1)));
      SimLinePiece piece;
      piece.afterMs = part == 0 ? delay : rates_.splitPauseMs;
      piece.bytes.assign(frame.begin() + static_cast<std::ptrdiff_t>(start),
                         frame.begin() + static_cast<std::ptrdiff_t>(start + size));
      pieces.push_back(std::move(piece));
      start += size;
    }
  } else {
    SimLinePiece piece;
    piece.afterMs = delay;
    piece.bytes = std::move(frame);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<uint8_t> SimFaultInjector::Noise() {
  std::vector<uint8_t> noise;
  const int64_t count = random_.Range(1, 12);
  for (int64_t i = 0; i < count; ++i) {
    auto byte = static_cast<uint8_t>(random_.Range(0, 255));
    if (byte == kFrameSync && !rates_.noiseSync) byte = 0x55;
    noise.push_back(byte);
  }
  if (rates_.noiseSync) {
    // A false sync byte with a length byte that would swallow what follows it.
    const auto at = static_cast<size_t>(random_.Range(0, count - 1));
    noise[at] = kFrameSync;
    // The length byte is inserted, not written over, so a sync byte in the last place gets one too
    // and the burst can reach 13 bytes.
    noise.insert(noise.begin() + static_cast<std::ptrdiff_t>(at) + 1, static_cast<uint8_t>(random_.Range(7, 255)));
  }
  return noise;
}

std::string SimFaultInjector::SetRate(const std::string& name, double rate) {
  // The negated form also refuses NaN, for which both comparisons are false.
  if (!(rate >= 0 && rate <= 1)) return "a rate is a number from 0 to 1";
  std::lock_guard<std::mutex> lock(mutex_);
  double* target = name == "drop"      ? &rates_.drop
                   : name == "corrupt" ? &rates_.corrupt
                   : name == "delay"   ? &rates_.delay
                   : name == "split"   ? &rates_.split
                   : name == "foreign" ? &rates_.foreign
                   : name == "noise"   ? &rates_.noise
                                       : nullptr;
  if (target == nullptr) return "unknown fault '" + name + "'; known: drop corrupt delay split foreign noise";
  *target = rate;
  return {};
}

SimFaultRates SimFaultInjector::rates() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rates_;
}

void SimFaultInjector::NoteVanished() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.vanished;
}

SimFaultCounts SimFaultInjector::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

std::string FaultCountsText(const SimFaultCounts& c) {
  const std::pair<const char*, uint64_t> fields[] = {
      {"replies", c.replies}, {"dropped", c.dropped}, {"corrupted", c.corrupted}, {"delayed", c.delayed},
      {"split", c.split},     {"foreign", c.foreign}, {"noise", c.noise},         {"vanished", c.vanished},
  };
  std::string text;
  for (const auto& [name, count] : fields) {
    if (!text.empty()) text += ' ';
    text += name;
    text += ' ';
    text += std::to_string(count);
  }
  return text;
}

}  // namespace kestrava::sim
