#pragma once
// The program's prompt on Qt: message boxes with the system's Russian button texts and
// the common file dialogs. Every call runs a nested event loop (QDialog::exec), so the
// UiQueue keeps draining while a box is open. UI thread only.

#include "app/Prompt.h"

class QWidget;

namespace kestrava {

class QtPrompt : public Prompt {
 public:
  QtPrompt() = default;

  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon icon) override;
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& defaultExtension, const std::string& initialPath) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                      const std::string& defaultExtension, const std::string& initialPath) override;

 private:
  std::optional<std::string> RunFileDialog(bool save, const std::string& title, const std::string& filter,
                                           const std::string& defaultExtension, const std::string& initialPath);
};

}  // namespace kestrava
