#pragma once
// The module control window on Qt: a fixed-size window with the buttons "Выход
// подключить", "Выход отключить", "Указать модуль", "Характеристики модуля", the hidden
// "Очистить журнал" and "Скрыть". Modeless; Escape and the close box hide it, Enter does
// nothing. It shows what CModuleControlDialog tells it and forwards every button to it.
// UI thread only.

#include <QDialog>
#include <map>

#include "service/ModuleControlDialogView.h"

class QPushButton;

namespace kestrava {

class CModuleControlDialog;

class ModuleControlWindow : public QDialog, public ModuleControlDialogView {
  Q_OBJECT

 public:
  // `logic` must outlive the window; the window does not attach itself.
  ModuleControlWindow(CModuleControlDialog& logic, QWidget* parent);

  void SetTitle(const std::string& text) override;
  void SetButtonText(ModuleControlButton button, const std::string& text) override;
  void EnableButton(ModuleControlButton button, bool enabled) override;
  void ShowButton(ModuleControlButton button, bool visible) override;
  void Present() override;
  void Hide() override;

  QPushButton* button(ModuleControlButton which) const { return buttons_.at(which); }

  void accept() override {}  // Enter does nothing
  void reject() override;    // Escape and the close box hide the window

 private:
  CModuleControlDialog& logic_;
  std::map<ModuleControlButton, QPushButton*> buttons_;
};

}  // namespace kestrava
