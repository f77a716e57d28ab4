#pragma once
// Pieces shared by the link engine tests: a requester that records what it receives,
// and helpers to open a link on a scripted device and run transactions.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/LinkEngine.h"
#include "link/ScriptedDevice.h"

namespace kestrava::test {

constexpr auto kGenerous = std::chrono::seconds(30);

// One message as the client saw it: results carry their status and tag; state messages
// carry the state they announce.
struct LinkEvent {
  uint32_t message = 0;
  uint32_t wParam = 0;
  LinkState state = LinkState::Closed;  // state messages only
  Bytes frame;                          // ReplyOk only: the frame's bytes
  std::ptrdiff_t offset = -1;           // ReplyOk only: where the frame lies in `reply`

  ReplyStatus status() const { return static_cast<ReplyStatus>(wParam & 0xFF); }
  uint8_t tag() const { return static_cast<uint8_t>(wParam >> 8); }
};

// A requester with one 600-byte reply buffer; also serves as state window. It
// acknowledges the closing notification and, when asked, cancels on the first ReplyOk.
class RecordingClient : public LinkClient {
 public:
  RecordingClient(UiQueue& queue, CLinkEngine& engine) : LinkClient(queue), engine_(engine) {}

  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    LinkEvent event{message, wParam, LinkState::Closed, {}, -1};
    if (message == WM_LINK_STATE) {
      event.state = engine_.NotifiedState();
      events.push_back(event);
      if (wParam == kStateClosingBegins) {
        if (onClosing) onClosing();
        if (acknowledgeClosing) engine_.AcknowledgeClosing();
      }
      return;
    }
    if (frame != nullptr) {
      event.frame.assign(frame, frame + frame[1]);
      event.offset = frame - reply.data();
    }
    events.push_back(event);
    if (cancelOnReply && event.status() == ReplyStatus::ReplyOk) engine_.Cancel(event.tag());
  }

  std::vector<LinkEvent> ResultsFor(uint8_t tag) const {
    std::vector<LinkEvent> results;
    for (const LinkEvent& e : events)
      if (e.message != WM_LINK_STATE && e.tag() == tag) results.push_back(e);
    return results;
  }
  // The transaction is over: it ended without a reply, or was cancelled after one.
  bool Finished(uint8_t tag) const {
    for (const LinkEvent& e : ResultsFor(tag))
      if (e.status() != ReplyStatus::ReplyOk || cancelOnReply) return true;
    return false;
  }
  std::vector<LinkState> States() const {
    std::vector<LinkState> states;
    for (const LinkEvent& e : events)
      if (e.message == WM_LINK_STATE) states.push_back(e.state);
    return states;
  }
  bool SawFinalState() const {
    for (const LinkEvent& e : events)
      if (e.message == WM_LINK_STATE && e.wParam == kStateClosingDone) return true;
    return false;
  }
  bool SawState(LinkState state) const {
    for (LinkState s : States())
      if (s == state) return true;
    return false;
  }

  std::array<uint8_t, kReplyBufferSize> reply{};
  std::vector<LinkEvent> events;
  bool cancelOnReply = false;
  bool acknowledgeClosing = true;
  std::function<void()> onClosing;

 private:
  CLinkEngine& engine_;
};

inline ConnectionSettings SettingsFor(const std::string& port, int baud = 4800, int timeoutMs = 500) {
  ConnectionSettings settings;
  settings.portName = port;
  settings.baudRate = baud;
  settings.timeoutMs = timeoutMs;
  return settings;
}

// A request frame of `length` bytes (payload zero) to `destination`; CRC left to the engine.
inline Bytes Request(uint8_t destination, uint8_t command, size_t length = 15) {
  Bytes frame(length, 0);
  const Bytes payload(length - kFrameOverhead, 0);
  BuildRequest(frame.data(), destination, command, payload.data(), payload.size());
  return frame;
}

// A reply frame from `source` to the PC with `payloadLength` payload bytes `fill`.
inline Bytes Reply(uint8_t source, uint8_t code, size_t payloadLength = 8, uint8_t fill = 0x11) {
  return MakeFrame(kPcAddress, source, code, Bytes(payloadLength, fill));
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Waits until the link has finished probing and is up.
inline bool WaitConnected(UiQueue& queue, const RecordingClient& window) {
  return queue.PumpUntil([&] { return window.SawState(LinkState::Connected); }, kGenerous);
}

// Closes the link in order and waits for the final state message.
inline bool CloseLink(UiQueue& queue, CLinkEngine& engine, const RecordingClient& window) {
  engine.RequestClose();
  return queue.PumpUntil([&] { return window.SawFinalState(); }, kGenerous);
}

}  // namespace kestrava::test
