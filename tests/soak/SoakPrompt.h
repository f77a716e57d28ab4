#pragma once
// The prompt of the soak driver: no one sits at the screen, so every question is
// answered as an engineer who wants the work to go on would answer it (Ok, Yes,
// Retry), and every message box is counted by its text. The last text of each caption
// is kept with its sequence number, so that a loop can tell how its own transaction
// ended. No file dialogs. UI thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/Prompt.h"

namespace kestrava::soak {

class SoakPrompt : public Prompt {
 public:
  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon) override {
    ++sequence_;
    last_[caption] = Shown{sequence_, text};
    ++counts_[text];
    switch (buttons) {
      case PromptButtons::Ok:
      case PromptButtons::OkCancel: return PromptAnswer::Ok;
      case PromptButtons::YesNo:
      case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
      case PromptButtons::RetryCancel: return PromptAnswer::Retry;
    }
    return PromptAnswer::Ok;
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }

  // How many message boxes have been shown so far.
  uint64_t Sequence() const { return sequence_; }
  // The last text shown under `caption` after message number `after`; empty if none.
  std::string LastSince(const std::string& caption, uint64_t after) const {
    const auto found = last_.find(caption);
    return found != last_.end() && found->second.sequence > after ? found->second.text : std::string();
  }
  // Every text shown, with how often.
  const std::map<std::string, uint64_t>& Counts() const { return counts_; }

 private:
  struct Shown {
    uint64_t sequence = 0;
    std::string text;
  };
  uint64_t sequence_ = 0;
  std::map<std::string, Shown> last_;
  std::map<std::string, uint64_t> counts_;
};

}  // namespace kestrava::soak
