#pragma once
// The one prompt interface of the program: message boxes and file dialogs. The desktop
// program implements it with Qt (a nested event loop while a box is open); tests with a
// scripted fake that records every text shown. UI thread only.

#include <optional>
#include <string>

namespace kestrava {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class PromptIcon { None, Error, Exclamation, Question, Information };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry };

class Prompt {
 public:
  virtual ~Prompt() = default;

  // Shows a modal message box and returns the button chosen; closing the box counts
  // as Cancel (or No, or Ok, when the box has no Cancel button).
  virtual PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                               PromptIcon icon) = 0;

  // Common file dialogs. `filter` is in the form FileFilterText makes
  // ("Description (*.ext)|*.ext|All files (*.*)|*.*||"). Nothing when cancelled.
  virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                              const std::string& defaultExtension, const std::string& initialPath) = 0;
  virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                              const std::string& defaultExtension, const std::string& initialPath) = 0;
};

}  // namespace kestrava
