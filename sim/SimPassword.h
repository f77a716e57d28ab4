#pragma once
// The control password of one simulated power system, kept as the system keeps it: four
// 16-bit words (parameters 24 .. 27 of the inverter and system numbering) that together
// form the 8-byte password block
//
//   bits of the block, read as one big-endian 64-bit number
//   63..60 length L (1 .. 10, 0: no password)   59..54 character 1   ...   5..0 character 10
//
// word 0 = bytes 0..1, word 1 = bytes 2..3, word 2 = bytes 4..5, word 3 = bytes 6..7.
// Protection is on while the length in word 0 is not 0; then only a request carrying the
// same 8 bytes may change the system. The password is changed over the bus one word at a
// time through the parameter sets (SimParameterSet), which call SetWord.
//
// Not thread-safe: owned by the power system and used under the simulator's lock. The
// words are wiped when the object goes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrava::sim {

using SimPasswordBlock = std::array<uint8_t, 8>;

class SimPassword {
 public:
  static constexpr uint8_t kFirstWordIndex = 24;  // parameter index of word 0
  static constexpr int kWordCount = 4;
  static constexpr size_t kMaxLength = 10;
  // The 64 characters of a password; a character's position is its 6-bit value.
  static constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";

  // Starts with `text` as the password; an empty or invalid text leaves protection off.
  explicit SimPassword(std::string_view text = {});
  ~SimPassword();
  SimPassword(const SimPassword&) = delete;
  SimPassword& operator=(const SimPassword&) = delete;

  // Packs `text` (1 .. 10 characters of kAlphabet) into `block`. False, with `block`
  // all zero, when the text is empty, too long or holds another character.
  static bool Pack(std::string_view text, SimPasswordBlock& block);

  // Makes `text` the password; an empty text switches protection off. False (nothing
  // changed) when the text is not a valid password.
  bool SetText(std::string_view text);
  // Switches protection off: all four words become 0.
  void Clear();

  bool Protected() const;
  // True when a request carrying the 8 bytes at `block` may change the system: always
  // while protection is off, otherwise only for the system's own block.
  bool Accepts(const uint8_t* block) const;

  // Word `i` (0 .. 3) as the parameter sets store and echo it.
  uint16_t Word(int i) const;
  void SetWord(int i, uint16_t value);
  // The highest value word `i` may take (word 0 carries a length of at most 10).
  static uint16_t WordLimit(int i);

 private:
  std::array<uint16_t, kWordCount> words_{};
};

}  // namespace kestrava::sim
