// The console prompt answers a question yes only when the user said --yes (and notes a
// question it answered no for want of it), and never repeats a failing step for ever.
#include "cli/ConsolePrompt.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

struct PromptCase {
  PromptButtons buttons;
  bool yes;
  PromptAnswer expected;
  bool declined;  // answered no for want of --yes
};

class ConsolePromptAnswers : public testing::TestWithParam<PromptCase> {};

TEST_P(ConsolePromptAnswers, YesOnlyWithTheFlag) {
  ConsolePrompt prompt(GetParam().yes);
  prompt.SetQuiet(true);
  EXPECT_EQ(prompt.Message("Окно", "Вопрос?", GetParam().buttons, PromptIcon::Question), GetParam().expected);
  EXPECT_EQ(prompt.LastText(), "Вопрос?");
  EXPECT_EQ(prompt.Declined(), GetParam().declined);
  // Later answers do not undo it: the command ended early all the same.
  prompt.Message("Окно", "Готово", PromptButtons::Ok, PromptIcon::None);
  EXPECT_EQ(prompt.Declined(), GetParam().declined);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ConsolePromptAnswers,
    testing::Values(PromptCase{PromptButtons::Ok, false, PromptAnswer::Ok, false},
                    PromptCase{PromptButtons::Ok, true, PromptAnswer::Ok, false},
                    PromptCase{PromptButtons::OkCancel, false, PromptAnswer::Cancel, true},
                    PromptCase{PromptButtons::OkCancel, true, PromptAnswer::Ok, false},
                    PromptCase{PromptButtons::YesNo, false, PromptAnswer::No, true},
                    PromptCase{PromptButtons::YesNo, true, PromptAnswer::Yes, false},
                    PromptCase{PromptButtons::YesNoCancel, false, PromptAnswer::No, true},
                    PromptCase{PromptButtons::YesNoCancel, true, PromptAnswer::Yes, false},
                    // A failure that persisted, not a question declined.
                    PromptCase{PromptButtons::RetryCancel, false, PromptAnswer::Cancel, false},
                    PromptCase{PromptButtons::RetryCancel, true, PromptAnswer::Retry, false}));

TEST(ConsolePrompt, RetryIsAnsweredOnlyALimitedNumberOfTimes) {
  ConsolePrompt prompt(true);
  prompt.SetQuiet(true);
  for (int i = 0; i < ConsolePrompt::kMaxRetries; ++i)
    EXPECT_EQ(prompt.Message("Окно", "Ошибка", PromptButtons::RetryCancel, PromptIcon::Error), PromptAnswer::Retry);
  EXPECT_EQ(prompt.Message("Окно", "Ошибка", PromptButtons::RetryCancel, PromptIcon::Error), PromptAnswer::Cancel);
  EXPECT_EQ(prompt.Message("Окно", "Да?", PromptButtons::YesNo, PromptIcon::Question), PromptAnswer::Yes);
  EXPECT_FALSE(prompt.Declined());  // the Cancel after the retries ends a failure
}

}  // namespace
}  // namespace kestrava
