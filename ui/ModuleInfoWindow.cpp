/*
 * Shows one read-only text whose position is decided outside the window. There is no Qt layout:
 * each resize is reported to the logic, and the edit's geometry changes only through PlaceEdit.
 * Closing also goes to the logic first, and the window disappears when Hide is called.
 */
#include "ui/ModuleInfoWindow.h"

#include <QPlainTextEdit>
#include <QResizeEvent>

#include "service/CModuleInfoDialog.h"
#include "ui/ProgramIcon.h"
#include "ui/RestoreWindow.h"

namespace kestrava {

namespace {
constexpr int kInitialWidth = 600;
constexpr int kInitialHeight = 320;
}  // namespace

ModuleInfoWindow::ModuleInfoWindow(CModuleInfoDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("moduleInfoWindow"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  setSizeGripEnabled(true);
  edit_ = new QPlainTextEdit(this);
  edit_->setReadOnly(true);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Qt holds back the resize event of a window that is not yet shown, so the logic hears of this
  // size when the window appears.
  resize(kInitialWidth, kInitialHeight);
}

void ModuleInfoWindow::SetTitle(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void ModuleInfoWindow::SetText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // Each "\r\n" pair becomes a single "\n"; a lone "\r" is not touched by this step.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  edit_->setPlainText(shown);
}

void ModuleInfoWindow::PlaceEdit(int left, int top, int width, int height) {
  edit_->setGeometry(left, top, width, height);
  update();
}

void ModuleInfoWindow::SetMinimumSize(int width, int height) { setMinimumSize(width, height); }

void ModuleInfoWindow::Present() { RestoreWindow(this); }

void ModuleInfoWindow::Hide() { QDialog::hide(); }

void ModuleInfoWindow::reject() { logic_.OnClose(); }

void ModuleInfoWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The client size goes out together with the minimised flag, so the logic can tell a minimised
  // window from a small one.
  logic_.OnSize(event->size().width(), event->size().height(), isMinimized());
}

}  // namespace kestrava
