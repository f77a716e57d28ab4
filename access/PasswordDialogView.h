#pragma once
// The screen side of the password entry window: a prompt, the check box "Очистить пароль
// в памяти Kestrava", the label "Пароль:", a password-style edit (characters hidden),
// "Да" and "Отмена". The view shows what CPasswordDialog tells it and forwards the check
// box, "Да", "Отмена" and the close box to it. UI thread only.

#include <string>

namespace kestrava {

// The controls, numbered as in the window's template.
enum class PasswordControl : int {
  Title = 0,
  Prompt = 1200,
  ClearHeld = 1199,
  Label = -1,  // "Пароль:" has no id of its own
  Edit = 1042,
  OkButton = 1,      // default button
  CancelButton = 2,  // also the escape key and the close box
};

class PasswordDialogView {
 public:
  virtual ~PasswordDialogView() = default;

  // The title, the prompt, the check box's and the label's texts and the button texts.
  virtual void SetControlText(PasswordControl control, const std::string& text) = 0;
  // The password edit's text. The view shows it only as hidden characters.
  virtual void SetPasswordText(const std::string& text) = 0;
  virtual std::string PasswordText() const = 0;
  virtual void SetClearChecked(bool checked) = 0;
  virtual bool IsClearChecked() const = 0;
  virtual void ShowClearBox(bool visible) = 0;
  virtual void EnableEdit(bool enabled) = 0;
  virtual void FocusEdit() = 0;
  // Shows the window (restored if minimised) and raises it.
  virtual void Present() = 0;
  virtual void Hide() = 0;
};

}  // namespace kestrava
