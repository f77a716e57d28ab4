#pragma once
// The prompt of kestrava-cli: every message box is printed on standard error with its
// caption, its text as TerminalMessage makes it (LF line breaks, control characters of a
// device's or a file's text filled into it replaced). A question is answered yes (Yes, Ok or Retry) only when the user gave --yes,
// otherwise no (No or Cancel), and the answer taken is printed after it. Retry is
// answered at most kMaxRetries times in a run, so a failure that persists ends the
// command instead of repeating it for ever. A command that ended early because a
// question was answered no for want of --yes exits 2 (NotConfirmed), as for any other
// input it lacks. There are no file dialogs: subcommands take file names as arguments.
// UI thread only.

#include <string>
#include <utility>
#include <vector>

#include "app/Prompt.h"

namespace kestrava {

class ConsolePrompt : public Prompt {
 public:
  static constexpr int kMaxRetries = 3;

  explicit ConsolePrompt(bool yes = false) : yes_(yes) {}

  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon icon) override;
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }

  // Prints on standard error that `command` (such as "params set") did nothing for want
  // of confirmation, naming --yes, and returns 2, the exit status of a command so ended.
  static int NotConfirmed(const std::string& command);

  // A question (Ok/Cancel, Yes/No, Yes/No/Cancel) was answered No or Cancel because
  // --yes was not given, shown or not. A Retry/Cancel answered Cancel is no such
  // question: it ends a failure that persisted.
  bool Declined() const { return declined_; }

  // The text of the last message box, shown or not.
  const std::string& LastText() const { return last_; }
  // While quiet, message boxes are not printed (the caller reports them itself).
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Message boxes with one of `texts` are the command's result: printed on standard
  // output, without their caption, instead of on standard error.
  void SetResultTexts(std::vector<std::string> texts) { results_ = std::move(texts); }
  void SetYes(bool yes) { yes_ = yes; }
  // While not empty, every message box printed on standard error begins with `subject`
  // (such as "kestrava-cli params diff: FILE: "), so that what a window says about a file
  // names the file.
  void SetSubject(std::string subject) { subject_ = std::move(subject); }

 private:
  bool yes_;
  bool quiet_ = false;
  bool declined_ = false;
  int retries_ = 0;
  std::string last_;
  std::vector<std::string> results_;
  std::string subject_;
};

}  // namespace kestrava
