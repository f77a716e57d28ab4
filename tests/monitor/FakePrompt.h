#pragma once
// A prompt that records every message box and answers from a script (Ok when the
// script is empty). File dialogs are cancelled. UI thread only.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/Prompt.h"

namespace kestrava::test {

class FakePrompt : public Prompt {
 public:
  struct Shown {
    std::string caption;
    std::string text;
    PromptButtons buttons;
    PromptIcon icon;
  };

  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon icon) override {
    shown.push_back(Shown{caption, text, buttons, icon});
    if (answers.empty()) return PromptAnswer::Ok;
    const PromptAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }

  // The texts of the message boxes shown so far, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Shown& box : shown) texts.push_back(box.text);
    return texts;
  }

  std::vector<Shown> shown;
  std::deque<PromptAnswer> answers;
};

}  // namespace kestrava::test
