#pragma once
// Checked printf-style formatting of the string table's patterns.
//
//   Format(Text(IDS_MODULE_NUMBER), 7)           -> "Модуль 7"
//   Format("%-12s|", std::string("Ошибка"))      -> "Ошибка      |"
//
// Each conversion of the pattern must match the kind of its argument: d i u o x X c take
// an integer, f F e E g G a A a floating-point number, s a text; "%%" is a percent sign.
// Flags (- + space # 0), a decimal width and precision and the length modifiers hh h l ll
// z j t (integers) or l L (floating point) are honoured; an integer is narrowed to the
// type its length modifier names, as printf would. The pattern must use every argument
// exactly once, in order.
//
// Widths and precisions count bytes of the code page 1251 form of the text (one byte per
// character), as the program's file layouts require; a character code page 1251 cannot
// carry comes out as '?' from a %s conversion. Literal parts of the pattern are copied
// unchanged.
//
// Fails (returns nothing) when a conversion does not match its argument's kind, when
// arguments are missing or left over, and for conversions it does not allow (%n, %p, %*d,
// unknown letters, a lone '%' at the end, widths or precisions above 4096).
// Pure functions, thread-safe.

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/StringTable.h"

namespace kestrava {

// One argument of Format; refers to, and does not copy, a text argument.
class FormatArg {
 public:
  enum class Kind { Integer, Real, Text };

  template <std::integral T>
  FormatArg(T value) : kind_(Kind::Integer), integer_(static_cast<long long>(value)) {}  // NOLINT
  template <std::floating_point T>
  FormatArg(T value) : kind_(Kind::Real), real_(static_cast<double>(value)) {}  // NOLINT
  FormatArg(const char* text) : kind_(Kind::Text), text_(text != nullptr ? text : "") {}  // NOLINT
  FormatArg(const std::string& text) : kind_(Kind::Text), text_(text) {}  // NOLINT
  FormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}  // NOLINT

  Kind kind() const { return kind_; }
  long long integer() const { return integer_; }
  double real() const { return real_; }
  std::string_view text() const { return text_; }

 private:
  Kind kind_;
  long long integer_ = 0;
  double real_ = 0.0;
  std::string_view text_;
};

// Fills `pattern` (UTF-8) with `args`; nothing on a mismatch (see above).
std::optional<std::string> FormatArgs(std::string_view pattern, std::span<const FormatArg> args);

template <typename... Args>
std::optional<std::string> Format(std::string_view pattern, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg(0)};
  return FormatArgs(pattern, std::span<const FormatArg>(list, sizeof...(Args)));
}

// Fills the string table's pattern `id`.
template <typename... Args>
std::optional<std::string> Format(StringId id, const Args&... args) {
  return Format(std::string_view(Text(id)), args...);
}

}  // namespace kestrava
