#include <gtest/gtest.h>

#include "platform/process.h"

namespace {

struct QuoteCase {
  const char* name;
  std::string argument;
  std::string quoted;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }


const QuoteCase kQuoteCases[] = {
    {"plain_unquoted", "abc", "abc"},
    {"empty", "", "\"\""},
    {"blank", "a b", "\"a b\""},
    {"tab", "a\tb", "\"a\tb\""},
    {"quote", "a\"b", "\"a\\\"b\""},
    {"backslashes_without_quote_stay", "C:\\x\\y", "C:\\x\\y"},
    {"backslash_run_before_quote_doubled", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"trailing_backslash_with_blank", "C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
    {"newline", "a\nb", "\"a\nb\""},
    {"only_quote", "\"", "\"\\\"\""},
};

class QuoteTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, QuotesOnlyWhenNeeded) {
  EXPECT_EQ(platform::quote_windows_argument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, QuoteTest, testing::ValuesIn(kQuoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ProgramNameIsQuotedButNeverEscaped) {
  EXPECT_EQ(platform::windows_command_line({"C:\\Program Files\\x.exe", "a b", ""}),
            "\"C:\\Program Files\\x.exe\" \"a b\" \"\"");
  EXPECT_EQ(platform::windows_command_line({"winget", "upgrade"}), "winget upgrade");
}

}  // namespace
