/*
 * Admits a module to its loader only behind the password block. Both requests pass the same
 * password check, but 0x03 then asks the hooks, first whether the output is connected and only
 * then to enter, so a connected module never reaches enterLoader.
 */
#include "sim/SimLoaderEntry.h"

#include "link/Frame.h"
#include "sim/SimPassword.h"

namespace kestrava::sim {

namespace {

constexpr uint8_t kPrepare = 0x6E;
constexpr uint8_t kPrepared = 0x6F;
constexpr uint8_t kEnterLoader = 0x03;
constexpr uint8_t kEnteringLoader = 0x04;
constexpr uint8_t kOutputConnected = 0x55;
constexpr uint8_t kPasswordRefused = 0x45;

}  // namespace

SimLoaderEntry::SimLoaderEntry(SimPassword& password, SimLoaderEntryHooks hooks)
    : password_(password), hooks_(std::move(hooks)) {}

// Both requests carry the password block in bytes 5..12.
bool SimLoaderEntry::Handle(const SimRequest& request, std::vector<SimFrame>& replies) {
  if (request.command != kPrepare && request.command != kEnterLoader) return false;
  // A request too short for the block is claimed but gets no answer.
  if (request.payloadLength() < 8) return true;
  uint8_t answer = kPrepared;
  if (!password_.Accepts(request.payload())) {
    answer = kPasswordRefused;
  } else if (request.command == kEnterLoader) {
    if (hooks_.outputConnected && hooks_.outputConnected()) {
      answer = kOutputConnected;
    } else if (!hooks_.enterLoader || !hooks_.enterLoader()) {
      // An unset hook counts as a failed entry: 0x04 needs a hook that returned true.
      return true;
    } else {
      answer = kEnteringLoader;
    }
  }
  replies.push_back(MakeFrame(kPcAddress, request.unit, answer, {}));
  return true;
}

}  // namespace kestrava::sim
