#pragma once
// The control password's change procedure, which runs on the system parameters
// window while it is in BarState PasswordChange: the window starts it from its
// password buttons and hands it the results of the requests it queues through the
// window. Implemented by the access-control part; the window holds a non-owning
// pointer. UI thread only.

#include <cstdint>

#include "link/LinkTypes.h"

namespace kestrava {

class CSystemParameterBar;

class PasswordChangeProcedure {
 public:
  virtual ~PasswordChangeProcedure() = default;
  // The window is Ready, its target is chosen (CSystemParameterBar::Target), its
  // values are frozen and its status line is cleared. The procedure enters the state
  // with EnterPasswordChange and sends its first request with QueuePasswordRequest
  // (or resets the window when the link is down); the window updates its title after.
  virtual void Begin(CSystemParameterBar& bar) = 0;
  // A result of the request last queued with QueuePasswordRequest, its tag matched,
  // while the window is in PasswordChange; `frame` is set only for ReplyOk.
  virtual void OnReply(CSystemParameterBar& bar, ReplyStatus status, uint8_t tag, uint8_t* frame) = 0;
};

}  // namespace kestrava
