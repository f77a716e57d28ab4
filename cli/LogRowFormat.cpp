/*
 * Turns one row of a log window's list into an output line. Text lines are built straight from the
 * list's cells, while csv and json first go through ItemsOf, so both carry the same items and
 * differ only in how CsvLine and JsonRowLine write them. The header and the rows have to be asked
 * for with matching numbering, or the csv columns shift by one.
 */
#include "cli/LogRowFormat.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/CsvText.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"
#include "cli/JsonLine.h"
#include "cli/TerminalText.h"
#include "eventlog/LogRow.h"
#include "eventlog/LogRowList.h"

namespace kestrava {

namespace {

constexpr int kTimeColumn = 0;
constexpr int kIntervalColumn = 1;
// Column 2 has no constant because ItemsOf takes the units from the row's moduleMask and not from
// a cell.
constexpr int kEventColumn = 3;
constexpr int kUnitsInMask = 23;  // units 0 .. 22

// A cell of the tab-separated text: as TerminalText gives it, and a TAB inside it, which
// would end the column, replaced too.
std::string TextCell(std::string_view text) {
  std::string safe = TerminalText(text);
  std::replace(safe.begin(), safe.end(), '\t', kReplacedCharacter);
  return safe;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The items every machine-readable row carries, as texts.
struct RowItems {
  std::string time;
  std::string chain;
  std::string relative;
  std::vector<int> units;
  std::vector<std::string> unitNames;
  int code = -1;
  std::string event;
};

// For a position without an item the result stays at its defaults: empty texts, no units and code
// -1. Otherwise either time or chain is filled, depending on whether the row is dated.
RowItems ItemsOf(const LogRowList& rows, int position) {
  RowItems items;
  const LogRow* row = rows.Item(position);
  if (row == nullptr) return items;
  if (row->dated) {
    // Builds milliseconds and drops the finer part: 5 seconds and 123456 microseconds give 5123.
    items.time = IsoLocalTime(row->time.seconds * 1000 + row->time.micros / 1000);
  } else {
    items.chain = rows.Cell(position, kTimeColumn);
    while (!items.chain.empty() && items.chain.back() == ' ') items.chain.pop_back();
  }
  items.relative = rows.Cell(position, kIntervalColumn);
  // The window shows a placeholder text where there is no relative time; machine-readable output
  // has an empty item instead.
  if (items.relative == Text(IDS_LOG_NONE)) items.relative.clear();
  for (int unit = 0; unit < kUnitsInMask; ++unit) {
    // Bit n stands for unit n, so a mask of 0x9 gives units 0 and 3. Numbers and names are added
    // together and stay in step.
    if ((row->moduleMask & (1u << unit)) == 0) continue;
    items.units.push_back(unit);
    items.unitNames.push_back(ModuleName(unit, kNameList));
  }
  items.code = row->eventCode;
  items.event = rows.Cell(position, kEventColumn);
  return items;
}

std::string CsvLine(const RowItems& items, int rowNumber) {
  std::vector<std::string> numbers;
  for (const int unit : items.units) numbers.push_back(std::to_string(unit));
  std::vector<std::string> fields;
  // This order has to match the column names in LogFormatHeader, including the optional row number
  // in front.
  if (rowNumber > 0) fields.push_back(std::to_string(rowNumber));
  fields.push_back(items.time);
  fields.push_back(items.chain);
  fields.push_back(items.relative);
  fields.push_back(Joined(numbers, " "));
  fields.push_back(Joined(items.unitNames, ", "));
  fields.push_back(items.code >= 0 ? std::to_string(items.code) : std::string());
  fields.push_back(items.event);
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    // Control characters are replaced before CsvField sees the text, so any quoting it adds is
    // applied to the final content.
    line += CsvField(TextCell(fields[i]));
  }
  return line + "\n";
}

std::string JsonRowLine(const RowItems& items, int rowNumber) {
  nlohmann::ordered_json document;
  if (rowNumber > 0) document["row"] = rowNumber;
  document["time"] = items.time;
  document["chain"] = items.chain;
  document["relative"] = items.relative;
  document["units"] = items.units;
  document["unit_names"] = items.unitNames;
  // Code 0 is a real value and is written as a number; only a negative code becomes null, which is
  // what a default-constructed JSON value is.
  document["code"] = items.code >= 0 ? nlohmann::ordered_json(items.code) : nlohmann::ordered_json();
  document["event"] = items.event;
  return JsonLine(document) + "\n";
}

}  // namespace

bool ParseLogFormat(const std::string& name, LogFormat* format) {
  if (name == "text") return *format = LogFormat::Text, true;
  if (name == "csv") return *format = LogFormat::Csv, true;
  if (name == "json") return *format = LogFormat::Json, true;
  return false;
}

std::string LogFormatHeader(LogFormat format, bool numbered) {
  if (format != LogFormat::Csv) return std::string();
  // `numbered` has to agree with the row numbers passed to FormatLogRow: above 0 when true, 0 when
  // false.
  return std::string(numbered ? "row," : "") + "time,chain,relative,units,unit_names,code,event\n";
}

std::string FormatLogRow(LogFormat format, const LogRowList& rows, int position, int rowNumber) {
  switch (format) {
    case LogFormat::Csv: return CsvLine(ItemsOf(rows, position), rowNumber);
    case LogFormat::Json: return JsonRowLine(ItemsOf(rows, position), rowNumber);
    case LogFormat::Text: break;
  }
  // The number and its tab are left out together for row number 0, so an unnumbered line starts
  // with the first cell.
  std::string line = rowNumber > 0 ? std::to_string(rowNumber) + "\t" : std::string();
  for (int column = 0; column < LogRowList::kColumns; ++column) {
    if (column > 0) line += '\t';
    // Tabs inside a cell are replaced by TextCell, so the tabs in the line are exactly the
    // separators added here.
    line += TextCell(rows.Cell(position, column));
  }
  return line + "\n";
}

}  // namespace kestrava
