#pragma once
// The password change dialog on Qt: the introduction, the old password, the check box
// "Разрешить защиту паролем " with its text left of the box, the rules, the new password
// and its confirmation (every edit shows only hidden characters), "Установить" (default)
// and "Отмена". Modal; Escape and the close box count as "Отмена". It shows what
// CChangePasswordDialog tells it and forwards every action to it. UI thread only.

#include <QDialog>

#include "access/ChangePasswordDialogView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrava {

class CChangePasswordDialog;

class ChangePasswordDialogWidget : public QDialog, public ChangePasswordDialogView {
  Q_OBJECT

 public:
  // `logic` must outlive the widget; the widget does not attach itself.
  ChangePasswordDialogWidget(CChangePasswordDialog& logic, QWidget* parent);

  void SetControlText(ChangePasswordControl control, const std::string& text) override;
  void EnableControl(ChangePasswordControl control, bool enabled) override;
  void SetProtectChecked(bool checked) override;
  bool IsProtectChecked() const override;
  std::string EditText(ChangePasswordControl edit) const override;
  void ClearEdit(ChangePasswordControl edit) override;
  void RunModal() override;
  void EndDialog() override;

  // The controls, for tests and screenshots.
  QLineEdit* edit(ChangePasswordControl edit) const;
  QCheckBox* protectBox() const { return protect_; }
  QPushButton* setButton() const { return set_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* label(ChangePasswordControl control) const;

  void accept() override;  // "Установить" and Enter
  void reject() override;  // "Отмена", Escape and the close box

 private:
  QWidget* Control(ChangePasswordControl control) const;

  CChangePasswordDialog& logic_;
  QLabel* intro_;
  QLabel* oldLabel_;
  QLineEdit* old_;
  QCheckBox* protect_;
  QLabel* rules_;
  QLabel* newLabel_;
  QLineEdit* new_;
  QLabel* confirmLabel_;
  QLineEdit* confirm_;
  QPushButton* set_;
  QPushButton* cancel_;
};

}  // namespace kestrava
