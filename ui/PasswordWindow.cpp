/*
 * Shows the password entry window and passes what the user does to logic_. The constructor creates
 * the controls without texts; these arrive later through SetControlText. OK and Cancel run through
 * accept and reject, which are overridden to call logic_ only, so the window stays open until Hide
 * is called.
 */
#include "ui/PasswordWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/CPasswordDialog.h"
#include "ui/ProgramIcon.h"
#include "ui/RestoreWindow.h"

namespace kestrava {

PasswordWindow::PasswordWindow(CPasswordDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("passwordWindow"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);

  prompt_ = new QLabel(this);
  prompt_->setWordWrap(true);
  prompt_->setMinimumWidth(380);
  clear_ = new QCheckBox(this);
  label_ = new QLabel(this);
  label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit_ = new QLineEdit(this);
  edit_->setEchoMode(QLineEdit::Password);
  // Asks input methods not to show, store or predict what is typed.
  edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  ok_ = new QPushButton(this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setAutoDefault(false);
  // Uses clicked, not toggled: setChecked emits no clicked, so SetClearChecked can be called
  // without coming back as OnClearClicked.
  connect(clear_, &QCheckBox::clicked, this, [this] { logic_.OnClearClicked(); });
  connect(ok_, &QPushButton::clicked, this, &PasswordWindow::accept);
  connect(cancel_, &QPushButton::clicked, this, &PasswordWindow::reject);

  auto* entry = new QHBoxLayout;
  entry->addWidget(label_);
  entry->addWidget(edit_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt_);
  layout->addWidget(clear_);
  layout->addLayout(entry);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  // Ties the window to the layout's size hint, so it cannot be resized by hand but adapts when a
  // text changes or ShowClearBox hides the box.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PasswordWindow::SetControlText(PasswordControl control, const std::string& text) {
  const QString qtext = QString::fromStdString(text);
  switch (control) {
    case PasswordControl::Title: setWindowTitle(qtext); break;
    case PasswordControl::Prompt: prompt_->setText(qtext); break;
    case PasswordControl::ClearHeld: clear_->setText(qtext); break;
    case PasswordControl::Label: label_->setText(qtext); break;
    case PasswordControl::OkButton: ok_->setText(qtext); break;
    case PasswordControl::CancelButton: cancel_->setText(qtext); break;
    case PasswordControl::Edit: break;  // its text is the password, set by SetPasswordText
  }
}

void PasswordWindow::SetPasswordText(const std::string& text) { edit_->setText(QString::fromStdString(text)); }

std::string PasswordWindow::PasswordText() const { return edit_->text().toStdString(); }

void PasswordWindow::SetClearChecked(bool checked) { clear_->setChecked(checked); }

bool PasswordWindow::IsClearChecked() const { return clear_->isChecked(); }

void PasswordWindow::ShowClearBox(bool visible) { clear_->setVisible(visible); }

void PasswordWindow::EnableEdit(bool enabled) { edit_->setEnabled(enabled); }

void PasswordWindow::FocusEdit() { edit_->setFocus(Qt::OtherFocusReason); }

void PasswordWindow::Present() { RestoreWindow(this); }

// Hides without going through reject, so logic_ gets no OnCancel from it.
void PasswordWindow::Hide() { QDialog::hide(); }

// The base accept is not called, because it would close the window before logic_ has judged the
// input.
void PasswordWindow::accept() { logic_.OnOk(); }

// QDialog sends Escape and the close box here too, so each of them reaches OnCancel.
void PasswordWindow::reject() { logic_.OnCancel(); }

}  // namespace kestrava
