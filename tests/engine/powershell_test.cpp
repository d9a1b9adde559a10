// How values get into scripts and how results come out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/runner.h"
#include "engine/system_tools.h"
#include "platform/environment.h"
#include "support/fake_pc.h"
#include "support/test_support.h"

namespace {

struct LiteralCase {
  const char* name;
  std::string value;
  std::string literal;
};
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }


const LiteralCase kLiteralCases[] = {
    {"empty", "", "''"},
    {"plain", "abc", "'abc'"},
    {"apostrophe_doubled", "it's", "'it''s'"},
    {"only_apostrophes", "''", "''''''"},
    {"dollar_and_backtick_untouched", "$env:X `n \"q\"", "'$env:X `n \"q\"'"},
    {"line_breaks_untouched", "a\r\nb", "'a\r\nb'"},
    // PowerShell ends a single-quoted string at these as well.
    {"right_single_quote_doubled", "Don\u2019t", "'Don\u2019\u2019t'"},
    {"all_typographic_quotes", "\u2018\u201A\u201B", "'\u2018\u2018\u201A\u201A\u201B\u201B'"},
    {"umlauts", "Prüfung", "'Prüfung'"},
};

class PsLiteral : public testing::TestWithParam<LiteralCase> {};

TEST_P(PsLiteral, QuotesEverySingleQuoteCharacter) {
  EXPECT_EQ(engine::_ps_str(GetParam().value), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(PowerShell, PsLiteral, testing::ValuesIn(kLiteralCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PowerShell, ListsAndFlags) {
  EXPECT_EQ(engine::_ps_list({}), "@()");
  EXPECT_EQ(engine::_ps_list({"KB1", "o'k"}), "@('KB1','o''k')");
  EXPECT_EQ(engine::_ps_bool(true), "$true");
  EXPECT_EQ(engine::_ps_bool(false), "$false");
}

TEST(PowerShell, CommandLinesPutTheWholeScriptLast) {
  using C = engine::Command;
  const std::string script = "Write-Output 1\nWrite-Output 2";
  const std::string powershell = engine::system_tool("WindowsPowerShell/v1.0/powershell");
  EXPECT_EQ(engine::_powershell_command(script),
            (C{powershell, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
               "-Command", script}));
  EXPECT_EQ(engine::_powershell_command(script, engine::PsStyle::OneLine),
            (C{powershell, "-NoProfile", "-NonInteractive", "-Command", script}));
  EXPECT_EQ(engine::_powershell_command(script, engine::PsStyle::Hidden),
            (C{powershell, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
               "-WindowStyle", "Hidden", "-Command", script}));
}

TEST(PowerShell, FrameSetsEncodingStopsOnErrorsAndReportsThem) {
  const std::string s = engine::_ps_script_frame("Write-Output 'x'");
  EXPECT_EQ(s,
            "[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new()\n"
            "$ErrorActionPreference = 'Stop'\n"
            "try {\n"
            "Write-Output 'x'\n"
            "} catch {\n"
            "    Write-Output ('ERROR:' + $_.Exception.Message)\n"
            "}\n");
  EXPECT_EQ(engine::_ps_script_frame("x", false).rfind("$ErrorActionPreference", 0), 0u);
}

TEST(PowerShell, PlaceholdersAreFilledOnceAndCompletely) {
  EXPECT_EQ(engine::_fill_placeholders("$a = __TEXT__; $b = __KB_ARRAY__; $c = __TEXT__",
                                       {{"__TEXT__", "'__KB_ARRAY__'"}, {"__KB_ARRAY__", "@()"}}),
            "$a = '__KB_ARRAY__'; $b = @(); $c = '__KB_ARRAY__'");
  // PowerShell's own double underscores are no placeholders.
  EXPECT_EQ(engine::_fill_placeholders("[System.__ComObject] $_.x __init__", {}),
            "[System.__ComObject] $_.x __init__");
  EXPECT_THROW(engine::_fill_placeholders("$a = __TEXT__", {}), std::logic_error);
  EXPECT_THROW(engine::_fill_placeholders("$a = 1", {{"__TEXT__", "''"}}), std::logic_error);
}

TEST(PowerShell, ErrorLineAndProtocolFields) {
  EXPECT_EQ(engine::_find_error_line("a\nERROR:  Zugriff verweigert \nb"), "Zugriff verweigert");
  EXPECT_EQ(engine::_find_error_line("a\n ERROR: not at the start"), std::nullopt);
  EXPECT_EQ(engine::_find_error_line(""), std::nullopt);
  using V = std::vector<std::string>;
  EXPECT_EQ(engine::_split_protocol_line("RESULT|KB1|2", 3), (V{"RESULT", "KB1", "2"}));
  EXPECT_EQ(engine::_split_protocol_line("MSG|a|b|c", 2), (V{"MSG", "a|b|c"}));
  EXPECT_EQ(engine::_split_protocol_line("DONE", 3), (V{"DONE"}));
  EXPECT_EQ(engine::_split_protocol_line("X||", 3), (V{"X", "", ""}));
}

class PowerShellChild : public testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::use_fakewin_machine(); }
};

TEST_F(PowerShellChild, ValuesReachTheScriptUnchanged) {
  test_support::TempDir dir;
  platform::set_env("FAKEWIN_JOURNAL", dir.file("journal.jsonl"));
  const std::vector<std::string> values = {
      "two words", "it's", "\"quoted\"", "$env:USERNAME $(Get-Date)", "back`tick`",
      "line\r\nbreak", "Prüfung € \u2019s", "", "C:\\Program Files\\"};
  std::string body = "# corvane-probe: echo-values\n";
  for (const auto& v : values) body += "$v = " + engine::_ps_str(v) + "\n";
  const std::string script = engine::_ps_script_frame(body);
  const auto r = engine::_run(engine::_powershell_command(script), 60);
  platform::set_env("FAKEWIN_JOURNAL", "");
  ASSERT_EQ(r.returncode, 0u) << r.stderr_text;
  // The simulated PowerShell echoes every single-quoted assignment: the frame's own comes first.
  std::vector<std::string> expected = {"Stop"};
  expected.insert(expected.end(), values.begin(), values.end());
  EXPECT_EQ(nlohmann::json::parse(r.stdout_text).get<std::vector<std::string>>(), expected);
  const auto journal = test_support::read_lines(dir.file("journal.jsonl"));
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(journal[0])["script"], script);
}

}  // namespace
