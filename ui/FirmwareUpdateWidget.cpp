/*
 * Shows the progress of a firmware update and passes the user's actions to the update logic, which
 * drives the window through the view methods. The window keeps no update state of its own beyond
 * what its controls display. Clicks go directly to the logic, and hiding is a request as well: the
 * window disappears when the logic answers with HideWindow.
 */
#include "ui/FirmwareUpdateWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ProgramIcon.h"
#include "update/CFirmwareUpdateDialog.h"

namespace kestrava {

namespace {

// The window's width: room for the four buttons and the longest status text.
constexpr int kMinimumWidth = 470;

}  // namespace

FirmwareUpdateWidget::FirmwareUpdateWidget(CFirmwareUpdateDialog& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("firmwareUpdateDialog"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);

  progress_ = new QProgressBar(this);
  // With the value 0 this range shows an empty bar until SetProgressRange supplies the real one.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  progress_->setTextVisible(true);
  status_ = new QLabel(this);
  // Keeps a text that happens to contain markup characters from being rendered as rich text.
  status_->setTextFormat(Qt::PlainText);

  start_ = new QPushButton(this);
  restart_ = new QPushButton(this);
  cancel_ = new QPushButton(this);
  hide_ = new QPushButton(this);
  // Push buttons in a QDialog are auto-default, so Enter could otherwise click one and, for
  // example, start an update.
  for (QPushButton* b : {start_, restart_, cancel_, hide_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(start_, &QPushButton::clicked, this, [this] { logic_.OnStartUpdate(); });
  connect(restart_, &QPushButton::clicked, this, [this] { logic_.OnRestart(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { logic_.OnCancel(); });
  connect(hide_, &QPushButton::clicked, this, [this] { logic_.OnHide(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(restart_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(hide_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  layout->addSpacing(4);
  layout->addLayout(buttons);

  // The buttons and the status have no text yet, so the hint cannot allow for them and the minimum
  // width does: a hint of 300 gives 470, one of 500 stays 500.
  const QSize hint = sizeHint();
  setFixedSize(std::max(kMinimumWidth, hint.width()), hint.height());
}

// Null for the progress bar and the status text, which are not buttons; SetControlText and
// EnableControl rely on this to ignore controls they do not handle.
QPushButton* FirmwareUpdateWidget::button(UpdateControl control) const {
  switch (control) {
    case UpdateControl::StartButton: return start_;
    case UpdateControl::RestartButton: return restart_;
    case UpdateControl::CancelButton: return cancel_;
    case UpdateControl::HideButton: return hide_;
    case UpdateControl::Progress:
    case UpdateControl::StatusText: return nullptr;
  }
  return nullptr;
}

void FirmwareUpdateWidget::SetTitle(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void FirmwareUpdateWidget::SetControlText(UpdateControl control, const std::string& text) {
  const QString qtext = QString::fromStdString(text);
  if (control == UpdateControl::StatusText) {
    status_->setText(qtext);
  } else if (QPushButton* pushButton = button(control)) {
    pushButton->setText(qtext);
  }
}

void FirmwareUpdateWidget::EnableControl(UpdateControl control, bool enabled) {
  if (QPushButton* pushButton = button(control)) pushButton->setEnabled(enabled);
}

void FirmwareUpdateWidget::SetProgressRange(int maximum) {
  // A range of 0 .. 0 would make the bar a busy indicator; an empty file has no steps.
  progress_->setRange(0, std::max(1, maximum));
}

// QProgressBar ignores a value above its maximum, which would leave the bar at its old position;
// with a maximum of 100, a value of 120 is shown as 100. Set the range first, as the limit is read
// from the bar.
void FirmwareUpdateWidget::SetProgress(int value) { progress_->setValue(std::min(value, progress_->maximum())); }

// Clears only the minimized bit and keeps the other window states; show alone would leave a
// minimized window minimized. Raising and activating matter when it is already visible behind
// others.
void FirmwareUpdateWidget::ShowRestored() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void FirmwareUpdateWidget::HideWindow() { hide(); }

void FirmwareUpdateWidget::accept() { logic_.OnOk(); }

// Takes the same path as the hide button, not OnCancel, so closing the window is not a request to
// cancel.
void FirmwareUpdateWidget::reject() { logic_.OnHide(); }

}  // namespace kestrava
