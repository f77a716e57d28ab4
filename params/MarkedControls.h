#pragma once
// The state of the controls of the parameter pages, kept by the core: an edit's text, a
// check box's or radio button's check state, and every control's mark and enabled
// state. A widget of the desktop program shows one of these and follows it through
// ControlObserver; it reports the user's typing, focus changes and clicks with the On*
// calls, which reach the control's binding. Tests and the command-line tool use them
// without any widget. UI thread only.

#include <string>

namespace kestrava {

// How a control is marked: Changed yellow, Unacceptable pink, Inactive disabled.
enum class ControlMark : int { Normal = 0, Changed = 1, Unacceptable = 2, Inactive = 3 };

class CControlBinding;

// Told after any change of a control's text, check state, mark or enabled state.
class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void ControlUpdated() = 0;
};

class CMarkedControl {
 public:
  // `binding` owns the control and receives its events.
  CMarkedControl(int controlId, CControlBinding& binding) : binding_(binding), controlId_(controlId) {}
  virtual ~CMarkedControl() = default;
  CMarkedControl(const CMarkedControl&) = delete;
  CMarkedControl& operator=(const CMarkedControl&) = delete;

  int ControlId() const { return controlId_; }
  ControlMark Mark() const { return mark_; }
  // Controls start disabled; the first mark applied sets their enabled state.
  bool Enabled() const { return enabled_; }
  // Nothing when `mark` is the one recorded; otherwise records it and enables the
  // control exactly when it is not Inactive.
  void SetMark(ControlMark mark);
  // `observer` (may be null) must outlive the control or be detached first.
  void SetObserver(ControlObserver* observer) { observer_ = observer; }

  // The control gained the focus: its parameter's description goes to the status line.
  void OnFocusGained();

 protected:
  void Notify();
  CControlBinding& binding_;

 private:
  int controlId_;
  ControlMark mark_ = ControlMark::Changed;
  bool enabled_ = false;
  ControlObserver* observer_ = nullptr;
};

// A number edit. The user's typing is taken into the value only when the edit loses
// the focus (and when the values are frozen or released).
class CMarkedEdit : public CMarkedControl {
 public:
  using CMarkedControl::CMarkedControl;
  const std::string& Text() const { return text_; }
  // Set by the program (its binding).
  void SetText(const std::string& text);
  // The user changed the text; nothing else happens until the focus leaves.
  void OnUserText(const std::string& text) { text_ = text; }
  void OnFocusLost();

 private:
  std::string text_;
};

// A check box (three-state: -1 indeterminate, 0 unticked, 1 ticked) or one radio button
// of a pair (0 or 1). Its binding, not the button's own checking, decides the state.
class CMarkedButton : public CMarkedControl {
 public:
  using CMarkedControl::CMarkedControl;
  int CheckState() const { return checkState_; }
  void SetCheckState(int state);
  void OnFocusLost();
  void OnClicked();

 private:
  int checkState_ = 0;
};

}  // namespace kestrava
