#pragma once
// One parameter of a catalogue: the value the module reported with its allowed range
// (the system value), the value the controls hold (the entry), and the bindings to
// those controls. From these it decides whether the parameter is changed or
// acceptable, how its controls are marked, and which value a set sends. Values travel
// as int, -1 meaning empty. A value owns its bindings; it is owned by its catalogue.
// UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/StringTable.h"
#include "params/MarkedControls.h"

namespace kestrava {

class CControlBinding;
class CParameterValue;

// What a value needs of the window that holds it (the parameter bar).
class ParameterValueOwner {
 public:
  virtual ~ParameterValueOwner() = default;
  // Shows `text` in the status line as the description of `value`.
  virtual void ShowInfo(CParameterValue* value, const std::string& text) = 0;
  // Empties the status line if it describes `value` (null: whatever it shows).
  virtual void ClearInfo(CParameterValue* value) = 0;
  // The user changed an entry.
  virtual void OnEntryChanged() = 0;
};

class CParameterValue {
 public:
  CParameterValue() = default;
  virtual ~CParameterValue();
  CParameterValue(const CParameterValue&) = delete;
  CParameterValue& operator=(const CParameterValue&) = delete;

  // `owner` must outlive the value.
  void Attach(ParameterValueOwner* owner, StringId nameId, StringId keywordId);
  std::string GetName() const { return Text(nameId_); }
  std::string GetKeyword() const { return Text(keywordId_); }

  bool IsKnown() const { return known_; }
  // Not frozen, not held and known.
  bool IsActive() const { return !frozen_ && holdCount_ == 0 && known_; }
  bool IsAcceptable() const;
  bool IsChanged() const;
  uint16_t ValueToSend() const { return holdCount_ > 0 ? systemValue_ : entry_; }
  uint16_t SystemValue() const { return systemValue_; }
  bool LimitsKnown() const { return limitsKnown_; }
  uint16_t Min() const { return min_; }
  uint16_t Max() const { return max_; }
  bool EntryValid() const { return entryValid_; }
  uint16_t Entry() const { return entry_; }
  bool IsHeld() const { return holdCount_ > 0; }
  ControlMark Mark() const;

  void MarkKnown();
  void MarkUnknown();
  void SetLimits(uint16_t value, uint16_t min, uint16_t max);
  void SetSystemValue(uint16_t value) { systemValue_ = value; }
  void ClearLimits() { limitsKnown_ = false; }
  void ShowSystemValue();
  void ClearEntry();
  void Freeze();
  void Unfreeze();
  void Hold();
  void Release();
  // A control of the value changed (only an active value takes it).
  void OnControlChanged();
  void UpdateMark() { SetMark(Mark()); }

  // Puts the description of the parameter, with `focus` the binding that has the
  // focus, into the owner's status line; an inactive value clears it instead.
  virtual void ShowInfo(const CControlBinding* focus) = 0;
  void ClearInfo();
  // Parses the value text of a file line; unless `checkOnly` puts it into the controls
  // (the file reader applies only texts it has checked). A check changes nothing.
  virtual bool ParseFileText(std::string_view text, bool checkOnly) = 0;
  // The controls' value in file form; empty when the controls hold nothing.
  virtual std::string GetFileText() const = 0;
  virtual std::string FormatValue(int value) const = 0;
  virtual void WriteControl(int value) = 0;
  virtual void ReadControl() = 0;
  virtual void SetMark(ControlMark mark) = 0;
  // Every control of the value, in the order of its bindings.
  virtual std::vector<CMarkedControl*> Controls() const = 0;
  // The allowed values as the status line gives them, for every binding of the value
  // ("lo ... hi" of a number edit, the states of a switch), joined by " / ".
  virtual std::string AllowedText() const = 0;
  // The bindings in the order the value was given them.
  std::vector<const CControlBinding*> Bindings() const;

 protected:
  // The status line's shape: the title, and with known limits the allowed and the
  // current value.
  void ShowInfoText(const std::string& title, const std::string& allowed, const std::string& current);
  void SetEntry(uint16_t entry) { entry_ = entry; entryValid_ = true; }
  void SetEntryRaw(uint16_t entry) { entry_ = entry; }
  void InvalidateEntry() { entryValid_ = false; }
  // Takes ownership of `binding` (may be null) and attaches it to this value.
  template <typename Binding>
  Binding* Adopt(std::unique_ptr<Binding> binding) {
    Binding* raw = binding.get();
    if (raw != nullptr) AdoptBinding(std::move(binding));
    return raw;
  }

 private:
  ParameterValueOwner* owner_ = nullptr;
  StringId nameId_ = static_cast<StringId>(0);
  StringId keywordId_ = static_cast<StringId>(0);
  bool frozen_ = true;
  uint8_t holdCount_ = 0;
  bool known_ = false;
  bool entryValid_ = false;
  uint16_t entry_ = 0;
  bool limitsKnown_ = false;
  uint16_t systemValue_ = 0;
  uint16_t min_ = 0;
  uint16_t max_ = 0;
  void AdoptBinding(std::unique_ptr<CControlBinding> binding);
  std::vector<std::unique_ptr<CControlBinding>> owned_;
};

}  // namespace kestrava
