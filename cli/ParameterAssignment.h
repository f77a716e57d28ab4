#pragma once
// `params set KEY=VALUE ...`: the values typed into a window's controls from the command
// line. KEY is a parameter's file keyword (case included). VALUE is what the
// parameter's line of a parameter file holds, or for a parameter with a number edit
// the number alone: InputLowStopLevel=42.0 (or ="42.0"), OverloadRestartAttempts=5
// (switch in the ordinary state, or =0,"5"), OverloadRestartAttempts=1,"" (the special
// value), BitField1=1. UI thread only (the values are).

#include <string>
#include <vector>

namespace kestrava {

class ParameterCatalogue;

struct ParameterAssignment {
  int slot = -1;
  std::string keyword;
  std::string value;     // VALUE as given
  std::string fileText;  // VALUE in the form of a file line
};

// Parses the words against `catalogue`; false with `*error` for a word without "=", a
// keyword the window does not have, or one given twice.
bool ParseAssignments(const std::vector<std::string>& words, const ParameterCatalogue& catalogue,
                      std::vector<ParameterAssignment>* assignments, std::string* error);

// Puts every value into its controls, as typing it would; false with `*error` when a
// value does not parse or is no valid entry (a number that is no number, a switch
// without its number). Only the given parameters' controls change.
bool ApplyAssignments(const std::vector<ParameterAssignment>& assignments, const ParameterCatalogue& catalogue,
                      std::string* error);

// After ApplyAssignments on values the module reported: false with `*error` when a
// given parameter is not known to the module, or is held at the module's value because
// its switch stands for the special value (its control is inactive in the window).
bool AssignmentsSettable(const std::vector<ParameterAssignment>& assignments, const ParameterCatalogue& catalogue,
                         std::string* error);

}  // namespace kestrava
