#pragma once
// The packed form of the control password, the 8-byte block that every request changing
// the system carries:
//
//   the block read as one big-endian 64-bit number
//   bits 63..60  length L (1 .. 10; 0 in the all-zero block, which stands for no password)
//   bits 59..54  value of character 1 (its position in kPasswordAlphabet)
//   ...          one 6-bit value per character, character 1 first
//   bits  5..0   value of character 10
//   values of the positions beyond L are 0
//
// The system keeps the block as four big-endian words, parameters 24 .. 27: word 0 =
// bytes 0..1 (the length and the first two characters) .. word 3 = bytes 6..7.
// Pure functions, thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrava {

constexpr size_t kPasswordBlockSize = 8;
constexpr size_t kMaxPasswordLength = 10;
using PasswordBlock = std::array<uint8_t, kPasswordBlockSize>;

// The 64 characters of a password; a character's position is its 6-bit value. The ten
// digits and the Latin letters are the ones the dialogs promise; the system compares
// blocks packed with this same table.
constexpr std::string_view kPasswordAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";

// Packs `text` into `block` (null: only checks). True for 1 .. 10 characters of
// kPasswordAlphabet; otherwise false with `block` left all zero.
bool PackPassword(std::string_view text, uint8_t* block);
inline bool PackPassword(std::string_view text, PasswordBlock& block) { return PackPassword(text, block.data()); }

// Word `i` (0 .. 3) of the block, as the system stores it in parameter 24 + i.
uint16_t PasswordWord(const PasswordBlock& block, int i);

// Sets `size` bytes at `bytes` to zero in a way the compiler does not drop as a dead
// store; for blocks and buffers that held one before they are released.
void WipeBytes(void* bytes, size_t size);

}  // namespace kestrava
