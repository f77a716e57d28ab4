#pragma once
// What the event log asks of a parameter window to put a parameter-change event in
// words. Implemented by the parameter bars; the log holds non-owning pointers. UI
// thread only.

#include <string>

namespace kestrava {

class ParameterDescriber {
 public:
  virtual ~ParameterDescriber() = default;
  // False when `index` is at or beyond the catalogue's slot count or its slot is
  // empty; otherwise `*name` is the parameter's name and `*valueText` the text of
  // `rawValue` with its unit, as the window would show it, and true.
  virtual bool DescribeParameter(int index, int rawValue, std::string* name, std::string* valueText) const = 0;
};

}  // namespace kestrava
