#pragma once
// The password access of a program that holds no control password: the all-zero
// block, and nothing to open on a refusal. UI thread only.

#include "monitor/PasswordAccess.h"

namespace kestrava {

class NoPasswordHeld : public PasswordAccess {
 public:
  void CopyBlockTo(uint8_t* destination) const override;
  void OpenRequired() override {}
};

}  // namespace kestrava
