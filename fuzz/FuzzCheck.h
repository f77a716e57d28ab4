#pragma once
// Property checks of the fuzz targets. A broken property aborts the run with its text,
// so that libFuzzer keeps the input that broke it as a crash file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kestrava::fuzz {

[[noreturn]] inline void PropertyBroken(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
  std::abort();
}

// Reads the fuzz input front to back; past its end every read yields 0.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  size_t Left() const { return size_ - at_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to `count` bytes from the present position; `taken` says how many there were.
  const uint8_t* Take(size_t count, size_t& taken) {
    taken = count < Left() ? count : Left();
    const uint8_t* from = data_ + at_;
    at_ += taken;
    return from;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace kestrava::fuzz

// Checks `condition` in every build; the text of the condition names the property.
#define FUZZ_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::kestrava::fuzz::PropertyBroken(#condition, __FILE__, __LINE__))
