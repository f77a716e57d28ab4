#pragma once
// The event log text file: its layout (written through app/FileWriter.h). Pure
// functions, thread-safe.

#include <string>
#include <vector>

#include "eventlog/LogRowList.h"

namespace kestrava {

// One "<unit name> ID: <identification>" line of the file's head (UTF-8).
struct ExportedUnit {
  std::string name;
  std::string identification;
};

// The whole file in code page 1251 with CR LF line ends: the creation line with
// `created`, an empty line, one line per unit, an empty line, the column headings, an
// empty line, then every row that has an item, its columns 0 and 2 left-aligned and
// column 1 right-aligned in the widest of their texts and headings (counted in bytes),
// five spaces apart.
std::string LogExportText(const std::string& created, const std::vector<ExportedUnit>& units,
                          const LogRowList& rows);

}  // namespace kestrava
