#include "app/TextHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {
namespace {

// Inner quotes are dropped, not escaped: a"b"c becomes "abc". That is why UnquoteText can stop at
// the next quote it meets.
TEST(QuoteText, DropsControlCharactersAndQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"Модуль 7", "\"Модуль 7\""},
      {"a\"b\"c", "\"abc\""},
      {"line\r\nbreak\ttab\x7F", "\"linebreaktab\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(QuoteText(text), quoted);
}

TEST(UnquoteText, YieldsTheTextBetweenTheFirstTwoQuotes) {
  // An empty quoted text gives an empty string, while a missing quote gives nullopt. The opening
  // quote must be the very first character, so even one leading space fails.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\"Система\"", "Система"},
      {"\"\"", ""},
      {"\"first\" \"second\"", "first"},
      {"\"value\" trailing", "value"},
      {"", std::nullopt},
      {"\"no closing quote", std::nullopt},
      {"\"", std::nullopt},
      {" \"space before\"", std::nullopt},
      {"bare", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(UnquoteText(text), expected) << text;
}

TEST(UnquoteText, GivesBackWhatQuoteTextQuoted) {
  // None of these texts holds a double quote or control character; QuoteText would drop those and
  // the round trip would not hold.
  for (const std::string text : {"", "Модуль вне шины управления", "x = 5, y = 'q'", "Форма  напряжения"}) {
    EXPECT_EQ(UnquoteText(QuoteText(text)), text);
  }
}

TEST(WipeText, EmptiesTheText) {
  std::string secret = "пароль123";
  WipeText(secret);
  EXPECT_TRUE(secret.empty());
}

TEST(WriteTextToFile, WritesEveryByteToADescriptorAndAStream) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string text = "Строка 1\r\nСтрока 2\r\n";
  EXPECT_TRUE(WriteTextToFile(file, text));
  // The stream may still buffer the first copy, while the descriptor write below bypasses that
  // buffer.
  ASSERT_EQ(std::fflush(file), 0);
  EXPECT_TRUE(WriteTextToFile(fileno(file), text));
  std::rewind(file);
  // One byte more than expected, so that surplus output shows up in the comparison.
  std::string back(text.size() * 2 + 1, '\0');
  back.resize(std::fread(back.data(), 1, back.size(), file));
  EXPECT_EQ(back, text + text);
  std::fclose(file);
}

TEST(WriteTextToFile, FailsWhenTheDescriptorRefusesTheWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The read end refuses writes.
  EXPECT_FALSE(WriteTextToFile(fds[0], "text"));
  EXPECT_FALSE(WriteTextToFile(-1, "text"));
  close(fds[0]);
  close(fds[1]);
}

TEST(WriteTextToFile, FailsWhenOnlyPartOfTheTextIsMoved) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Nothing reads this pipe, so a blocking write larger than its capacity would hang the test.
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // A non-blocking pipe takes only what fits, so one write moves less than asked.
  EXPECT_FALSE(WriteTextToFile(fds[1], std::string(static_cast<size_t>(capacity) + 100, 'x')));
  close(fds[0]);
  close(fds[1]);
}

TEST(FileFilterText, DescriptionAndExtensionForTheFileDialogs) {
  EXPECT_EQ(FileFilterText(IDS_MODULE_SYSTEM, "txt"), "Система (*.txt)|*.txt|All files (*.*)|*.*||");
}

}  // namespace
}  // namespace kestrava
