/*
 * Packs a short password into a fixed 8-byte block, reads the block back as words and zeroes
 * buffers.
 */
#include "access/PackPassword.h"

namespace kestrava {

bool PackPassword(std::string_view text, uint8_t* block) {
  // Zeroing first means every refusal below leaves an all-zero block.
  if (block != nullptr) WipeBytes(block, kPasswordBlockSize);
  if (text.empty() || text.size() > kMaxPasswordLength) return false;
  uint64_t packed = static_cast<uint64_t>(text.size()) << 60;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t value = kPasswordAlphabet.find(text[i]);
    if (value == std::string_view::npos) {
      packed = 0;
      return false;
    }
    // For "ab" the length 2 and the values 10 and 11 give the bytes 22 8B in hex, then six zeros.
    packed |= static_cast<uint64_t>(value) << (54 - 6 * i);
  }
  if (block != nullptr) {
    for (size_t i = 0; i < kPasswordBlockSize; ++i) block[i] = static_cast<uint8_t>(packed >> (56 - 8 * i));
  }
  volatile uint64_t* scratch = &packed;
  *scratch = 0;
  return true;
}

uint16_t PasswordWord(const PasswordBlock& block, int i) {
  if (i < 0 || i > 3) return 0;
  return static_cast<uint16_t>(block[2 * i] << 8 | block[2 * i + 1]);
}

void WipeBytes(void* bytes, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace kestrava
