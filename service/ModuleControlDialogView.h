#pragma once
// The screen side of the module control window: a fixed-size window with the buttons
// "Выход подключить", "Выход отключить", "Указать модуль", "Характеристики модуля",
// "Очистить журнал" (never shown) and "Скрыть". The view forwards every button, the
// close box and Escape to CModuleControlDialog; Enter does nothing. UI thread only.

#include <string>

namespace kestrava {

// The buttons, numbered as in the window's template.
enum class ModuleControlButton : int {
  Connect = 1083,
  Disconnect = 1084,
  Identify = 1086,
  Information = 1090,
  ClearLog = 1091,
  Hide = 1081,
};

class ModuleControlDialogView {
 public:
  virtual ~ModuleControlDialogView() = default;

  virtual void SetTitle(const std::string& text) = 0;
  virtual void SetButtonText(ModuleControlButton button, const std::string& text) = 0;
  virtual void EnableButton(ModuleControlButton button, bool enabled) = 0;
  virtual void ShowButton(ModuleControlButton button, bool visible) = 0;
  // Shows the window (restored if minimised) and raises it.
  virtual void Present() = 0;
  virtual void Hide() = 0;
};

}  // namespace kestrava
