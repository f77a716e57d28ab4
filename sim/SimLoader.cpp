/*
 * Plays a module's loader during a firmware update, as a state machine whose states are also the
 * reply codes. Handle is the entry point: a start command makes it ready, a header record opens a
 * segment and begins the erase, and data records then fill the segment in order. The segment in
 * progress is forgotten at each start, restart or entry, while the firmware record kept per module
 * survives and tells which segments are done. No timer runs, so the end of an erase is noticed
 * when the next command or state query compares the clock.
 */
#include "sim/SimLoader.h"

#include "link/Frame.h"
#include "sim/SimClock.h"

namespace kestrava::sim {

namespace {

constexpr uint8_t kUpdateAddress = 0xFB;
constexpr uint8_t kStartSegment = 0x0A;
constexpr uint8_t kQueryState = 0x0B;
constexpr uint8_t kRecord = 0x0C;
constexpr uint8_t kRestart = 0x0D;
constexpr uint8_t kRestarting = 0x19;

constexpr uint8_t kReady = 14;
constexpr uint8_t kErasing = 15;
constexpr uint8_t kProgrammed = 16;
constexpr uint8_t kBadRecord = 17;
constexpr uint8_t kWrongProduct = 18;
constexpr uint8_t kOutsideMemory = 19;
constexpr uint8_t kWrongNumbering = 20;
constexpr uint8_t kProgramFailed = 21;
constexpr uint8_t kEraseFailed = 22;
constexpr uint8_t kFirmwareComplete = 23;
constexpr uint8_t kFirmwareIncomplete = 24;
// Done segments are kept as bits of a 32-bit mask, so a segment number must stay below 32.
constexpr uint8_t kMaxSegments = 32;

// Relies on the error codes 17 to 22 being consecutive.
bool IsError(uint8_t state) { return state >= kBadRecord && state <= kEraseFailed; }

uint32_t GetBig(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

}  // namespace

SimLoader::SimLoader(const SimClock& clock, const SimLoaderOptions& options, SimLoaderHooks hooks)
    : clock_(clock), options_(options), hooks_(std::move(hooks)) {}

bool SimLoader::Handle(const SimRequest& request, std::vector<SimFrame>& replies) {
  // Without an entered module the request is left to other handlers.
  if (request.unit != kUpdateAddress || !hooks_.module || hooks_.module() == 0) return false;
  const uint8_t command = request.command;
  if (command != kStartSegment && command != kQueryState && command != kRecord && command != kRestart) return false;
  const bool erasing = Erasing();
  // Settles an erase whose time has run out, so that the steps below see its result and a data
  // record can follow.
  if (!erasing && state_ == kErasing) state_ = eraseFails_ ? kEraseFailed : kProgrammed;

  if (command == kQueryState && request.payloadLength() >= 8) {  // the status poll
    Reply(State(), replies);
    return true;
  }
  // The command is taken but gets no reply, so the sender sees silence until the erase ends.
  if (erasing) return true;  // update steps wait until the erase is over
  switch (command) {
    case kStartSegment:
      state_ = kReady;
      segment_ = Segment{};
      lastAnswer_ = 0;
      Reply(kReady, replies);
      break;
    case kQueryState:
      Reply(state_, replies);
      break;
    case kRecord: {
      if (request.payloadLength() != kLoaderRecordSize) break;
      SimLoaderRecord record;
      std::copy_n(request.payload(), kLoaderRecordSize, record.begin());
      // The stored answer is given again without a second TakeRecord, which would refuse the
      // repeat because segment_.next has already moved on.
      if (lastAnswer_ != 0 && record == lastRecord_) {  // sent again: its answer was lost
        Reply(lastAnswer_, replies);
        break;
      }
      const uint8_t answer = TakeRecord(record);
      state_ = answer;
      // Errors are not stored for repeating; TakeRecord reports them again itself, because the
      // error state sticks.
      const bool repeatable = answer == kErasing || answer == kProgrammed || answer == kFirmwareComplete ||
                              answer == kFirmwareIncomplete;
      lastAnswer_ = repeatable ? answer : 0;
      lastRecord_ = record;
      Reply(answer, replies);
      break;
    }
    case kRestart:
      Reply(kRestarting, replies);
      Finish();
      break;
  }
  return true;
}

void SimLoader::Reply(uint8_t code, std::vector<SimFrame>& replies) const {
  replies.push_back(MakeFrame(kPcAddress, kUpdateAddress, code, {}));
}

// The module starts its firmware when it is complete; otherwise it comes back into its loader.
void SimLoader::Finish() {
  segment_ = Segment{};
  lastAnswer_ = 0;
  if (Current().complete) {
    if (hooks_.restart) hooks_.restart();
  } else {
    state_ = kFirmwareIncomplete;
  }
}

void SimLoader::OnEntered(int module) {
  segment_ = Segment{};
  lastAnswer_ = 0;
  eraseUntilMs_ = 0;
  state_ = FirmwareOf(module).complete ? kFirmwareComplete : kFirmwareIncomplete;
}

SimLoader::Firmware& SimLoader::FirmwareOf(int module) {
  // The first access creates an entry for complete firmware of the configured version; later ones
  // return what the updates have left. The const queries below assume the same defaults without
  // creating an entry.
  return firmware_.try_emplace(module, Firmware{true, options_.firmwareVersion, 0, 0}).first->second;
}

SimLoader::Firmware& SimLoader::Current() { return FirmwareOf(hooks_.module ? hooks_.module() : 0); }

bool SimLoader::Erasing() const { return state_ == kErasing && clock_.NowMs() < eraseUntilMs_; }

uint8_t SimLoader::State() const {
  // Gives the settled result without storing it, since this method is const; Handle does the
  // storing.
  if (state_ == kErasing && !Erasing()) return eraseFails_ ? kEraseFailed : kProgrammed;
  return state_;
}

bool SimLoader::FirmwareComplete(int module) const {
  const auto found = firmware_.find(module);
  return found == firmware_.end() || found->second.complete;
}

uint16_t SimLoader::FirmwareVersion(int module) const {
  const auto found = firmware_.find(module);
  return found == firmware_.end() ? options_.firmwareVersion : found->second.version;
}

uint8_t SimLoader::TakeRecord(const SimLoaderRecord& record) {
  // After an error every record gets the same code until a new start command resets the state.
  if (IsError(state_)) return state_;
  if (!LoaderRecordSealed(record)) return kBadRecord;
  if (state_ == kReady) return TakeHeader(record);
  if (state_ == kProgrammed && segment_.open) return TakeData(record);
  return kBadRecord;  // no segment started
}

// The header names the region; the loader erases it before it takes the data.
uint8_t SimLoader::TakeHeader(const SimLoaderRecord& record) {
  if (record[0] != kLoaderHeaderKind) return kBadRecord;
  if (GetBig(&record[1], 2) != options_.productCode) return kWrongProduct;
  const uint8_t number = record[3];
  const uint8_t count = record[4];
  if (count == 0 || count > kMaxSegments || number >= count) return kWrongNumbering;
  const uint32_t start = GetBig(&record[5], 4);
  const uint16_t blocks = static_cast<uint16_t>(GetBig(&record[9], 2));
  if (blocks == 0) return kBadRecord;
  // Computed in 64 bits, so a region that runs past the top of the 32-bit address space does not
  // wrap round and pass the check.
  const uint64_t end = static_cast<uint64_t>(start) + static_cast<uint64_t>(blocks) * kLoaderBlockSize;
  if (start < options_.memoryStart || end > options_.memoryEnd) return kOutsideMemory;

  Firmware& firmware = Current();
  if (firmware.segmentCount != count) {  // another layout: every segment is to be written
    firmware.segmentCount = count;
    firmware.segmentsDone = 0;
  }
  firmware.complete = false;
  // The module counts as incomplete from the moment the erase begins, so an update broken off here
  // is still seen as unfinished. With segments 0 to 2 done (mask 7), a header for segment 1 leaves
  // mask 5.
  firmware.segmentsDone &= ~(1u << number);
  segment_ = Segment{};
  segment_.open = true;
  segment_.number = number;
  segment_.start = start;
  segment_.records = blocks;
  // This check value comes low byte first, unlike the other header fields: bytes 0x34, 0x12 give
  // 0x1234.
  segment_.regionCheck = static_cast<uint16_t>(record[11] | record[12] << 8);
  segment_.version = static_cast<uint16_t>(GetBig(&record[13], 2));
  eraseUntilMs_ = clock_.NowMs() + options_.eraseMs;
  // The injected fault is used up by this one erase, and its failure shows only once the erase
  // time has passed.
  eraseFails_ = fault_ == SimLoaderFault::Erase;
  if (eraseFails_) fault_ = SimLoaderFault::None;
  return kErasing;
}

uint8_t SimLoader::TakeData(const SimLoaderRecord& record) {
  if (record[0] != kLoaderDataKind) return kBadRecord;
  // Block numbers count from 1, so block 1 belongs at the segment's start and block 3 two block
  // sizes above it. A skipped or reordered block fails on address or number.
  const uint32_t expected = segment_.start + static_cast<uint32_t>(segment_.next - 1) * kLoaderBlockSize;
  if (GetBig(&record[1], 4) != expected || GetBig(&record[37], 2) != segment_.next) return kBadRecord;
  if (fault_ == SimLoaderFault::Program) {
    fault_ = SimLoaderFault::None;
    return kProgramFailed;
  }
  segment_.runningCheck = Crc16(&record[5], &record[5] + kLoaderBlockSize, segment_.runningCheck);
  // With 3 records, blocks 1 and 2 return here and block 3 goes on to close the segment.
  if (segment_.next++ < segment_.records) return kProgrammed;

  segment_.open = false;
  // On a mismatch the segment's done bit stays clear, so the segment has to be sent again from its
  // header.
  if (segment_.runningCheck != segment_.regionCheck) return kBadRecord;
  Firmware& firmware = Current();
  firmware.segmentsDone |= 1u << segment_.number;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. For 3 segments the mask
  // is 7; with only 0 and 2 done (5) the firmware is still incomplete.
  const uint32_t all = firmware.segmentCount >= 32 ? 0xFFFFFFFFu : (1u << firmware.segmentCount) - 1;
  if ((firmware.segmentsDone & all) != all) return kFirmwareIncomplete;
  firmware.complete = true;
  // The version comes from the header of whichever segment was finished last.
  firmware.version = segment_.version;
  return kFirmwareComplete;
}

}  // namespace kestrava::sim
