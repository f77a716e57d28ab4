/*
 * Fills printf-style patterns with arguments whose kinds are checked before snprintf sees them.
 * FormatArgs copies literal text and, for each conversion, runs ParseConversion, compares KindOf
 * with the next argument and calls Convert. Convert never passes on the pattern's own text: it
 * builds a new directive whose length modifier fits the type actually handed over. Conversions are
 * produced in code page 1251 so that widths count characters, then turned back into UTF-8. Any
 * failure discards the whole result.
 */
#include "app/Format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/Cp1251.h"

namespace kestrava {

namespace {

// Also keeps ReadNumber from overflowing: the value is at most 4096 before a digit is added, so it
// never exceeds 40969.
constexpr int kLargestWidth = 4096;

enum class Length { None, Char, Short, Long, LongLong, Size, Max, Ptrdiff, LongDouble };

// One conversion of the pattern, as parsed.
struct Conversion {
  std::string flags;
  std::string width;
  // Kept apart from the digits because "%.f" has a precision with no digits, which printf takes as
  // zero, while "%f" uses the default of six.
  bool hasPrecision = false;
  std::string precision;
  Length length = Length::None;
  char letter = 0;
};

// Reads an optional decimal width or precision; false when it is above kLargestWidth.
bool ReadNumber(std::string_view pattern, size_t& pos, std::string& digits) {
  int value = 0;
  while (pos < pattern.size() && pattern[pos] >= '0' && pattern[pos] <= '9') {
    value = value * 10 + (pattern[pos] - '0');
    if (value > kLargestWidth) return false;
    digits += pattern[pos++];
  }
  return true;
}

// Tries the doubled letter before settling for the single one, so "hh" is not read as "h" with a
// stray conversion letter 'h'.
Length ReadLength(std::string_view pattern, size_t& pos) {
  auto next = [&](char c) {
    if (pos < pattern.size() && pattern[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  if (next('h')) return next('h') ? Length::Char : Length::Short;
  if (next('l')) return next('l') ? Length::LongLong : Length::Long;
  if (next('z')) return Length::Size;
  if (next('j')) return Length::Max;
  if (next('t')) return Length::Ptrdiff;
  if (next('L')) return Length::LongDouble;
  return Length::None;
}

// Parses the conversion after a '%' at `pos`; nothing when it is not one Format allows.
std::optional<Conversion> ParseConversion(std::string_view pattern, size_t& pos) {
  Conversion conversion;
  while (pos < pattern.size() && std::string_view("-+ #0").find(pattern[pos]) != std::string_view::npos) {
    conversion.flags += pattern[pos++];
  }
  if (!ReadNumber(pattern, pos, conversion.width)) return std::nullopt;
  if (pos < pattern.size() && pattern[pos] == '.') {
    conversion.hasPrecision = true;
    ++pos;
    if (!ReadNumber(pattern, pos, conversion.precision)) return std::nullopt;
  }
  conversion.length = ReadLength(pattern, pos);
  if (pos >= pattern.size()) return std::nullopt;
  conversion.letter = pattern[pos++];
  return conversion;
}

// Reports the argument kind the letter calls for and sets `allowed` to whether letter and length
// go together. Anything unknown, such as 'n', 'p' or the '*' of "%*d", ends in the last branch
// with `allowed` false, so the returned kind counts only when `allowed` is true.
FormatArg::Kind KindOf(const Conversion& conversion, bool& allowed) {
  const char letter = conversion.letter;
  const Length length = conversion.length;
  if (std::string_view("diuoxX").find(letter) != std::string_view::npos) {
    allowed = length != Length::LongDouble;
    return FormatArg::Kind::Integer;
  }
  if (letter == 'c') {
    allowed = length == Length::None;
    return FormatArg::Kind::Integer;
  }
  if (std::string_view("fFeEgGaA").find(letter) != std::string_view::npos) {
    allowed = length == Length::None || length == Length::Long || length == Length::LongDouble;
    return FormatArg::Kind::Real;
  }
  allowed = letter == 's' && length == Length::None;
  return FormatArg::Kind::Text;
}

// Applies the length modifier by casting, since Convert prints every signed integer as long long.
// Example: 300 with "hh" becomes 44. The default branch covers lengths that need no narrowing.
long long NarrowSigned(long long value, Length length) {
  switch (length) {
    case Length::Char: return static_cast<signed char>(value);
    case Length::Short: return static_cast<short>(value);
    case Length::None: return static_cast<int>(value);
    case Length::Long: return static_cast<long>(value);
    case Length::Size:
    case Length::Ptrdiff: return static_cast<std::ptrdiff_t>(value);
    default: return value;
  }
}

// The cast also makes negative values wrap at the named width: -1 with "hh" prints as 255, not as
// a 64-bit number.
unsigned long long NarrowUnsigned(long long value, Length length) {
  switch (length) {
    case Length::Char: return static_cast<unsigned char>(value);
    case Length::Short: return static_cast<unsigned short>(value);
    case Length::None: return static_cast<unsigned>(value);
    case Length::Long: return static_cast<unsigned long>(value);
    case Length::Size:
    case Length::Ptrdiff: return static_cast<size_t>(value);
    default: return static_cast<unsigned long long>(value);
  }
}

// Runs snprintf twice: once for the exact size, once into a buffer of that size.
template <typename T>
std::optional<std::string> Print(const std::string& directive, T value) {
  const int size = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (size < 0) return std::nullopt;
  // One extra byte for the terminating NUL that snprintf writes; the resize below drops it again.
  std::string out(static_cast<size_t>(size) + 1, '\0');
  if (std::snprintf(out.data(), out.size(), directive.c_str(), value) != size) return std::nullopt;
  out.resize(static_cast<size_t>(size));
  return out;
}

// The code page 1251 output of one conversion.
std::optional<std::string> Convert(const Conversion& conversion, const FormatArg& arg) {
  std::string directive = "%" + conversion.flags + conversion.width;
  if (conversion.hasPrecision) directive += "." + conversion.precision;
  const char letter = conversion.letter;
  switch (arg.kind()) {
    case FormatArg::Kind::Integer:
      // The integer is taken as a code page 1251 byte: 0xC6 comes out of FormatArgs as U+0416.
      if (letter == 'c') return Print(directive + 'c', static_cast<int>(static_cast<unsigned char>(arg.integer())));
      // "ll" matches the long long that is passed; the pattern's own length has already taken
      // effect in the narrowing.
      if (letter == 'd' || letter == 'i') return Print(directive + "ll" + letter, NarrowSigned(arg.integer(), conversion.length));
      return Print(directive + "ll" + letter, NarrowUnsigned(arg.integer(), conversion.length));
    case FormatArg::Kind::Real:
      // The pattern's 'l' or 'L' is dropped because the argument is a double; an 'L' here would
      // make snprintf read a long double.
      return Print(directive + letter, arg.real());
    case FormatArg::Kind::Text:
      // The converted string is a temporary that lives until Print returns, so the pointer stays
      // valid for both snprintf passes.
      return Print(directive + 's', ToCp1251(arg.text()).c_str());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FormatArgs(std::string_view pattern, std::span<const FormatArg> args) {
  std::string out;
  size_t next = 0;
  size_t pos = 0;
  while (pos < pattern.size()) {
    const size_t percent = pattern.find('%', pos);
    // Literal text is copied as UTF-8. Searching for '%' by byte cannot hit the middle of a
    // character, because every byte of a multi-byte sequence is 0x80 or above.
    out.append(pattern.substr(pos, percent == std::string_view::npos ? std::string_view::npos : percent - pos));
    if (percent == std::string_view::npos) break;
    pos = percent + 1;
    if (pos < pattern.size() && pattern[pos] == '%') {
      out += '%';
      ++pos;
      continue;
    }
    const auto conversion = ParseConversion(pattern, pos);
    // Tested before args[next] is read, so a pattern with more conversions than arguments fails
    // here.
    if (!conversion || next >= args.size()) return std::nullopt;
    bool allowed = false;
    if (KindOf(*conversion, allowed) != args[next].kind() || !allowed) return std::nullopt;
    const auto piece = Convert(*conversion, args[next++]);
    if (!piece) return std::nullopt;
    out += FromCp1251(*piece);
  }
  // Left-over arguments are a mismatch too, even though the text is complete.
  if (next != args.size()) return std::nullopt;
  return out;
}

}  // namespace kestrava
