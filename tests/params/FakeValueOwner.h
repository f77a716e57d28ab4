#pragma once
// A parameter bar stand-in for the value model's tests: it keeps the status line and
// counts the entry changes. UI thread only.

#include <string>

#include "params/CParameterValue.h"

namespace kestrava::test {

class FakeValueOwner : public ParameterValueOwner {
 public:
  void ShowInfo(CParameterValue* value, const std::string& text) override {
    shown = value;
    statusLine = text;
  }
  void ClearInfo(CParameterValue* value) override {
    if (value != nullptr && value != shown) return;
    shown = nullptr;
    statusLine.clear();
  }
  void OnEntryChanged() override { ++entryChanges; }

  CParameterValue* shown = nullptr;
  std::string statusLine;
  int entryChanges = 0;
};

}  // namespace kestrava::test
