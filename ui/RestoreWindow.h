#pragma once
// Shows a long-lived window, restored if it was minimised, and raises it above the
// program's other windows. UI thread only.

class QWidget;

namespace kestrava {

void RestoreWindow(QWidget* window);

}  // namespace kestrava
