/*
 * Wipes, writes, quotes and labels texts without keeping state. QuoteText and UnquoteText work as
 * a pair: quoting drops inner quotes, so the next quote after the opening one ends the text.
 */
#include "app/TextHelpers.h"

#include <unistd.h>

#include "app/Format.h"

namespace kestrava {

void WipeText(std::string& text) {
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    // A volatile store, so the overwrite is not dropped as a dead store before clear().
    *static_cast<volatile char*>(&*it) = 'x';
  }
  text.clear();
}

bool WriteTextToFile(int fd, std::string_view text) {
  const ssize_t written = ::write(fd, text.data(), text.size());
  // A short write, say 3 of 5 bytes, gives false without a retry, though those 3 bytes are already
  // written.
  return written >= 0 && static_cast<size_t>(written) == text.size();
}

bool WriteTextToFile(std::FILE* file, std::string_view text) {
  if (file == nullptr) return false;
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

std::string QuoteText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // As a signed char, UTF-8 bytes from 0x80 up would be negative and dropped as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"') continue;
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> UnquoteText(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  const size_t closing = text.find('"', 1);
  if (closing == std::string_view::npos) return std::nullopt;
  // With "ab"c the closing quote is at 3, so two bytes from 1 give ab; the c is ignored.
  return std::string(text.substr(1, closing - 1));
}

std::string FileFilterText(StringId description, std::string_view extension) {
  const std::string ext(extension);
  return Format(Text(IDS_FILE_FILTER), Text(description), ext, ext).value_or(std::string());
}

}  // namespace kestrava
