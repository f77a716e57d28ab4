#pragma once
// What `params read` and `params defaults` print of a parameter window: one line per
// parameter the module has (keyword, what each control shows, the allowed values,
// TAB-separated), or one JSON document with, per parameter of the window, the texts and
// the numbers behind them. UI thread only.

#include <string>

namespace kestrava {

class CParameterBar;

// The lines, each ending with a line feed.
std::string ParameterLines(const CParameterBar& bar);
// The JSON document in one line, ending with a line feed:
//   {"target": NAME, "status": STATUS, "parameters": [{"keyword", "text", "allowed",
//    "mark", "known", "held", "raw", "value", "rawMin", "rawMax", "min", "max", "unit",
//    "decimals", ["switch"]}, ...]}
// "raw" is the entry the controls hold, "value" its physical value (raw x scale +
// offset, in "unit" with "decimals"); "rawMin" and "rawMax" are the module's limits,
// "min" and "max" the physical range of the number edit (a switched parameter's special
// value at either end left out). Numbers the parameter does not have (no valid entry,
// limits not read, a bit field's or a switched parameter's special value, which has no
// physical value) are null. Switched parameters carry "switch": 1 for the special value,
// 0 for an ordinary one.
std::string ParameterJson(const CParameterBar& bar);

}  // namespace kestrava
