/*
 * Runs the phase choice as a modal dialog whose decisions all lie with logic_. Texts and the state
 * of the apply button come in through the view methods, and clicks go out as OnPhaseClicked,
 * OnApply and OnCancel. RunModal blocks in its own event loop until EndDialog ends it; accept and
 * reject alone do not close the dialog.
 */
#include "ui/PhaseDialogWidget.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "monitor/CPhaseDialog.h"
#include "ui/ProgramIcon.h"

namespace kestrava {

PhaseDialogWidget::PhaseDialogWidget(CPhaseDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("phaseDialog"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  prompt_ = new QLabel(this);
  phases_ = new QButtonGroup(this);
  auto* radios = new QVBoxLayout;
  for (int phase = 1; phase <= 3; ++phase) {
    auto* button = new QRadioButton(this);
    phaseButtons_[phase - 1] = button;
    // The group id is the phase number 1 to 3, while the array index is one less: phase 2 is
    // phaseButtons_[1].
    phases_->addButton(button, phase);
    radios->addWidget(button);
  }
  // idClicked follows clicks but not setChecked, so ClearPhaseChoice does not report a phase.
  connect(phases_, &QButtonGroup::idClicked, this, [this](int phase) { logic_.OnPhaseClicked(static_cast<uint8_t>(phase)); });

  apply_ = new QPushButton(this);
  apply_->setDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setAutoDefault(false);
  connect(apply_, &QPushButton::clicked, this, &PhaseDialogWidget::accept);
  connect(cancel_, &QPushButton::clicked, this, &PhaseDialogWidget::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(apply_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt_);
  layout->addLayout(radios);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QRadioButton* PhaseDialogWidget::phaseButton(int phase) const {
  // A number outside 1 to 3, such as 0 or 4, gives null instead of reading past the array.
  return phase >= 1 && phase <= 3 ? phaseButtons_[phase - 1] : nullptr;
}

void PhaseDialogWidget::SetControlText(PhaseControl control, const std::string& text) {
  const QString qtext = QString::fromStdString(text);
  switch (control) {
    case PhaseControl::Title: setWindowTitle(qtext); break;
    case PhaseControl::Prompt: prompt_->setText(qtext); break;
    case PhaseControl::PhaseL1: phaseButtons_[0]->setText(qtext); break;
    case PhaseControl::PhaseL2: phaseButtons_[1]->setText(qtext); break;
    case PhaseControl::PhaseL3: phaseButtons_[2]->setText(qtext); break;
    case PhaseControl::ApplyButton: apply_->setText(qtext); break;
    case PhaseControl::CancelButton: cancel_->setText(qtext); break;
  }
}

void PhaseDialogWidget::ClearPhaseChoice() {
  // An exclusive group keeps one button checked; lift that while clearing.
  phases_->setExclusive(false);
  for (QRadioButton* button : phaseButtons_) button->setChecked(false);
  phases_->setExclusive(true);
}

void PhaseDialogWidget::EnableApply(bool enabled) { apply_->setEnabled(enabled); }

void PhaseDialogWidget::RunModal() { exec(); }

// Calls done directly, since accept() would only lead back to logic_. The result code carries no
// meaning here: RunModal drops what exec returns.
void PhaseDialogWidget::EndDialog() { QDialog::done(QDialog::Accepted); }

void PhaseDialogWidget::accept() { logic_.OnApply(); }

void PhaseDialogWidget::reject() { logic_.OnCancel(); }

}  // namespace kestrava
