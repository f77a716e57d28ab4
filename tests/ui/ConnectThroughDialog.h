#pragma once
// Connects a started desktop program as a user does: "Соединение" on the main window,
// the port typed into the connection dialog and "Соединить"; true once the main window
// reads "Состояние: Соединен" (after a generous wait).

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/ConnectionDialogWidget.h"
#include "ui/MainWindow.h"

inline bool ConnectThroughDialog(kestrava::MainWindow* window, const QString& port) {
  bool dialogSeen = false;
  WhenModalOpens<kestrava::ConnectionDialogWidget>([&](kestrava::ConnectionDialogWidget* dialog) {
    dialogSeen = true;
    dialog->portEdit()->setText(port);
    dialog->confirmButton()->click();
  });
  CloseModalsAfter(30000);
  window->button(kestrava::MainControl::ConnectButton)->click();
  auto* state = qobject_cast<QLabel*>(window->control(kestrava::MainControl::StatusText));
  return dialogSeen &&
         QTest::qWaitFor([&] { return state->text() == QStringLiteral("Состояние: Соединен"); }, 20000);
}
