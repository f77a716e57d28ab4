#pragma once
// The password the user gave last and its packed block, kept in step: an empty text or
// one that is not a valid password gives the all-zero block. A text that is replaced or
// forgotten is wiped first, and both are wiped when the object goes. Not copyable, so no
// stray copy of the password is made. UI thread only.

#include <cstdint>
#include <string>

#include "access/PackPassword.h"

namespace kestrava {

class HeldPassword {
 public:
  HeldPassword() = default;
  ~HeldPassword();
  HeldPassword(const HeldPassword&) = delete;
  HeldPassword& operator=(const HeldPassword&) = delete;

  // Wipes the text held, takes `text` in its place and wipes `text` (the caller's copy).
  void Set(std::string& text);
  // Wipes the text; the block becomes all zero.
  void Forget();

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }
  const PasswordBlock& Block() const { return block_; }
  void CopyBlockTo(uint8_t* destination) const;

 private:
  std::string text_;
  PasswordBlock block_{};
};

}  // namespace kestrava
