/*
 * Zeroes the caller's buffer, which must have room for kBlockSize bytes.
 */
#include "app/startup/NoPasswordHeld.h"

#include <cstring>

namespace kestrava {

void NoPasswordHeld::CopyBlockTo(uint8_t* destination) const { std::memset(destination, 0, kBlockSize); }

}  // namespace kestrava
