#pragma once
// A parameter window stand-in that knows the parameters of a small table. UI thread only.

#include <map>
#include <string>
#include <utility>

#include "monitor/ParameterDescriber.h"

namespace kestrava::test {

class FakeDescriber : public ParameterDescriber {
 public:
  // index -> (name, unit appended to the decimal value)
  explicit FakeDescriber(std::map<int, std::pair<std::string, std::string>> known) : known_(std::move(known)) {}
  bool DescribeParameter(int index, int rawValue, std::string* name, std::string* valueText) const override {
    const auto it = known_.find(index);
    if (it == known_.end()) return false;
    *name = it->second.first;
    *valueText = std::to_string(rawValue) + it->second.second;
    return true;
  }

 private:
  std::map<int, std::pair<std::string, std::string>> known_;
};

}  // namespace kestrava::test
