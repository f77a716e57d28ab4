#pragma once
// What a requester that changes the system needs of the held control password: its
// packed 8-byte block for the request frame, and the password window when the system
// refuses a request for want of the password (reply 0x45). Implemented by the password
// window; requesters hold a non-owning reference. UI thread only.

#include <cstdint>

namespace kestrava {

class PasswordAccess {
 public:
  static constexpr int kBlockSize = 8;

  virtual ~PasswordAccess() = default;
  // Copies the block in force (all zero when no valid password is held) into the
  // kBlockSize bytes at `destination`, at the moment the request frame is built.
  virtual void CopyBlockTo(uint8_t* destination) const = 0;
  // The system answered 0x45: the requester has ended its operation; this opens the
  // password window so that the user can give the password and repeat it.
  virtual void OpenRequired() = 0;
};

}  // namespace kestrava
