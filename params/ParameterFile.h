#pragma once
// The parameter file of the inverter and bypass windows: single-byte code page 1251
// text with CR LF line ends.
//
//   line 1   * файл параметров Kestrava 2.6 (<file header title>) *
//   line 2   (empty)
//   line 3   "<comment>"
//   line 4   (empty)
//   line 5.. <keyword, left-aligned in 39 columns> <value text>
//
// Value texts: a number edit's text in double quotes ("40.0"); a switched parameter's
// switch state, ", " and its number ("0, "30"", state 1 with empty quotes); a bit
// field's bit states from bit 0 up, joined by ", " (an unbound bit gives an empty field).
// Pure functions over a catalogue's values; UI thread (the values are).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/StringTable.h"
#include "params/ParameterCatalogue.h"

namespace kestrava {

constexpr size_t kMaxParameterFileSize = 1000000;

// The file's bytes in the pieces that are written one by one: the header with its
// blank line, the quoted comment (UTF-8 `comment`) with its blank line, then one piece
// per known parameter whose controls hold something.
std::vector<std::string> ParameterFilePieces(const ParameterCatalogue& catalogue, const std::string& comment);

// What a file holds for a catalogue, checked against its values without changing any.
struct ParameterFileContent {
  std::string error;                             // empty when the file was accepted
  std::string comment;                           // UTF-8
  std::vector<std::optional<std::string>> texts; // by slot: the value text (UTF-8) the file gave
  std::string ignored;                           // names of the parameters the module lacks, each with CR LF
};

// Checks `bytes` (the whole file) line by line; the first error ends it with its text
// (with the line number). Unknown slots are left out and listed in `ignored`.
ParameterFileContent ParseParameterFile(std::string_view bytes, const ParameterCatalogue& catalogue);

// Reads the whole file at `path` into `*bytes`; 0 on success, otherwise the text of
// the failure: 4041 cannot open (a folder included), 4042 size unknown (not a regular
// file), above the limit or short read, 4039 no memory.
StringId ReadParameterFile(const std::string& path, std::string* bytes);

// Saves `pieces` (one write each) as the file at `path` through the program's file
// writer (app/FileWriter.h: links, hard links, owner and mode kept, and what a failed
// save leaves). 0 on success, 4041 when the file cannot be created or opened or is
// refused (read-only, not a file), 4044 when a write, the flush or the replacing failed.
StringId WriteFileReplacing(const std::string& path, const std::vector<std::string>& pieces);

// The file name with its extension, without the folder.
std::string FileNameOf(const std::string& path);

}  // namespace kestrava
