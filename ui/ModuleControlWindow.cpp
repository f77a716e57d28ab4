/*
 * Builds the button window and passes each click to the matching handler of the dialog logic.
 * Texts, enabled states and visibility come back from the logic through the setters, which find
 * their button in buttons_. The constructor enters every button there, because the setters use
 * at(), which throws for a missing key.
 */
#include "ui/ModuleControlWindow.h"

#include <QGridLayout>
#include <QPushButton>

#include "service/CModuleControlDialog.h"
#include "ui/ProgramIcon.h"
#include "ui/RestoreWindow.h"

namespace kestrava {

ModuleControlWindow::ModuleControlWindow(CModuleControlDialog& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  using B = ModuleControlButton;
  setObjectName(QStringLiteral("moduleControlWindow"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);

  const std::pair<B, void (*)(CModuleControlDialog&)> actions[] = {
      {B::Connect, [](CModuleControlDialog& window) { window.OnConnectOutput(); }},
      {B::Disconnect, [](CModuleControlDialog& window) { window.OnDisconnectOutput(); }},
      {B::Identify, [](CModuleControlDialog& window) { window.OnIdentify(); }},
      {B::Information, [](CModuleControlDialog& window) { window.OnInformation(); }},
      {B::ClearLog, [](CModuleControlDialog& window) { window.OnClearLog(); }},
      {B::Hide, [](CModuleControlDialog& window) { window.OnHide(); }},
  };
  auto* grid = new QGridLayout(this);
  int position = 0;
  for (const auto& [which, action] : actions) {
    auto* pushButton = new QPushButton(this);
    // Otherwise QDialog could make a focused button its default and press it on Enter.
    pushButton->setAutoDefault(false);
    pushButton->setMinimumWidth(180);
    connect(pushButton, &QPushButton::clicked, this, [this, handler = action] { handler(logic_); });
    buttons_[which] = pushButton;
    // The log button gets no grid cell and uses up no position. The other five fill rows of three:
    // Identify, position 2, lands at row 0, column 2, and Information, position 3, at row 1,
    // column 0.
    if (which != B::ClearLog) {
      grid->addWidget(pushButton, position / 3, position % 3);
      ++position;
    }
  }
  // The window follows the layout's size hint, so a longer button text widens it, while the user
  // cannot resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

void ModuleControlWindow::SetTitle(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void ModuleControlWindow::SetButtonText(ModuleControlButton which, const std::string& text) {
  buttons_.at(which)->setText(QString::fromStdString(text));
}

void ModuleControlWindow::EnableButton(ModuleControlButton which, bool enabled) { buttons_.at(which)->setEnabled(enabled); }

void ModuleControlWindow::ShowButton(ModuleControlButton which, bool visible) { buttons_.at(which)->setVisible(visible); }

void ModuleControlWindow::Present() { RestoreWindow(this); }

void ModuleControlWindow::Hide() { QDialog::hide(); }

// The window does not hide itself here; Escape takes the same path through the logic as the Hide
// button.
void ModuleControlWindow::reject() { logic_.OnHide(); }

}  // namespace kestrava
