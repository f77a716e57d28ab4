/*
 * Reads the firmware, maker and threshold values one request at a time and collects them in info_.
 * Want notes which modules answered and starts the chain; QueueNext sends what Next picks,
 * OnLinkMessage hands a good reply to Take, and Done marks a read as over, after which QueueNext
 * goes on to the next. outstanding_ keeps a second request from overwriting request_ and reply_
 * while one is under way.
 */
#include "nut/NutDeviceReads.h"

#include <string_view>

#include "app/ByteHelpers.h"
#include "app/Cp1251.h"
#include "app/ModuleNames.h"
#include "link/Frame.h"
#include "link/LinkEngine.h"
#include "link/LinkTypes.h"

namespace kestrava {

namespace {

constexpr uint32_t kReplyMessage = WM_MODULE_COMMAND_REPLY;
constexpr int kPriority = 0;  // as the parameter windows' reads
constexpr uint8_t kReadFirmware = 0x46;
constexpr uint8_t kReadMaker = 0x48;
constexpr uint8_t kReadParameters = 0x3C;
constexpr uint8_t kParameterRecords = 0x3E;
constexpr size_t kTextOffset = 5;
constexpr size_t kMinTextReply = 7;
constexpr size_t kMinRecordsReply = 14;
constexpr size_t kRecordSize = 7;
constexpr uint8_t kInputLowStopLevel = 0;
constexpr uint8_t kInputHighStopLevel = 4;

// The text field from byte 5 up to the CRC, ended early by a zero byte; UTF-8.
std::string TextOf(const uint8_t* frame) {
  // The last two of the frame[1] bytes are the CRC: a 12-byte frame has end 10 and 5 characters.
  // Take admits no text reply under 7 bytes, which keeps the subtraction from wrapping.
  const size_t end = frame[1] - 2u;
  std::string_view field(reinterpret_cast<const char*>(frame + kTextOffset), end - kTextOffset);
  return FromCp1251(field.substr(0, field.find('\0')));
}

}  // namespace

NutDeviceReads::NutDeviceReads(UiQueue& queue, CLinkEngine& engine) : LinkClient(queue), engine_(engine) {}

NutDeviceReads::~NutDeviceReads() {
  // The queued request refers to this object and its buffers, so it must not outlast them.
  if (outstanding_) engine_.Cancel(tag_);
}

void NutDeviceReads::Reset(int timeoutMs) {
  if (outstanding_) engine_.Cancel(tag_);
  const int keptTimeout = timeoutMs > 0 ? timeoutMs : timeoutMs_;
  info_ = NutDeviceInfo();
  answering_ = {};
  firmwareDone_ = {};
  makerDone_ = thresholdsDone_ = false;
  top_ = 0;
  current_ = Read::None;
  outstanding_ = false;
  failures_ = 0;
  tag_ = 0;
  timeoutMs_ = keptTimeout;
}

void NutDeviceReads::Want(const CycleReport& cycle) {
  for (int n = kFirstInverter; n <= kLastInverter; ++n) {
    answering_[n] = cycle.answered[n];
    // Set once per connection: if modules 3 and 5 answer first, 3 stays the top module even when
    // module 1 answers later.
    if (top_ == 0 && answering_[n]) top_ = n;
  }
  if (!outstanding_) QueueNext();
}

NutDeviceReads::Read NutDeviceReads::Next(int& module) const {
  // While the top module is silent its two reads are passed over, not dropped; the firmware reads
  // of other modules go on.
  if (top_ != 0 && answering_[top_]) {
    module = top_;
    if (!makerDone_) return Read::Maker;
    if (!thresholdsDone_) return Read::Thresholds;
  }
  for (int n = kFirstInverter; n <= kLastInverter; ++n) {
    if (!answering_[n] || firmwareDone_[n]) continue;
    module = n;
    return Read::Firmware;
  }
  return Read::None;
}

void NutDeviceReads::QueueNext() {
  int module = 0;
  const Read read = Next(module);
  if (read == Read::None || !engine_.IsLinkUp()) return;
  // Failures count for one read of one module.
  if (read != current_ || module != currentModule_) failures_ = 0;
  current_ = read;
  currentModule_ = module;
  const uint8_t destination = ToBusAddress(module);
  if (read == Read::Thresholds) {
    const uint8_t first = info_.inputLowStopLevel < 0 ? kInputLowStopLevel : kInputHighStopLevel;
    const uint8_t payload[9] = {0, 0, 0, 0, 0, 0, 0, 0, first};
    BuildRequest(request_, destination, kReadParameters, payload, sizeof payload);
  } else {
    BuildRequest(request_, destination, read == Read::Maker ? kReadMaker : kReadFirmware, nullptr, 0);
  }
  outstanding_ = true;
  tag_ = engine_.Queue(this, kReplyMessage, request_, reply_, timeoutMs_, kPriority);
}

void NutDeviceReads::OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) {
  ReplyStatus status;
  uint8_t* reply = nullptr;
  if (message != kReplyMessage || !outstanding_ || !CLinkEngine::MatchReply(wParam, frame, tag_, &status, &reply))
    return;
  switch (status) {
    case ReplyStatus::ReplyOk:
      // Another unit's frame or another answer: the transaction runs on to its deadline.
      if (reply == nullptr || !Take(reply)) return;
      engine_.Cancel(tag_);
      break;
    case ReplyStatus::ReplyBad:
    case ReplyStatus::ReplyNone:
      // Below the third failure nothing is marked done, so Next finds this read still due.
      if (++failures_ >= kAttempts) Done();  // given up: the value stays unknown
      break;
    case ReplyStatus::ReplyDropped:
      // Neither a failure nor done: the read stays due, and a later Want can queue it again.
      outstanding_ = false;  // the link is closing
      return;
  }
  outstanding_ = false;
  QueueNext();
}

bool NutDeviceReads::Take(const uint8_t* frame) {
  const size_t length = frame[1];
  const uint8_t code = frame[4];
  if (frame[3] != ToBusAddress(currentModule_)) return false;
  switch (current_) {
    case Read::Firmware:
      if (code != kReadFirmware + 1 || length < kMinTextReply) break;
      info_.firmware[static_cast<size_t>(currentModule_)] = TextOf(frame);
      break;
    case Read::Maker:
      if (code != kReadMaker + 1 || length < kMinTextReply) break;
      info_.maker = TextOf(frame);
      break;
    case Read::Thresholds:
      if (code != kParameterRecords || length < kMinRecordsReply) break;
      // Records of 7 bytes fill the space before the CRC: at length 14 one fits, as 5 + 7 = 12; an
      // incomplete tail is ignored.
      for (size_t at = kTextOffset; at + kRecordSize <= length - 2; at += kRecordSize) {
        const int value = GetU16BE(frame + at + 1);
        if (frame[at] == kInputLowStopLevel) info_.inputLowStopLevel = value;
        if (frame[at] == kInputHighStopLevel) info_.inputHighStopLevel = value;
      }
      // A module that sends fewer records per reply is asked once more, from the high level on.
      if (info_.inputHighStopLevel < 0 && info_.inputLowStopLevel >= 0 && request_[13] != kInputHighStopLevel) {
        // Returning without Done leaves the read due, so QueueNext sends it again from index 4.
        // request_[13] holds the start index of the request just answered, which limits this to
        // one repeat.
        failures_ = 0;
        return true;
      }
      break;
    case Read::None:
      return false;
  }
  // Any other answer (0x00: not supported) ends this read too: the module has no such value.
  Done();
  return true;
}

// Runs after an answer and after the last failed attempt alike, so a value given up is not asked
// for again until Reset.
void NutDeviceReads::Done() {
  switch (current_) {
    case Read::Firmware: firmwareDone_[static_cast<size_t>(currentModule_)] = true; break;
    case Read::Maker: makerDone_ = true; break;
    case Read::Thresholds: thresholdsDone_ = true; break;
    case Read::None: break;
  }
}

}  // namespace kestrava
