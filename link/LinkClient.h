#pragma once
// A window that talks to the system: it receives the results of its transactions and,
// for the state window, the link state messages. Lives on the UI thread.

#include <cstdint>

#include "link/UiQueue.h"

namespace kestrava {

class LinkClient {
 public:
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  // One result or state message, on the UI thread, in the order the engine produced
  // them. For results wParam = ReplyStatus | tag << 8 and `frame` points at the reply
  // frame inside the requester's reply buffer (null unless ReplyOk).
  virtual void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) = 0;

 protected:
  explicit LinkClient(UiQueue& queue) : queue_(queue) { queue_.Register(this); }
  // Unregisters first, so that no queued result reaches a destroyed client.
  virtual ~LinkClient() { queue_.Unregister(this); }

 private:
  UiQueue& queue_;
};

}  // namespace kestrava
