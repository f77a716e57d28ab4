#pragma once
// The password entry window on Qt: a prompt, the check box that clears the held
// password, "Пароль:" and an edit that shows only hidden characters, "Да" (default) and
// "Отмена". Modeless; Escape and the close box count as "Отмена". It shows what
// CPasswordDialog tells it and forwards every action to it. UI thread only.

#include <QDialog>

#include "access/PasswordDialogView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrava {

class CPasswordDialog;

class PasswordWindow : public QDialog, public PasswordDialogView {
  Q_OBJECT

 public:
  // `logic` must outlive the window; the window does not attach itself.
  PasswordWindow(CPasswordDialog& logic, QWidget* parent);

  void SetControlText(PasswordControl control, const std::string& text) override;
  void SetPasswordText(const std::string& text) override;
  std::string PasswordText() const override;
  void SetClearChecked(bool checked) override;
  bool IsClearChecked() const override;
  void ShowClearBox(bool visible) override;
  void EnableEdit(bool enabled) override;
  void FocusEdit() override;
  void Present() override;
  void Hide() override;

  // The controls, for tests and screenshots.
  QLabel* prompt() const { return prompt_; }
  QCheckBox* clearBox() const { return clear_; }
  QLineEdit* edit() const { return edit_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;  // "Да" and Enter
  void reject() override;  // "Отмена", Escape and the close box

 private:
  CPasswordDialog& logic_;
  QLabel* prompt_;
  QCheckBox* clear_;
  QLabel* label_;
  QLineEdit* edit_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace kestrava
