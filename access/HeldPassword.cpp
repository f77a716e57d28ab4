/*
 * Set and Forget change the text and its packed block together, so CopyBlockTo can hand out the
 * block at any time without packing again.
 */
#include "access/HeldPassword.h"

#include <cstring>

#include "app/TextHelpers.h"

namespace kestrava {

HeldPassword::~HeldPassword() { Forget(); }

void HeldPassword::Set(std::string& text) {
  WipeText(text_);
  text_.assign(text);
  WipeText(text);
  PackPassword(text_, block_);
}

void HeldPassword::Forget() {
  WipeText(text_);
  WipeBytes(block_.data(), block_.size());
}

void HeldPassword::CopyBlockTo(uint8_t* destination) const { std::memcpy(destination, block_.data(), block_.size()); }

}  // namespace kestrava
