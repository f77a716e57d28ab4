#pragma once
// A prompt for the update procedure: the file dialog returns `file` (or is cancelled when
// it is empty), message boxes are recorded and answered from the script, and `onMessage`
// sees every box before it is answered, so that a test can act at that moment. UI thread only.

#include <functional>
#include <optional>
#include <string>

#include "monitor/FakePrompt.h"

namespace kestrava::test {

class UpdatePrompt : public FakePrompt {
 public:
  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon icon) override {
    if (onMessage) onMessage(text);
    return FakePrompt::Message(caption, text, buttons, icon);
  }
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& defaultExtension, const std::string& initialPath) override {
    ++fileDialogs;
    lastTitle = title;
    lastFilter = filter;
    lastExtension = defaultExtension;
    lastInitialPath = initialPath;
    if (file.empty()) return std::nullopt;
    return file;
  }

  std::string file;
  std::function<void(const std::string& text)> onMessage;
  int fileDialogs = 0;
  std::string lastTitle, lastFilter, lastExtension, lastInitialPath;
};

}  // namespace kestrava::test
