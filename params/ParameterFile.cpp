#include "params/ParameterFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "app/Cp1251.h"
#include "app/FileWriter.h"
#include "app/Format.h"
#include "app/TextHelpers.h"
#include "params/FileTextHelpers.h"

namespace kestrava {

namespace {

std::string HeaderText(const ParameterCatalogue& catalogue) {
  return ToCp1251(Format(IDS_PARAM_FILE_HEADER, Text(catalogue.Definition().fileHeaderTitle)).value_or(""));
}

std::string LineError(int line) { return Format(IDS_PARAM_FILE_LINE_ERROR, line).value_or(""); }

// Takes the file's lines one at a time. A line runs up to the first control character
// other than TAB; the white space after it (blank lines and the next line's indent
// included) belongs to its break, whose line feeds are counted.
class LineCursor {
 public:
  explicit LineCursor(std::string_view data) : data_(data) {}
  bool AtEnd() const { return position_ >= data_.size(); }
  // The number of the line Next returns.
  int LineNumber() const { return 1 + lineFeeds_; }
  // The next line; `*broken` tells whether a line break followed it.
  std::string_view Next(bool* broken) {
    const size_t start = position_;
    while (position_ < data_.size()) {
      const auto c = static_cast<unsigned char>(data_[position_]);
      if ((c < 0x20 && c != '\t') || c == 0x7F) break;
      ++position_;
    }
    const std::string_view line = data_.substr(start, position_ - start);
    int feeds = 0;
    while (position_ < data_.size() && IsFileBlank(data_[position_])) {
      if (data_[position_] == '\n') ++feeds;
      ++position_;
    }
    lineFeeds_ += feeds;
    *broken = feeds > 0;
    return line;
  }

 private:
  std::string_view data_;
  size_t position_ = 0;
  int lineFeeds_ = 0;
};

}  // namespace

std::vector<std::string> ParameterFilePieces(const ParameterCatalogue& catalogue, const std::string& comment) {
  std::vector<std::string> pieces;
  pieces.push_back(HeaderText(catalogue) + "\r\n\r\n");
  pieces.push_back(ToCp1251(QuoteText(comment)) + "\r\n\r\n");
  catalogue.ForEach([&](int, CParameterValue& value) {
    if (!value.IsKnown()) return;
    const std::string text = value.GetFileText();
    if (text.empty()) return;
    pieces.push_back(ToCp1251(Format("%-39s %s\r\n", value.GetKeyword(), text).value_or("")));
  });
  return pieces;
}

ParameterFileContent ParseParameterFile(std::string_view bytes, const ParameterCatalogue& catalogue) {
  ParameterFileContent content;
  content.texts.resize(static_cast<size_t>(catalogue.SlotCount()));
  LineCursor cursor(bytes);
  bool broken = false;
  if (cursor.Next(&broken) != HeaderText(catalogue) || !broken) {
    content.error = LineError(1);
    return content;
  }
  int number = cursor.LineNumber();
  const std::string_view commentLine = cursor.Next(&broken);
  const size_t closing = commentLine.empty() ? std::string_view::npos : commentLine.find('"', 1);
  if (!broken || commentLine.empty() || commentLine.front() != '"' || closing == std::string_view::npos ||
      !SkipBlanks(commentLine.substr(closing + 1)).empty()) {
    content.error = LineError(number);
    return content;
  }
  content.comment = FromCp1251(commentLine.substr(1, closing - 1));
  while (!cursor.AtEnd()) {
    number = cursor.LineNumber();
    const std::string_view line = cursor.Next(&broken);
    const size_t separator = line.size() > 1 ? line.find_first_of(" \t", 1) : std::string_view::npos;
    if (!broken || separator == std::string_view::npos) {
      content.error = LineError(number);
      return content;
    }
    const std::string keyword(line.substr(0, separator));
    const std::string valueText = FromCp1251(SkipBlanks(line.substr(separator)));
    int slot = -1;
    for (int i = 0; i < catalogue.SlotCount() && slot < 0; ++i)
      if (const CParameterValue* value = catalogue.Slot(i); value != nullptr && value->GetKeyword() == keyword) slot = i;
    if (slot < 0) {
      content.error = Format(IDS_PARAM_FILE_UNKNOWN, number, FromCp1251(keyword)).value_or("");
      return content;
    }
    std::optional<std::string>& given = content.texts[static_cast<size_t>(slot)];
    CParameterValue& value = *catalogue.Slot(slot);
    if (given) {
      content.error = LineError(number);
      return content;
    }
    if (!value.IsKnown()) {
      content.ignored += value.GetName() + "\r\n";
      continue;
    }
    if (!value.ParseFileText(valueText, true)) {
      content.error = LineError(number);
      return content;
    }
    given = valueText;
  }
  return content;
}

StringId ReadParameterFile(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return IDS_FILE_OPEN_FAILED;
  StringId result = static_cast<StringId>(0);
  struct stat info {};
  const bool statted = ::fstat(fd, &info) == 0;
  if (statted && S_ISDIR(info.st_mode)) {
    result = IDS_FILE_OPEN_FAILED;  // a folder opens, but not as a file to read
  } else if (!statted || !S_ISREG(info.st_mode) || info.st_size < 0 ||
             static_cast<unsigned long long>(info.st_size) > kMaxParameterFileSize) {
    result = IDS_FILE_READ_FAILED;
  } else {
    try {
      bytes->assign(static_cast<size_t>(info.st_size), '\0');
      size_t done = 0;
      while (done < bytes->size()) {
        const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
      }
      if (done != bytes->size()) result = IDS_FILE_READ_FAILED;
    } catch (const std::bad_alloc&) {
      result = IDS_NO_MEMORY;
    }
  }
  ::close(fd);
  return result;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

StringId WriteFileReplacing(const std::string& path, const std::vector<std::string>& pieces) {
  switch (FileWriter(path).Replace(pieces)) {
    case FileWriteResult::Written: return static_cast<StringId>(0);
    case FileWriteResult::OpenFailed: return IDS_FILE_OPEN_FAILED;
    case FileWriteResult::WriteFailed: break;
  }
  return IDS_PARAM_FILE_WRITE_FAILED;
}

}  // namespace kestrava
