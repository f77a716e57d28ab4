#pragma once
// `params diff`: what two sides hold for each parameter of a window, and one line per
// parameter where they differ. A side is taken from the window's controls (with a file
// loaded into them) or from the values the module reported with its last read. Values
// are compared as the window would send them, so "40" and "40.0" are the same value,
// and a switch standing for its special value makes the number beside it irrelevant.
// UI thread only (the values are).

#include <cstdint>
#include <string>
#include <vector>

namespace kestrava {

class CParameterBar;
class ParameterCatalogue;

// One side's hold on one parameter.
struct ParameterSide {
  bool given = false;  // a file line gave it, or the module reported it
  bool valid = false;  // `value` is a value the window could send
  uint16_t value = 0;
  std::string text;    // the value in the window's words, or the controls' file text when not valid
};
using ParameterSides = std::vector<ParameterSide>;  // by slot; empty slots stay not given

// What the controls of the known parameters hold (a file just loaded into them).
ParameterSides EntriesOf(const ParameterCatalogue& catalogue);
// The values the module reported for the known parameters whose limits were read.
ParameterSides ModuleValuesOf(const ParameterCatalogue& catalogue);

bool SidesDiffer(const ParameterSide& a, const ParameterSide& b);

// Two files: "keyword<TAB>text A<TAB>text B\n" for every parameter where they differ; a
// side without the parameter shows "-".
std::string FileDifferences(const ParameterCatalogue& catalogue, const ParameterSides& a, const ParameterSides& b);

// A file against the module, with the file loaded into `bar` after a read:
// "keyword<TAB>module's text<TAB>file's text<TAB>what a set would do\n" for every
// parameter where they differ. What a set would do: "to be set"; "held" (its switch
// stands for the special value, so the module's value is kept); "outside the limits
// <allowed values>" or "no valid value" (the set is refused); "unknown to the module"
// (the file gives a parameter the module does not have; the load ignores it).
// `asGiven` is the file as loaded before the module was read, when every parameter was
// taken.
std::string ModuleDifferences(const CParameterBar& bar, const ParameterSides& module, const ParameterSides& file,
                              const ParameterSides& asGiven);

}  // namespace kestrava
