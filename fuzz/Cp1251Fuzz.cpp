// The code page 1251 codec on arbitrary bytes, read both as code page 1251 and as UTF-8:
// decoding always gives UTF-8; every byte but 0x98 (which has no character) survives a
// decode and encode; UTF-8 that the code page can carry survives an encode and decode.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "app/Cp1251.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrava;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string decoded = FromCp1251(bytes);
  FUZZ_REQUIRE(IsValidUtf8(decoded));
  std::string expected(bytes);
  for (char& c : expected)
    if (static_cast<uint8_t>(c) == 0x98) c = '?';
  FUZZ_REQUIRE(ToCp1251(decoded) == expected);
  FUZZ_REQUIRE(FitsCp1251(decoded) == (expected == bytes));

  // The same bytes as UTF-8: one byte out per character, '?' where none fits.
  const std::string encoded = ToCp1251(bytes);
  FUZZ_REQUIRE(encoded.size() <= bytes.size());
  if (FitsCp1251(bytes)) {
    FUZZ_REQUIRE(IsValidUtf8(bytes));
    FUZZ_REQUIRE(FromCp1251(encoded) == bytes);
  }
  if (IsValidUtf8(bytes)) FUZZ_REQUIRE(IsValidUtf8(FromCp1251(encoded)));
  return 0;
}
