#pragma once
// The link between a parameter value and the controls that show it, with the text
// forms of its values: for messages and the status line, for allowed ranges and for
// parameter files. Raw values are 0 .. 65535; -1 means empty or unknown. A binding owns
// its controls and is owned by its value. UI thread only.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "params/MarkedControls.h"

namespace kestrava {

class CParameterValue;

class CControlBinding {
 public:
  CControlBinding() = default;
  virtual ~CControlBinding() = default;
  CControlBinding(const CControlBinding&) = delete;
  CControlBinding& operator=(const CControlBinding&) = delete;

  void Attach(CParameterValue* owner) { owner_ = owner; }
  CParameterValue* Owner() const { return owner_; }

  // Shows `value` in the controls; -1 shows an empty or unknown state.
  virtual void Write(int value) = 0;
  // The value in the controls (0 .. 65535), -1 when empty or nothing is selected,
  // another negative number when the text is invalid.
  virtual int Read() const = 0;
  // A control of the binding reports a change (an edit lost the focus, a button was
  // clicked); the base tells the owner.
  virtual void OnControlEvent(CMarkedControl* control);
  virtual void SetMark(ControlMark mark) = 0;
  // The text of a raw value for messages and the status line.
  virtual std::string FormatValue(int value) const = 0;
  // The text of an allowed range of raw values.
  virtual std::string AllowedText(int lo, int hi) const = 0;
  // Parses the file form at the start of `text`: the number of characters consumed,
  // 0 on failure. Unless `checkOnly`, the parsed value is also written to the controls.
  virtual size_t Parse(std::string_view text, bool checkOnly) = 0;
  // The controls' current value in parameter-file form.
  virtual std::string GetFileText() const = 0;
  // What the controls show in words: an edit's text, the word of a box's or a pair's
  // state (empty while it has none).
  virtual std::string ShownText() const = 0;
  // The controls, for the page that shows them.
  virtual std::vector<CMarkedControl*> Controls() = 0;

 private:
  CParameterValue* owner_ = nullptr;
};

}  // namespace kestrava
