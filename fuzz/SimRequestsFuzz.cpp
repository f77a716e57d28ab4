// The simulator's side of the line on arbitrary bytes from the PC: its frame reader
// delivers only intact requests from the PC, the same ones however the bytes are cut
// into reads, and the system answers each with intact frames to the PC from the unit
// addressed; a status poll that is answered is answered with a reply the PC decodes.
// Streams in which two intact frames overlap are left out of the comparison of reads
// (see FrameOverlap.h).
#include <cstdint>
#include <memory>
#include <vector>

#include "FrameOverlap.h"
#include "FuzzCheck.h"
#include "link/Frame.h"
#include "monitor/StatusDecoder.h"
#include "sim/SimFrameReader.h"
#include "sim/SimManualClock.h"
#include "sim/SimOptions.h"
#include "sim/SimSystem.h"

namespace kestrava {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Whole input in one read, or in reads of `slice` bytes, then a quiet line.
Frames ReadRequests(const uint8_t* data, size_t size, size_t slice) {
  Frames frames;
  const sim::SimFrameReader::FrameSink sink = [&](const uint8_t* frame, size_t length) {
    frames.emplace_back(frame, frame + length);
  };
  sim::SimFrameReader reader;
  for (size_t at = 0; at < size; at += slice) reader.Feed(data + at, std::min(slice, size - at), sink);
  while (reader.Pending()) reader.Expire(sink);
  return frames;
}

// A request frame checks as sent or over its destination before the phase shift.
bool RequestChecks(const uint8_t* frame, size_t length) {
  if (FrameIntact(frame, length)) return true;
  std::vector<uint8_t> unshifted(frame, frame + length);
  for (uint8_t phase = 1; phase <= 3; ++phase) {
    unshifted[2] = static_cast<uint8_t>(frame[2] - 48 * phase);
    if (ShiftDestination(unshifted[2], phase) == frame[2] && FrameIntact(unshifted.data(), length)) return true;
  }
  return false;
}

// The PC takes the phase shift off a reply's source before decoding it; the reply
// decodes in the phase it came through (0 without one).
template <typename Status>
bool Decodes(bool (*parse)(const uint8_t*, Status&), const std::vector<uint8_t>& reply) {
  for (uint8_t phase = 0; phase <= 3; ++phase) {
    std::vector<uint8_t> unshifted = reply;
    unshifted[3] = UnshiftSource(reply[3], phase);
    Status status;
    if (parse(unshifted.data(), status)) return true;
  }
  return false;
}

// A poll's reply with the poll's reply code decodes as the PC decodes it.
void CheckStatusReply(uint8_t command, const std::vector<uint8_t>& reply) {
  const uint8_t* frame = reply.data();
  switch (frame[4]) {
    case kSystemStatusReply: FUZZ_REQUIRE(command != 0x61 || Decodes(ParseSystemStatus, reply)); break;
    case kInverterStatusReply: FUZZ_REQUIRE(command != 0x63 || Decodes(ParseInverterStatus, reply)); break;
    case kBypassStatusReply: FUZZ_REQUIRE(command != 0x63 || Decodes(ParseBypassStatus, reply)); break;
    case kThreePhaseStatusReply: FUZZ_REQUIRE(command != 0x63 || Decodes(ParseThreePhaseStatus, reply)); break;
    case kIdentificationReply: FUZZ_REQUIRE(command != 0x01 || reply.size() >= kIdentificationMinLength); break;
    default: break;
  }
}

sim::SimOptions OptionsFor(uint8_t choice) {
  sim::SimOptions options;
  options.modules = 2 + choice % 3;
  options.threePhase = (choice & 0x08) != 0;
  options.loaderModule = (choice & 0x10) != 0 ? 1 : 0;
  options.offBusModule = (choice & 0x20) != 0;
  options.testUnit = (choice & 0x40) != 0;
  if ((choice & 0x80) != 0) options.password = "1234";
  options.logEntries = 3;  // short logs: building the system stays cheap
  options.eventIntervalMs = 0;
  options.seed = choice;
  return options;
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrava;
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  ++data;
  --size;

  const Frames frames = ReadRequests(data, size, size == 0 ? 1 : size);
  if (!fuzz::IntactFramesOverlap(data, size, RequestChecks)) {
    FUZZ_REQUIRE(ReadRequests(data, size, 1) == frames);
    FUZZ_REQUIRE(ReadRequests(data, size, 1 + choice % 17) == frames);
  }

  sim::SimManualClock clock;
  sim::SimSystem system(OptionsFor(choice), clock);
  for (const std::vector<uint8_t>& request : frames) {
    FUZZ_REQUIRE(request.size() >= kMinFrameLength && request.size() <= kMaxFrameLength);
    FUZZ_REQUIRE(request[1] == request.size());
    FUZZ_REQUIRE(request[3] == kPcAddress);
    FUZZ_REQUIRE(RequestChecks(request.data(), request.size()));

    std::vector<sim::SimFrame> replies;
    const bool ours = system.Handle(request.data(), request.size(), replies);
    FUZZ_REQUIRE(ours || replies.empty());
    for (const sim::SimFrame& reply : replies) {
      FUZZ_REQUIRE(FrameIntact(reply.data(), reply.size()));
      FUZZ_REQUIRE(reply[2] == kPcAddress);
      FUZZ_REQUIRE(reply[3] == request[2]);
      CheckStatusReply(request[4], reply);
    }
    clock.Advance(250);
    system.Advance();
  }
  return 0;
}
