/*
 * Lays out the log in two passes over the rows: the first measures column widths, the second fills
 * a line pattern built from them. Text stays UTF-8 until the closing conversion, so widths are
 * measured on converted copies.
 */
#include "eventlog/LogTextExport.h"

#include <algorithm>

#include "app/Cp1251.h"
#include "app/Format.h"
#include "app/StringTable.h"

namespace kestrava {

std::string LogExportText(const std::string& created, const std::vector<ExportedUnit>& units,
                          const LogRowList& rows) {
  const std::string headings[4] = {Text(IDS_LOG_COLUMN_TIME), Text(IDS_LOG_COLUMN_INTERVAL),
                                   Text(IDS_LOG_COLUMN_MODULES), Text(IDS_LOG_COLUMN_EVENT)};
  size_t widths[3];
  for (int c = 0; c < 3; ++c) widths[c] = ToCp1251(headings[c]).size();
  for (int i = 0; i < rows.Count(); ++i) {
    // The status row has no item; skipping it keeps its texts from widening the columns.
    if (rows.Item(i) == nullptr) continue;
    for (int c = 0; c < 3; ++c) widths[c] = std::max(widths[c], ToCp1251(rows.Cell(i, c)).size());
  }
  // Doubled percent signs survive this first formatting: widths 20, 12 and 8 give "%-20s     %12s
  // %-8s     %s\r\n". The last column needs no width.
  const std::string line = Format("%%-%ds     %%%ds     %%-%ds     %%s\r\n", static_cast<int>(widths[0]),
                                  static_cast<int>(widths[1]), static_cast<int>(widths[2]))
                               .value_or(std::string());
  // A line that fails to format becomes empty and the export continues.
  auto fill = [&line](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    return Format(line, a, b, c, d).value_or(std::string());
  };

  std::string out = Format(IDS_LOG_FILE_HEADER, created).value_or(std::string());
  for (const ExportedUnit& unit : units) {
    out += Format("%s ID: %s\r\n", unit.name, unit.identification).value_or(std::string());
  }
  out += "\r\n";
  out += fill(headings[0], headings[1], headings[2], headings[3]);
  out += "\r\n";
  for (int i = 0; i < rows.Count(); ++i) {
    if (rows.Item(i) == nullptr) continue;
    out += fill(rows.Cell(i, 0), rows.Cell(i, 1), rows.Cell(i, 2), rows.Cell(i, 3));
  }
  return ToCp1251(out);
}

}  // namespace kestrava
