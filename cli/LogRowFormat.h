#pragma once
// The rows of a log window's list as kestrava-cli log prints them, in one of three
// formats:
//   text  the four column texts as the window shows them, tab-separated;
//   csv   UTF-8, a header row, then one row per event:
//         time,chain,relative,units,unit_names,code,event
//   json  one object per line with the same items ("units" and "unit_names" arrays,
//         "code" a number or null).
// `time` is the event's absolute moment in ISO 8601 local time with its UTC offset
// (2026-12-18T21:40:05.123+01:00), empty for an undated row; `chain` is then its chain
// letter with its distance from the chain's oldest row ("Z", "Z + 0:00:05.0"), empty for a
// dated row; `relative` is the relative time column ("+  0:00:00.4"), empty where it shows
// none; `units` the numbers of the units that reported the event and `unit_names` their
// names; `code` the event code (empty or null for the log-cleared marker and an entry
// without data) and `event` the event column's text.
//
// A row number above 0 is put first (a "row" column or item): kestrava-cli log --follow
// numbers the rows so that a line repeating a number updates that row.
// Text and CSV cells have their control characters replaced, so that a text from a
// module cannot act on the terminal. Pure functions; FormatLogRow reads the local time
// zone.

#include <string>

namespace kestrava {

class LogRowList;

enum class LogFormat { Text, Csv, Json };

// "text", "csv" or "json"; false for anything else.
bool ParseLogFormat(const std::string& name, LogFormat* format);

// The line printed before the first row ("" for text and JSON), with its line end.
std::string LogFormatHeader(LogFormat format, bool numbered);

// The row at `position` of `rows` (an event row, not the status row) as one line with
// its line end; `rowNumber` 0 for none.
std::string FormatLogRow(LogFormat format, const LogRowList& rows, int position, int rowNumber);

}  // namespace kestrava
