#include "sim/SimEventLog.h"

#include <algorithm>

#include "link/Frame.h"
#include "sim/SimClock.h"

namespace kestrava::sim {

namespace {

constexpr uint8_t kReadHeader = 0x66;
constexpr uint8_t kHeaderReply = 0x67;
constexpr uint8_t kReadData = 0x68;
constexpr uint8_t kDataReply = 0x69;
constexpr uint8_t kDataReplyMemoryError = 0x6A;
constexpr uint16_t kNoStop = 0xFFFF;
constexpr size_t kMaxEntryLength = 37;
constexpr size_t kMaxEventData = 31;
constexpr uint8_t kUndated = 6;

// One event the history or the growth may write. `end` (when not empty) is logged a
// while later: the end of the fault or state the event begins.
struct Happening {
  std::vector<uint8_t> data;
  std::vector<uint8_t> end;
  bool undated = false;
};

// What a unit of each kind reports on its own.
const std::vector<Happening>& OwnHappenings(SimLogUnitKind kind) {
  static const std::vector<Happening> inverter = {
      {{0x9E}, {}, false},                 // input voltage dip
      {{0x0F}, {0x4F}, false},             // overheating, and its end
      {{0x19}, {0x59}, false},             // overload, and its end
      {{0x90, 53, 251}, {}, false},        // internal overvoltage: input and output volts
      {{0x98}, {}, false},                 // inverter synchronising
      {{0x88}, {0x92}, false},             // manual off, manual on
      {{0x93}, {}, true},                  // input connected at power-up, before the clock runs
      {{0x97, 7}, {}, false},              // address conflict on the control bus
      {{0xB6, 3}, {}, false},              // parameter memory initialised, previous status
  };
  static const std::vector<Happening> bypass = {
      {{0xB8}, {0xB9}, false},             // mains waveform distorted, and back
      {{0x29}, {0x69}, false},             // bypass switch overloaded, and its end
      {{0x0F}, {0x4F}, false},             // overheating, and its end
      {{0x93}, {}, true},                  // power-up
      {{0xBE}, {}, false},                 // synchronisation lost
  };
  static const std::vector<Happening> threePhase = {
      {{0xC0}, {}, false},                 // synchronisation signals start
      {{0xBE}, {}, false},                 // synchronisation lost
      {{0x12}, {0x52}, false},             // no connection with the modules, and back
      {{0x9B}, {}, false},                 // collision on the bus
      {{0x93}, {}, true},                  // power-up
  };
  switch (kind) {
    case SimLogUnitKind::Bypass: return bypass;
    case SimLogUnitKind::ThreePhase: return threePhase;
    case SimLogUnitKind::Inverter: break;
  }
  return inverter;
}

// What a running unit of each kind reports on its own as time goes by, with how often
// (relative weights): mostly plain operational events; a fault or state begun here is
// ended by the next event the growth adds.
struct Spontaneous {
  std::vector<uint8_t> data;
  std::vector<uint8_t> end;
  int weight;
};

const std::vector<Spontaneous>& GrowthHappenings(SimLogUnitKind kind) {
  static const std::vector<Spontaneous> inverter = {
      {{0x98}, {}, 4},                     // inverter synchronising
      {{0x9E}, {}, 3},                     // input voltage dip
      {{0x8A}, {}, 2},                     // settings saved
      {{0x0F}, {0x4F}, 1},                 // overheating (the module trips), and its end
      {{0x20}, {0x60}, 1},                 // fan start failure, and its end
      {{0x88}, {0x92}, 1},                 // manual off, manual on
  };
  static const std::vector<Spontaneous> bypass = {
      {{0xAE}, {}, 4},                     // inverters in order
      {{0xAF}, {}, 3},                     // mains in order
      {{0xB8}, {0xB9}, 1},                 // mains waveform distorted, and back
      {{0x0F}, {0x4F}, 1},                 // overheating, and its end
  };
  static const std::vector<Spontaneous> threePhase = {
      {{0xC0}, {}, 4},                     // synchronisation signals start
      {{0x9B}, {}, 1},                     // collision on the bus
      {{0xBE}, {0xC0}, 1},                 // synchronisation lost, and the signals again
  };
  switch (kind) {
    case SimLogUnitKind::Bypass: return bypass;
    case SimLogUnitKind::ThreePhase: return threePhase;
    case SimLogUnitKind::Inverter: break;
  }
  return inverter;
}

// What every unit of a kind reports at the same moment.
std::vector<Happening> SharedHappenings(SimLogUnitKind kind, int moduleCount) {
  const uint8_t modules = static_cast<uint8_t>(std::clamp(moduleCount, 1, 20));
  switch (kind) {
    case SimLogUnitKind::Inverter:
      return {{{0x96, modules, 1}, {}, false},   // inverter system ready, with synchronisation
              {{0xA2}, {0xA5}, false},           // one inverter's output off, and on again
              {{0xA4}, {0xA7}, false},           // remote off, remote on
              {{0x1A}, {0x5A}, false},           // low input voltage, and its end
              {{0x9E}, {}, false}};              // input voltage dip
    case SimLogUnitKind::Bypass:
      return {{{0xAD}, {0xAC}, false},           // to the mains, back to the inverters
              {{0x21}, {0x61}, false},           // mains not in order, and its end
              {{0xBB}, {0xAF}, false},           // mains voltage low, mains in order
              {{0xBC}, {0xAF}, false}};          // mains frequency high, mains in order
    case SimLogUnitKind::ThreePhase: break;
  }
  return {{{0xC0}, {}, false}};
}

// The changes made when the site was commissioned: index and factory value before.
std::vector<std::vector<uint8_t>> CommissioningChanges(SimLogUnitKind kind) {
  switch (kind) {
    case SimLogUnitKind::Inverter:
      return {{0xA9, 1, 0x00, 0x05}, {0xA9, 11, 0x00, 0x03}, {0xA9, 14, 0x01, 0x57}, {0xA9, 19, 0x01, 0x34}};
    case SimLogUnitKind::Bypass:
      return {{0xAB, 6, 0x07, 0xD0}, {0xAB, 12, 0x01, 0x61}};
    case SimLogUnitKind::ThreePhase: break;
  }
  return {};
}

int64_t MsToTick(int64_t ms) {
  const int64_t us = ms * 1000;
  return us >= 0 ? us / SimEventLog::kTickMicroseconds : -((-us + SimEventLog::kTickMicroseconds - 1) / SimEventLog::kTickMicroseconds);
}

}  // namespace

SimEventLog::SimEventLog(const SimClock& clock, const SimEventLogOptions& options)
    : clock_(clock), options_(options), random_(options.seed) {
  options_.capacityEntries = std::clamp(options_.capacityEntries, 8, 1700);
  options_.bytesPerReply = std::clamp<size_t>(options_.bytesPerReply, 1, 244);
  ring_.assign(static_cast<size_t>(options_.capacityEntries) * kMaxEntryLength, 0);
  lastTick_ = NowTick();
  BuildHistory(std::max(options_.historyEntries, 0));
}

int64_t SimEventLog::NowTick() const { return MsToTick(clock_.NowMs()); }

bool SimEventLog::Handle(const SimRequest& request, std::vector<SimFrame>& replies) {
  if (request.command == kReadHeader) {
    AnswerHeader(replies);
    return true;
  }
  if (request.command == kReadData) {
    AnswerData(request, replies);
    return true;
  }
  return false;
}

//   reply 0x67 | head hi lo | age of the newest entry, 5 bytes big-endian, in ticks |
void SimEventLog::AnswerHeader(std::vector<SimFrame>& replies) const {
  const uint64_t age = entries_.empty() ? 0 : static_cast<uint64_t>(std::max<int64_t>(NowTick() - lastTick_, 0));
  std::vector<uint8_t> payload = {static_cast<uint8_t>(head_ >> 8), static_cast<uint8_t>(head_)};
  for (int shift = 32; shift >= 0; shift -= 8) payload.push_back(static_cast<uint8_t>(age >> shift));
  replies.push_back(MakeFrame(kPcAddress, options_.unitAddress, kHeaderReply, payload));
}

// Request: 8 bytes (ignored), read pointer hi lo, stop pointer hi lo (0xFFFF: none).
//   reply 0x69/0x6A | next read pointer hi lo | remaining hi lo | entry bytes ... |
// Offsets below count upwards from the head; the kept entries span offsets 0 .. used_.
void SimEventLog::AnswerData(const SimRequest& request, std::vector<SimFrame>& replies) const {
  if (request.payloadLength() < 12) return;
  const uint8_t* payload = request.payload();
  const uint16_t read = static_cast<uint16_t>(payload[8] << 8 | payload[9]);
  const uint16_t stop = static_cast<uint16_t>(payload[10] << 8 | payload[11]);
  const size_t size = ring_.size();
  auto offsetOf = [&](uint16_t pointer) { return (pointer + size - head_) % size; };

  size_t from = 0;
  size_t end = 0;
  if (read < size && offsetOf(read) <= used_) {
    from = offsetOf(read);
    end = used_;
    if (stop != kNoStop && stop < size && offsetOf(stop) <= used_) end = std::max(offsetOf(stop), from);
  }
  const size_t count = std::min(options_.bytesPerReply, end - from);
  const uint16_t next = static_cast<uint16_t>(read < size ? (read + count) % size : read);
  const size_t remaining = end - from - count;
  std::vector<uint8_t> out = {static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next),
                              static_cast<uint8_t>(remaining >> 8), static_cast<uint8_t>(remaining)};
  for (size_t i = 0; i < count; ++i) out.push_back(ring_[(read + i) % size]);
  replies.push_back(MakeFrame(kPcAddress, options_.unitAddress, memoryError_ ? kDataReplyMemoryError : kDataReply, out));
}

void SimEventLog::Append(uint8_t code, const std::vector<uint8_t>& details) {
  std::vector<uint8_t> data = {code};
  data.insert(data.end(), details.begin(), details.end());
  AppendAt(NowTick(), true, data);
}

void SimEventLog::AppendUndated(uint8_t code, const std::vector<uint8_t>& details) {
  std::vector<uint8_t> data = {code};
  data.insert(data.end(), details.begin(), details.end());
  AppendAt(NowTick(), false, data);
}

void SimEventLog::Clear() {
  entries_.clear();
  used_ = 0;
  Write({kClearedMarker}, NowTick());
}

// Entry: header k << 5 | n, k interval bytes (dated) or none (k = 6), n data bytes.
void SimEventLog::AppendAt(int64_t tick, bool dated, const std::vector<uint8_t>& data) {
  const size_t n = std::min(data.size(), kMaxEventData);
  std::vector<uint8_t> bytes = {0};
  uint8_t k = kUndated;
  if (dated) {
    const uint64_t interval = entries_.empty() ? 0 : static_cast<uint64_t>(std::max<int64_t>(tick - lastTick_, 0));
    k = 0;
    while (k < 5 && (interval >> (8 * k)) != 0) ++k;
    for (int i = k - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(interval >> (8 * i)));
  }
  bytes[0] = static_cast<uint8_t>(k << 5 | n);
  bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  Write(bytes, std::max(tick, lastTick_));
}

// Writes one entry just below the head, letting the oldest entries go as needed.
void SimEventLog::Write(const std::vector<uint8_t>& bytes, int64_t tick) {
  const size_t size = ring_.size();
  while (!entries_.empty() &&
         (entries_.size() >= static_cast<size_t>(options_.capacityEntries) || used_ + bytes.size() > size)) {
    used_ -= entries_.back().length;
    entries_.pop_back();
  }
  const uint16_t start = static_cast<uint16_t>((head_ + size - bytes.size()) % size);
  for (size_t i = 0; i < bytes.size(); ++i) ring_[(start + i) % size] = bytes[i];
  head_ = start;
  used_ += bytes.size();
  entries_.push_front({start, static_cast<uint16_t>(bytes.size())});
  lastTick_ = tick;
}

// The past of the log: the log-cleared marker of the commissioning, the parameters set
// then, and afterwards the unit's own events and those it shares with the units of its
// kind, spread over the days before the clock's present. Events that begin a fault are
// followed by its end.
void SimEventLog::BuildHistory(int count) {
  if (count <= 0) return;
  struct Planned {
    int64_t ms;
    bool dated;
    std::vector<uint8_t> data;
  };
  const int64_t now = clock_.NowMs();
  const int64_t span = static_cast<int64_t>(count) * 90 * 60 * 1000;  // about one entry per 1.5 h
  const int64_t begin = now - span;
  std::vector<Planned> plan;
  plan.push_back({begin, true, {}});  // the marker, written below
  int64_t at = begin;
  for (const std::vector<uint8_t>& change : CommissioningChanges(options_.kind)) {
    if (static_cast<int>(plan.size()) >= count) break;
    at += 1000 * random_.Range(20, 200);
    plan.push_back({at, true, change});
  }
  // Ordinary events begin a day after the commissioning whatever the unit's own stream
  // did, so that the shared stream gives every unit the same moments.
  const int64_t eventsFrom = begin + std::min<int64_t>(24 * 60 * 60 * 1000, span / 4);
  SimRandom shared(options_.systemSeed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(options_.kind));
  const std::vector<Happening> sharedList = SharedHappenings(options_.kind, options_.moduleCount);
  std::vector<Happening> ownList;
  for (const Happening& happening : OwnHappenings(options_.kind)) {
    if (!happening.undated) ownList.push_back(happening);
  }
  std::vector<Planned> events;
  // The newest entry is the event the unit reports as its last at the start.
  const bool closed = !options_.closingEvent.empty() && count - static_cast<int>(plan.size()) >= 1;
  int wanted = count - static_cast<int>(plan.size()) - (closed ? 1 : 0);
  // One power-up without a clock, early in the history.
  if (wanted > 2) {
    events.push_back({random_.Range(eventsFrom, eventsFrom + (now - eventsFrom) / 4), false, {0x93}});
    --wanted;
  }
  // Plans `number` events of `list` and returns how many it could not place: a fault or
  // state the history begins also ends in it (the unit runs normally now), so the last
  // slot takes only an event without an end, or is left over when the list has none.
  auto planFrom = [&](SimRandom& random, const std::vector<Happening>& list, int number) {
    const bool hasSingles =
        std::any_of(list.begin(), list.end(), [](const Happening& happening) { return happening.end.empty(); });
    while (number > 0) {
      const Happening& happening = list[static_cast<size_t>(random.Range(0, static_cast<int64_t>(list.size()) - 1))];
      const int64_t moment = random.Range(eventsFrom, now - 60 * 1000);
      if (!happening.end.empty() && number < 2) {
        if (!hasSingles) break;
        continue;
      }
      events.push_back({moment, true, happening.data});
      --number;
      if (!happening.end.empty()) {
        events.push_back({moment + 1000 * random.Range(5, 1800), true, happening.end});
        --number;
      }
    }
    return number;
  };
  // A third of the events are shared: the shared stream decides their moments and kinds
  // alike for every unit with the same system seed.
  const int left = planFrom(shared, sharedList, wanted / 3);
  planFrom(random_, ownList, wanted - wanted / 3 + left);
  std::stable_sort(events.begin(), events.end(), [](const Planned& a, const Planned& b) { return a.ms < b.ms; });
  plan.insert(plan.end(), events.begin(), events.end());
  if (closed) plan.push_back({now, true, options_.closingEvent});

  Write({kClearedMarker}, MsToTick(plan.front().ms));
  for (size_t i = 1; i < plan.size(); ++i) {
    AppendAt(MsToTick(std::min(plan[i].ms, now)), plan[i].dated, plan[i].data);
  }
}

void SimEventLog::Tick() {
  if (options_.growthIntervalMs <= 0) return;
  const int64_t now = clock_.NowMs();
  const int64_t interval = options_.growthIntervalMs;
  if (nextGrowthMs_ < 0) nextGrowthMs_ = now + random_.Range(interval / 2, interval * 3 / 2);
  // A clock that jumps far ahead brings a bounded burst, not a flood.
  for (int burst = 0; now >= nextGrowthMs_ && burst < 64; ++burst) {
    AddGrowthEvent(MsToTick(nextGrowthMs_));
    nextGrowthMs_ += std::max<int64_t>(1, random_.Range(interval / 2, interval * 3 / 2));
  }
  if (now >= nextGrowthMs_) nextGrowthMs_ = now + interval;
}

void SimEventLog::AddGrowthEvent(int64_t tick) {
  std::vector<uint8_t> data;
  if (!pendingEnd_.empty()) {
    data.swap(pendingEnd_);
  } else {
    const std::vector<Spontaneous>& list = GrowthHappenings(options_.kind);
    int total = 0;
    for (const Spontaneous& happening : list) total += happening.weight;
    int64_t pick = random_.Range(0, total - 1);
    size_t chosen = 0;
    while (pick >= list[chosen].weight) pick -= list[chosen++].weight;
    const Spontaneous& happening = list[chosen];
    if (!happening.end.empty() && options_.mayBegin && !options_.mayBegin(happening.data[0])) return;
    data = happening.data;
    pendingEnd_ = happening.end;
  }
  AppendAt(tick, true, data);
  if (options_.onGrown) options_.onGrown(data[0]);
}

}  // namespace kestrava::sim
