/*
 * Answers message boxes without waiting for a user: the answer follows from the buttons and --yes,
 * and only then is it decided whether and where the box is printed. Refused questions and used-up
 * retries are remembered across boxes, so earlier boxes affect later answers and the command's
 * ending.
 */
#include "cli/ConsolePrompt.h"

#include <algorithm>
#include <cstdio>

#include "app/StringTable.h"
#include "cli/TerminalText.h"

namespace kestrava {

namespace {

const char* AnswerName(PromptAnswer answer) {
  switch (answer) {
    case PromptAnswer::Ok: return Text(IDS_PROMPT_OK).c_str();
    case PromptAnswer::Cancel: return Text(IDS_PROMPT_CANCEL).c_str();
    case PromptAnswer::Yes: return Text(IDS_PROMPT_YES).c_str();
    case PromptAnswer::No: return Text(IDS_PROMPT_NO).c_str();
    case PromptAnswer::Retry: return Text(IDS_PROMPT_RETRY).c_str();
  }
  return "";
}

}  // namespace

int ConsolePrompt::NotConfirmed(const std::string& command) {
  std::fprintf(stderr, "kestrava-cli %s: not confirmed; nothing was done (--yes answers the question yes)\n",
               command.c_str());
  std::fflush(stderr);
  return 2;
}

PromptAnswer ConsolePrompt::Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                                    PromptIcon) {
  // Kept before the quiet check, so that a caller that silenced the box can still report its text.
  last_ = text;
  PromptAnswer answer = PromptAnswer::Ok;
  switch (buttons) {
    case PromptButtons::Ok: break;
    case PromptButtons::OkCancel:
      answer = yes_ ? PromptAnswer::Ok : PromptAnswer::Cancel;
      declined_ = declined_ || !yes_;
      break;
    case PromptButtons::YesNo:
    // Without --yes this is answered No, not Cancel, although the box offers both.
    case PromptButtons::YesNoCancel:
      answer = yes_ ? PromptAnswer::Yes : PromptAnswer::No;
      declined_ = declined_ || !yes_;
      break;
    case PromptButtons::RetryCancel:
      // The count is not reset between boxes: with --yes the first three failures of a run get
      // Retry, the fourth gets Cancel, whichever boxes they come from.
      answer = yes_ && retries_ < kMaxRetries ? PromptAnswer::Retry : PromptAnswer::Cancel;
      if (answer == PromptAnswer::Retry) ++retries_;
      break;
  }
  if (quiet_) return answer;
  const std::string shown = TerminalMessage(text);
  // Compared with the raw text, not with the converted one that is printed.
  if (std::find(results_.begin(), results_.end(), text) != results_.end()) {
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
    return answer;
  }
  if (buttons == PromptButtons::Ok)
    std::fprintf(stderr, "%s%s: %s\n", subject_.c_str(), caption.c_str(), shown.c_str());
  else
    std::fprintf(stderr, "%s%s: %s\n  -> %s%s\n", subject_.c_str(), caption.c_str(), shown.c_str(),
                 AnswerName(answer), yes_ ? " (--yes)" : "");
  std::fflush(stderr);
  return answer;
}

}  // namespace kestrava
