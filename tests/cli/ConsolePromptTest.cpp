// The console prompt answers a question yes only when the user said --yes, and never
// repeats a failing step for ever.
#include "cli/ConsolePrompt.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

// One row of the table below: the button set shown, whether --yes was given, and the answer the
// prompt must return.
struct PromptCase {
  PromptButtons buttons;
  bool yes;
  PromptAnswer expected;
};

class ConsolePromptAnswers : public testing::TestWithParam<PromptCase> {};

// Each row gets a prompt of its own, so no retry count carries over from another. The question
// must also be readable through LastText after SetQuiet(true).
TEST_P(ConsolePromptAnswers, YesOnlyWithTheFlag) {
  ConsolePrompt prompt(GetParam().yes);
  prompt.SetQuiet(true);
  EXPECT_EQ(prompt.Message("Окно", "Вопрос?", GetParam().buttons, PromptIcon::Question), GetParam().expected);
  EXPECT_EQ(prompt.LastText(), "Вопрос?");
}

// Without the flag, YesNoCancel yields No, not Cancel, while OkCancel and RetryCancel yield
// Cancel. Ok has a single answer, so the flag makes no difference there.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ConsolePromptAnswers,
    testing::Values(PromptCase{PromptButtons::Ok, false, PromptAnswer::Ok},
                    PromptCase{PromptButtons::Ok, true, PromptAnswer::Ok},
                    PromptCase{PromptButtons::OkCancel, false, PromptAnswer::Cancel},
                    PromptCase{PromptButtons::OkCancel, true, PromptAnswer::Ok},
                    PromptCase{PromptButtons::YesNo, false, PromptAnswer::No},
                    PromptCase{PromptButtons::YesNo, true, PromptAnswer::Yes},
                    PromptCase{PromptButtons::YesNoCancel, false, PromptAnswer::No},
                    PromptCase{PromptButtons::YesNoCancel, true, PromptAnswer::Yes},
                    PromptCase{PromptButtons::RetryCancel, false, PromptAnswer::Cancel},
                    PromptCase{PromptButtons::RetryCancel, true, PromptAnswer::Retry}));

TEST(ConsolePrompt, RetryIsAnsweredOnlyALimitedNumberOfTimes) {
  ConsolePrompt prompt(true);
  prompt.SetQuiet(true);
  for (int i = 0; i < ConsolePrompt::kMaxRetries; ++i)
    EXPECT_EQ(prompt.Message("Окно", "Ошибка", PromptButtons::RetryCancel, PromptIcon::Error), PromptAnswer::Retry);
  // The count lives in the prompt object across calls: after kMaxRetries answers of Retry, the
  // next identical question gets Cancel even with --yes.
  EXPECT_EQ(prompt.Message("Окно", "Ошибка", PromptButtons::RetryCancel, PromptIcon::Error), PromptAnswer::Cancel);
  // Using up the retries must not turn other questions negative: YesNo is still answered Yes.
  EXPECT_EQ(prompt.Message("Окно", "Да?", PromptButtons::YesNo, PromptIcon::Question), PromptAnswer::Yes);
}

}  // namespace
}  // namespace kestrava
