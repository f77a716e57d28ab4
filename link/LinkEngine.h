#pragma once
// CLinkEngine: the one owner of the serial port. Requesters queue request frames; the
// engine's worker thread sends them one at a time, collects the reply frames and posts
// each result to the requester through the UiQueue. It keeps the LinkState, judges the
// line's quality and runs the orderly close.
//
// Thread-safety: every public operation may be called from the UI thread; Queue from
// any thread. The worker thread alone touches the port and never calls into a client
// directly; it only posts to the UiQueue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/ConnectionSettings.h"
#include "link/LinkClient.h"
#include "link/LinkTypes.h"

namespace kestrava {

class SerialPort;

class CLinkEngine {
 public:
  // Opens the port named in the settings; returns null and fills `error` with the
  // reason on failure. The default opens the port the name selects (OpenSerialPort).
  using PortOpener = std::function<std::unique_ptr<SerialPort>(const ConnectionSettings&, std::string* error)>;

  // `queue` must outlive the engine. An empty `opener` selects the default.
  explicit CLinkEngine(UiQueue& queue, PortOpener opener = {});
  // The link should have been closed first; one still open is closed here without
  // waiting for the state window's acknowledgement. Waits for the worker to end.
  virtual ~CLinkEngine();
  CLinkEngine(const CLinkEngine&) = delete;
  CLinkEngine& operator=(const CLinkEngine&) = delete;

  // Stores the state window and at once delivers one state message to it
  // synchronously (wParam 0). Call once, before the first Open. UI thread.
  void AttachStateWindow(LinkClient* window, uint32_t message);

  // Opens and configures the port and starts the worker. False (state unchanged, no
  // message) when the port cannot be opened or configured, or the link is already
  // open; LastOpenError says why. UI thread.
  bool Open(const ConnectionSettings& settings);
  std::string LastOpenError() const;

  // Asks an open link to close in order; ignored while the link is not open.
  void RequestClose();
  // The state window's answer to the state message with wParam 1 (closing begins).
  void AcknowledgeClosing();

  // Writes the frame's Crc16 into its last two bytes and queues it; returns the tag
  // (1 .. 255, never 0). The worker reads `frame` until it is sent (shifting its
  // destination for the phase) and writes replies into `reply` (600 bytes) until the
  // transaction ends or is cancelled; both must live that long.
  // Results go to `client` (null: no results) as `message`. When the ring is full (39
  // requests wait), the link is not open, or frame[1] is below 7, the request is
  // refused: its tag is used, ReplyDropped is posted at once and no slot is taken (a
  // frame with a length below 7 is not touched).
  uint8_t Queue(LinkClient* client, uint32_t message, uint8_t* frame, uint8_t* reply, int timeoutMs, int priority);

  // Ends the current transaction early if it carries `tag`: from the return on, the
  // worker posts no further result of it and no longer touches its buffers (results
  // posted before still arrive; if it was not sent yet, it is not sent). Returns at once;
  // the worker ends the transaction when it next wakes. A transaction cancelled before
  // counts as ended, so the one behind it may be cancelled next. Requests still waiting
  // are not affected. UI thread.
  void Cancel(uint8_t tag);

  // True when the result's wParam carries `tag`; then `status` and `frame` are set.
  static bool MatchReply(uint32_t wParam, uint8_t* lParam, uint8_t tag, ReplyStatus* status, uint8_t** frame);

  // The LinkState that the state message now being handled announces (UI thread, in
  // the state window's OnLinkMessage; State() may already have moved on). Outside a
  // handler: the state of the last state message delivered.
  LinkState NotifiedState() const;

  bool IsLinkUp() const;   // LinkState is 8 or more
  bool IsLinkOpen() const; // LinkState is 5 or more
  LinkState State() const;
  // The text of the current LinkState, such as "Соединен". After a port failure the
  // port's reason follows in brackets: "Ошибка последовательного порта (serial line hung
  // up: Input/output error)".
  std::string GetStateText() const;
  // The port's reason for the last port failure ("serial line hung up: Input/output
  // error"), empty until a port fails; cleared when the link opens again.
  std::string PortFailureReason() const;

  // The phase of a three-phase system that requests are sent to (0 none, 1 .. 3).
  void SetSelectedPhase(uint8_t phase);
  uint8_t SelectedPhase() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrava
