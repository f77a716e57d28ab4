// Format on arbitrary patterns and arguments: it never reads or writes out of bounds,
// keeps literal text and UTF-8 intact, and pads a %s to its width in code page 1251
// bytes.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "app/Cp1251.h"
#include "app/Format.h"

namespace kestrava {
namespace {

// Up to three arguments read off the input: a kind byte, then 8 bytes of a number or a
// length byte and the text.
void ReadArguments(fuzz::FuzzInput& in, std::vector<FormatArg>& args, std::vector<std::string>& texts) {
  const int count = in.Byte() % 4;
  std::vector<std::pair<int, uint64_t>> numbers;
  texts.reserve(3);
  for (int i = 0; i < count; ++i) {
    const uint8_t kind = in.Byte() % 3;
    if (kind == 2) {
      size_t taken = 0;
      const uint8_t* text = in.Take(in.Byte(), taken);
      texts.emplace_back(reinterpret_cast<const char*>(text), taken);
      numbers.emplace_back(2, texts.size() - 1);
      continue;
    }
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits = bits << 8 | in.Byte();
    numbers.emplace_back(kind, bits);
  }
  for (const auto& [kind, bits] : numbers) {
    if (kind == 0) {
      args.emplace_back(static_cast<long long>(bits));
    } else if (kind == 1) {
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      args.emplace_back(real);
    } else {
      args.emplace_back(texts[bits]);
    }
  }
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrava;
  fuzz::FuzzInput in(data, size);
  std::vector<FormatArg> args;
  std::vector<std::string> texts;
  ReadArguments(in, args, texts);
  size_t taken = 0;
  const uint8_t* rest = in.Take(in.Left(), taken);
  const std::string pattern(reinterpret_cast<const char*>(rest), taken);

  const std::optional<std::string> out = FormatArgs(pattern, args);
  if (out && IsValidUtf8(pattern)) FUZZ_REQUIRE(IsValidUtf8(*out));
  if (pattern.find('%') == std::string::npos) FUZZ_REQUIRE(out.has_value() == args.empty() && (!out || *out == pattern));

  // A text padded left or right to a width counts code page 1251 bytes; a text with a
  // zero byte ends there, as a C string does.
  for (const std::string& text : texts) {
    const std::string carried = ToCp1251(text.substr(0, text.find('\0')));
    const size_t width = pattern.size() % 64;
    for (const char* flags : {"", "-"}) {
      const std::optional<std::string> padded = Format("%" + std::string(flags) + std::to_string(width) + "s", text);
      FUZZ_REQUIRE(padded.has_value());
      const std::string back = ToCp1251(*padded);
      FUZZ_REQUIRE(back.size() == std::max(width, carried.size()));
      FUZZ_REQUIRE(back.compare(*flags == '-' ? 0 : back.size() - carried.size(), carried.size(), carried) == 0);
    }
  }
  return 0;
}
