#pragma once
// A number edit: shown value = raw x scale + offset with a fixed number of decimals,
// always with a point as the decimal separator whatever the user's locale. The unit
// is appended in messages, never in the edit. UI thread only.

#include "app/StringTable.h"
#include "params/CControlBinding.h"

namespace kestrava {

class CNumberBinding : public CControlBinding {
 public:
  // `unitId` 0: no unit text. `decimals` 0 .. 9.
  CNumberBinding(int controlId, StringId unitId, double scale, double offset, int decimals);

  void Write(int value) override;
  // Empty text -1; -2 when the text is no decimal number (surrounding white space
  // allowed) or its raw value, rounded to the nearest (halves up), is outside 0 .. 65535.
  int Read() const override;
  void SetMark(ControlMark mark) override { edit_.SetMark(mark); }
  std::string FormatValue(int value) const override;
  std::string AllowedText(int lo, int hi) const override;
  // The file form is the edit's text between double quotes.
  size_t Parse(std::string_view text, bool checkOnly) override;
  std::string GetFileText() const override;
  std::string ShownText() const override { return edit_.Text(); }
  std::vector<CMarkedControl*> Controls() override { return {&edit_}; }

  CMarkedEdit& Edit() { return edit_; }
  const CMarkedEdit& Edit() const { return edit_; }

 private:
  std::string Shown(int raw) const;

  CMarkedEdit edit_;
  StringId unitId_;
  double scale_;
  double offset_;
  int decimals_;
};

}  // namespace kestrava
