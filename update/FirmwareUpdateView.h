#pragma once
// The screen side of the update window: a progress bar, a status text and four buttons.
// The desktop program implements it with Qt widgets, the command-line tool with a
// progress line on standard error, tests with a recording fake. The view draws what it
// is told and forwards clicks to CFirmwareUpdateDialog; it decides nothing. UI thread only.

#include <string>

namespace kestrava {

// The controls of the update window, numbered as in its dialog template.
enum class UpdateControl : int {
  Progress = 1079,
  StatusText = 1164,
  StartButton = 1078,    // "Обновление"
  RestartButton = 1163,  // "Перезапуск модуля"
  CancelButton = 1165,   // "Отмена"
  HideButton = 1166,     // "Скрыть"; also the close box and Escape
};

class FirmwareUpdateView {
 public:
  virtual ~FirmwareUpdateView() = default;

  virtual void SetTitle(const std::string& text) = 0;
  // Text of a button or of the status text.
  virtual void SetControlText(UpdateControl control, const std::string& text) = 0;
  virtual void EnableControl(UpdateControl control, bool enabled) = 0;
  // The progress bar runs from 0 to `maximum`; `value` is its position.
  virtual void SetProgressRange(int maximum) = 0;
  virtual void SetProgress(int value) = 0;
  // Shows the window, restored if it was minimised, and raises it.
  virtual void ShowRestored() = 0;
  virtual void HideWindow() = 0;
};

}  // namespace kestrava
