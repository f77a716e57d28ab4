/*
 * Packs a password text into an 8-byte block, keeps it as four big-endian words and compares
 * request blocks with them. Text, single words and request blocks share that one layout, so the
 * shifts in Pack, the byte pairing in SetText and Accepts and the length test in Protected have to
 * change together.
 */
#include "sim/SimPassword.h"

namespace kestrava::sim {

SimPassword::SimPassword(std::string_view text) { SetText(text); }

SimPassword::~SimPassword() {
  // Writes through volatile are kept by the compiler, although nothing reads the words again
  // before the object ends.
  volatile uint16_t* words = words_.data();
  for (int i = 0; i < kWordCount; ++i) words[i] = 0;
}

bool SimPassword::Pack(std::string_view text, SimPasswordBlock& block) {
  block.fill(0);
  if (text.empty() || text.size() > kMaxLength) return false;
  // Length in bits 63..60, then ten 6-bit character values, character 1 highest.
  uint64_t packed = static_cast<uint64_t>(text.size()) << 60;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t value = kAlphabet.find(text[i]);
    if (value == std::string_view::npos) return false;
    // For "ab" the length 2 and the values 10 and 11 make the first two bytes 0x22 0x8B, so word 0
    // becomes 0x228B.
    packed |= static_cast<uint64_t>(value) << (54 - 6 * i);
  }
  for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(packed >> (56 - 8 * i));
  return true;
}

bool SimPassword::SetText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return true;
  }
  SimPasswordBlock block;
  if (!Pack(text, block)) return false;
  for (int i = 0; i < kWordCount; ++i) words_[i] = static_cast<uint16_t>(block[2 * i] << 8 | block[2 * i + 1]);
  block.fill(0);
  return true;
}

void SimPassword::Clear() { words_.fill(0); }

bool SimPassword::Protected() const { return (words_[0] >> 12) != 0; }

bool SimPassword::Accepts(const uint8_t* block) const {
  if (!Protected()) return true;
  for (int i = 0; i < kWordCount; ++i) {
    if (words_[i] != static_cast<uint16_t>(block[2 * i] << 8 | block[2 * i + 1])) return false;
  }
  return true;
}

uint16_t SimPassword::Word(int i) const { return i >= 0 && i < kWordCount ? words_[i] : 0; }

void SimPassword::SetWord(int i, uint16_t value) {
  if (i >= 0 && i < kWordCount) words_[i] = value;
}

uint16_t SimPassword::WordLimit(int i) { return i == 0 ? static_cast<uint16_t>(kMaxLength << 12 | 0x0FFF) : 0xFFFF; }

}  // namespace kestrava::sim
