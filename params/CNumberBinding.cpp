#include "params/CNumberBinding.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/TextHelpers.h"

namespace kestrava {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

CNumberBinding::CNumberBinding(int controlId, StringId unitId, double scale, double offset, int decimals)
    : edit_(controlId, *this), unitId_(unitId), scale_(scale), offset_(offset), decimals_(decimals) {}

// The value in fixed notation with the binding's decimals; to_chars keeps the point
// whatever locale the program runs in.
std::string CNumberBinding::Shown(int raw) const {
  const double value = static_cast<uint16_t>(raw) * scale_ + offset_;
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals_);
  if (error != std::errc()) return std::string();
  return std::string(buffer, end);
}

void CNumberBinding::Write(int value) { edit_.SetText(value >= 0 ? Shown(value) : std::string()); }

int CNumberBinding::Read() const {
  const std::string& text = edit_.Text();
  if (text.empty()) return -1;
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && IsBlank(*begin)) ++begin;
  if (begin < end && *begin == '+') {
    ++begin;
    if (begin < end && *begin == '-') return -2;
  }
  double number = 0;
  const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
  if (error != std::errc() || stop == begin || !std::isfinite(number)) return -2;
  for (const char* rest = stop; rest < end; ++rest)
    if (!IsBlank(*rest)) return -2;
  const double raw = (number - offset_) / scale_ + 0.5;
  if (!(raw >= 0) || raw >= 65536) return -2;
  return static_cast<int>(raw);
}

std::string CNumberBinding::FormatValue(int value) const { return Shown(value) + Text(unitId_); }

std::string CNumberBinding::AllowedText(int lo, int hi) const {
  return Shown(lo) + " ... " + Shown(hi) + Text(unitId_);
}

size_t CNumberBinding::Parse(std::string_view text, bool checkOnly) {
  const std::optional<std::string> inner = UnquoteText(text);
  if (!inner) return 0;
  // A TAB is the one control character a line can hold, and a save leaves it out. Around
  // the number it is white space, as the edit reads it ("230<TAB>" is 230 and saved so);
  // between its characters it would turn "4<TAB>0", which is no number, into a saved "40".
  // The edit gets the text without its TABs, as the save will write it, so that a text
  // that is no number ("23O<TAB>") shows what a save and a load of that save show.
  const size_t first = inner->find_first_not_of(" \t");
  const size_t last = inner->find_last_not_of(" \t");
  if (first != std::string::npos && inner->find('\t', first) < last) return 0;
  if (!checkOnly) {
    std::string withoutTabs = *inner;
    withoutTabs.erase(std::remove(withoutTabs.begin(), withoutTabs.end(), '\t'), withoutTabs.end());
    edit_.SetText(withoutTabs);
  }
  return inner->size() + 2;
}

std::string CNumberBinding::GetFileText() const { return QuoteText(edit_.Text()); }

}  // namespace kestrava
