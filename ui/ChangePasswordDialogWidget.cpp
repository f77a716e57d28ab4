/*
 * Shows the password dialog's controls and leaves every decision to the CChangePasswordDialog it
 * refers to. User actions go to logic_ through OnProtectClicked(), OnSet() and OnCancel(); the
 * methods here let the logic set texts, read and clear edits and enable controls by their
 * ChangePasswordControl name. The constructor creates the controls without texts, so these have to
 * be set before RunModal() shows the window. The window stays open until EndDialog() is called.
 */
#include "ui/ChangePasswordDialogWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/CChangePasswordDialog.h"
#include "ui/ProgramIcon.h"

namespace kestrava {

namespace {

using C = ChangePasswordControl;

QLineEdit* PasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  // Asks input methods such as on-screen keyboards not to store or predict what is typed.
  edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  return edit;
}

QLabel* RightAligned(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

ChangePasswordDialogWidget::ChangePasswordDialogWidget(CChangePasswordDialog& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("changePasswordDialog"));
  setWindowIcon(ProgramIcon());
  // CustomizeWindowHint turns off the default title bar buttons, so just the title and the close
  // button named here are requested.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  intro_ = new QLabel(this);
  intro_->setWordWrap(true);
  oldLabel_ = RightAligned(this);
  old_ = PasswordEdit(this);
  protect_ = new QCheckBox(this);
  protect_->setLayoutDirection(Qt::RightToLeft);  // the text stands left of the box
  rules_ = new QLabel(this);
  rules_->setWordWrap(true);
  newLabel_ = RightAligned(this);
  new_ = PasswordEdit(this);
  confirmLabel_ = RightAligned(this);
  confirm_ = PasswordEdit(this);
  set_ = new QPushButton(this);
  set_->setDefault(true);
  cancel_ = new QPushButton(this);
  // Buttons in a QDialog are auto-default unless told otherwise, and cancel_ would take over the
  // default role from set_ when it gets the focus.
  cancel_->setAutoDefault(false);
  // clicked is emitted for user actions but not by setChecked(), so SetProtectChecked() does not
  // call back into the logic.
  connect(protect_, &QCheckBox::clicked, this, [this] { logic_.OnProtectClicked(); });
  connect(set_, &QPushButton::clicked, this, &ChangePasswordDialogWidget::accept);
  connect(cancel_, &QPushButton::clicked, this, &ChangePasswordDialogWidget::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(oldLabel_, 0, 0);
  grid->addWidget(old_, 0, 1);
  grid->addWidget(protect_, 1, 0, Qt::AlignRight);
  grid->addWidget(rules_, 2, 0, 1, 2);
  grid->addWidget(newLabel_, 3, 0);
  grid->addWidget(new_, 3, 1);
  grid->addWidget(confirmLabel_, 4, 0);
  grid->addWidget(confirm_, 4, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, 180);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(set_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro_);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  setMinimumWidth(460);
}

QWidget* ChangePasswordDialogWidget::Control(C control) const {
  switch (control) {
    case C::Intro: return intro_;
    case C::OldLabel: return oldLabel_;
    case C::OldEdit: return old_;
    case C::Protect: return protect_;
    case C::Rules: return rules_;
    case C::NewLabel: return newLabel_;
    case C::NewEdit: return new_;
    case C::ConfirmLabel: return confirmLabel_;
    case C::ConfirmEdit: return confirm_;
    case C::SetButton: return set_;
    case C::CancelButton: return cancel_;
    // The title belongs to the window and has no widget; callers get null for it, and
    // SetControlText() handles it before looking for one.
    case C::Title: break;
  }
  return nullptr;
}

// qobject_cast gives null both for a missing widget and for one of another type, so EditText() on
// a label returns an empty string and ClearEdit() does nothing.
QLineEdit* ChangePasswordDialogWidget::edit(C control) const { return qobject_cast<QLineEdit*>(Control(control)); }

QLabel* ChangePasswordDialogWidget::label(C control) const { return qobject_cast<QLabel*>(Control(control)); }

void ChangePasswordDialogWidget::SetControlText(C control, const std::string& text) {
  const QString qtext = QString::fromStdString(text);
  if (control == C::Title) {
    setWindowTitle(qtext);
  } else if (QLabel* shown = label(control)) {
    shown->setText(qtext);
  } else if (auto* button = qobject_cast<QAbstractButton*>(Control(control))) {
    button->setText(qtext);
  }
}

void ChangePasswordDialogWidget::EnableControl(C control, bool enabled) {
  if (QWidget* widget = Control(control)) widget->setEnabled(enabled);
}

void ChangePasswordDialogWidget::SetProtectChecked(bool checked) { protect_->setChecked(checked); }

bool ChangePasswordDialogWidget::IsProtectChecked() const { return protect_->isChecked(); }

std::string ChangePasswordDialogWidget::EditText(C control) const {
  QLineEdit* shown = edit(control);
  return shown != nullptr ? shown->text().toStdString() : std::string();
}

void ChangePasswordDialogWidget::ClearEdit(C control) {
  if (QLineEdit* shown = edit(control)) shown->clear();
}

// Returns once EndDialog() has ended the event loop of exec(). The dialog's result code is
// dropped, so the outcome has to be taken from the logic.
void ChangePasswordDialogWidget::RunModal() {
  old_->setFocus(Qt::OtherFocusReason);
  exec();
}

// Calls QDialog::done() directly, because accept() and reject() are overridden to ask the logic
// and would lead back into it without closing the window.
void ChangePasswordDialogWidget::EndDialog() { QDialog::done(QDialog::Accepted); }

// Does not close the dialog by itself, so the logic can keep it open, for example to have an entry
// corrected.
void ChangePasswordDialogWidget::accept() { logic_.OnSet(); }

// Escape and the title bar's close button arrive here too, as QDialog sends both through reject(),
// so the logic hears of every way to cancel.
void ChangePasswordDialogWidget::reject() { logic_.OnCancel(); }

}  // namespace kestrava
