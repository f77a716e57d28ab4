/*
 * Brings a window to the front, using showNormal when minimised because show keeps that state.
 */
#include "ui/RestoreWindow.h"

#include <QWidget>

namespace kestrava {

void RestoreWindow(QWidget* window) {
  if (window->isMinimized()) window->showNormal(); else window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace kestrava
