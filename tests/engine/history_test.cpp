// The program's own record: lines as the file keeps them, a damaged or torn line skipped and
// counted, the cap that drops the older half, and two processes appending at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>
#include <set>
#include <string>

#include "engine/history.h"
#include "engine/runner.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using engine::HistoryRecord;
using test_support::TempDir;

HistoryRecord sample(int n) {
  HistoryRecord r;
  r.time = "2024-05-14T08:03:11Z";
  r.source = std::string(engine::HISTORY_SOURCE_WINGET);
  r.title = "Paket " + std::to_string(n) + " \"mit\" Umlaut ä;\n und Zeile";
  r.id = "Vendor.App" + std::to_string(n);
  r.from_version = "1.0";
  r.to_version = "2.0";
  r.result = std::string(engine::HISTORY_RESULT_FAILED);
  r.code = "0x8A150011";
  r.caller = std::string(engine::HISTORY_CALLER_WINDOW);
  r.message = "Nicht aktualisiert";
  r.operation = "Deinstallation";
  r.update_id = "11111111-1111-4111-8111-111111111111";
  return r;
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

TEST(HistoryFile, ARecordSurvivesTheRoundTripWithEveryField) {
  HistoryRecord r = sample(1);
  r.bytes_freed = 123456789012ull;
  const std::string line = engine::detail::history_line(r);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one record is one line: " << line;
  const auto back = engine::detail::parse_history_line(line.substr(0, line.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

// The quick reader of the program's own lines must read every line as the general parser does.
TEST(HistoryFile, TheQuickReaderAgreesWithTheGeneralParser) {
  const std::string head = "{\"time\":\"2024-05-14T08:03:11Z\",\"source\":\"winget\",\"result\":\"ok\"";
  const std::vector<std::string> tails = {
      "}",
      ",\"title\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"}",
      ",\"title\":\"\\u00e4\\u20AC \\ud83d\\ude00\"}",
      ",\"title\":\"\\ud83d\"}",                  // a lone high surrogate
      ",\"title\":\"\\ude00x\"}",                 // a lone low one
      ",\"title\":\"\\u00g0\"}",
      ",\"title\":\"\\x\"}",
      ",\"title\":\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\"}",
      ",\"title\":\"\xc0\x80\"}",                 // overlong
      ",\"title\":\"\xed\xa0\x80\"}",             // an encoded surrogate
      ",\"title\":\"\xf4\x90\x80\x80\"}",         // past U+10FFFF
      ",\"title\":\"\xe2\x82\"}",                 // cut short
      ",\"title\":\"tab\there\"}",                // a raw control character
      ",\"bytes_freed\":123456789012}",
      ",\"bytes_freed\":18446744073709551615}",
      ",\"bytes_freed\":18446744073709551616}",
      ",\"bytes_freed\":012}",
      ",\"bytes_freed\":1.5}",
      ",\"bytes_freed\":-1}",
      ",\"bytes_freed\":1e3}",
      ",\"extra\":{\"title\":\"inner\"},\"title\":\"outer\"}",
      ",\"extra\":[1,\"x\"]}",
      ",\"extra\":true,\"flag\":null}",
      ",\"title\":\"first\",\"title\":\"second\"}",
      " , \"title\" : \"spaced\" } ",
      "} trailing",
      ",}",
      ",\"title\":\"open",
      ",\"title\":\"x\"",
      ",\"operation\":\"Deinstallation\",\"update_id\":\"u\"}",
  };
  for (const auto& tail : tails) {
    const std::string line = head + tail;
    EXPECT_EQ(engine::detail::parse_history_line(line), engine::detail::parse_history_line_general(line))
        << line;
  }
  for (const std::string line : {"", " ", "[]", "{}", "{\"time\":1}", "null", "\"x\""}) {
    EXPECT_EQ(engine::detail::parse_history_line(line), engine::detail::parse_history_line_general(line))
        << line;
  }
}

TEST(HistoryFile, DamagedLinesAreSkippedAndCounted) {
  const std::string good = engine::detail::history_line(sample(1));
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t records;
    int damaged;
  } cases[] = {
      {"empty file", "", 0, 0},
      {"blank lines are nothing", "\n\r\n  \n", 0, 0},
      {"torn last line", good + good.substr(0, good.size() / 2), 1, 1},
      {"garbage between", good + "{kaputt\n\xff\xfe\n" + good, 2, 2},
      {"an object that is no record", good + "{\"time\":\"x\"}\n[1,2]\n", 1, 2},
      {"CR LF line ends", good.substr(0, good.size() - 1) + "\r\n" + good, 2, 0},
  };
  for (const auto& c : cases) {
    const auto got = engine::detail::parse_history(c.bytes);
    EXPECT_EQ(got.records.size(), c.records) << c.name;
    EXPECT_EQ(got.damaged, c.damaged) << c.name;
  }
}

TEST(HistoryFile, AnAppendAfterATornLineStartsOnALineOfItsOwn) {
  TempDir dir;
  const std::string path = dir.file("history.jsonl");
  const std::string good = engine::detail::history_line(sample(1));
  ASSERT_FALSE(platform::append_to_file(path, good + good.substr(0, 20)));
  engine::detail::append_history_to(path, sample(2));
  const auto got = engine::detail::read_history_from(path);
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_EQ(got.records[1].id, "Vendor.App2");
  EXPECT_EQ(got.damaged, 1);
}

TEST(HistoryFile, PastTheCapTheOlderHalfIsDroppedAndTheNewestStays) {
  TempDir dir;
  const std::string path = dir.file("history.jsonl");
  const std::uint64_t cap = 20000;
  const std::size_t line_size = engine::detail::history_line(sample(0)).size();
  const int total = static_cast<int>(3 * cap / line_size);
  std::uint64_t size = 0;
  for (int i = 0; i < total; ++i) {
    engine::detail::append_history_to(path, sample(i), cap);
    ASSERT_FALSE(platform::file_size(path, size));
    ASSERT_LE(size, cap) << "after line " << i;
  }
  const auto got = engine::detail::read_history_from(path);
  EXPECT_EQ(got.damaged, 0) << "the cut keeps whole lines";
  ASSERT_FALSE(got.records.empty());
  EXPECT_EQ(got.records.back().id, "Vendor.App" + std::to_string(total - 1));
  // Oldest first, without gaps: what stays is the newest part.
  const int first = std::stoi(got.records.front().id.substr(10));
  for (std::size_t i = 0; i < got.records.size(); ++i) {
    EXPECT_EQ(got.records[i].id, "Vendor.App" + std::to_string(first + static_cast<int>(i)));
  }
  EXPECT_GT(first, 0);
  std::string leftover;
  EXPECT_TRUE(platform::read_file(path + ".neu", leftover, 100, platform::LastLink::Refuse))
      << "no temporary file left";
}

TEST(HistoryFile, TheCutKeepsWholeLinesOnly) {
  EXPECT_EQ(engine::detail::newest_lines("aaa\nbbb\nccc\n", 8), "bbb\nccc\n");
  EXPECT_EQ(engine::detail::newest_lines("aaa\nbbb\nccc\n", 7), "ccc\n");
  EXPECT_EQ(engine::detail::newest_lines("aaa\nbbb\n", 100), "aaa\nbbb\n");
  EXPECT_EQ(engine::detail::newest_lines("aaaaaaaaaa\n", 3), "");
}

TEST(HistoryFile, AMissingFileIsAnEmptyHistoryAndALinkIsRefused) {
  TempDir dir;
  const auto none = engine::detail::read_history_from(dir.file("history.jsonl"));
  EXPECT_TRUE(none.records.empty());
  EXPECT_TRUE(none.error.empty()) << none.error;
#ifndef _WIN32
  const std::string target = dir.file("elsewhere");
  ASSERT_FALSE(platform::append_to_file(target, "x\n"));
  ASSERT_EQ(::symlink(target.c_str(), dir.file("history.jsonl").c_str()), 0);
  EXPECT_THROW(engine::detail::append_history_to(dir.file("history.jsonl"), sample(1)),
               engine::RuntimeFailure);
  std::string bytes;
  ASSERT_FALSE(platform::read_file(target, bytes, 100, platform::LastLink::Refuse));
  EXPECT_EQ(bytes, "x\n") << "nothing written through the link";
#endif
}

constexpr int CHILD_LINES = 2000;
constexpr const char* CHILD_PATH_VARIABLE = "CORVANE_HISTORY_CHILD_FILE";
constexpr const char* CHILD_CAP_VARIABLE = "CORVANE_HISTORY_CHILD_CAP";

unsigned long process_id() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// Run only as a child process of the next test: appends its lines, tagged with its process ID.
TEST(HistoryFileChild, DISABLED_AppendsItsShare) {
  const auto path = platform::get_env(CHILD_PATH_VARIABLE);
  const auto cap = platform::get_env(CHILD_CAP_VARIABLE);
  ASSERT_TRUE(path && cap);
  const std::string tag = std::to_string(process_id());
  for (int i = 0; i < CHILD_LINES; ++i) {
    HistoryRecord r = sample(i);
    r.id = tag + "-" + std::to_string(i);
    engine::detail::append_history_to(*path, r, std::stoull(*cap));
  }
}

struct Contest {
  engine::HistoryContents contents;
  std::map<std::string, std::vector<int>> lines_of;  // writer -> its line numbers in file order
  std::string outputs;
};

Contest two_writers(const std::string& path, std::uint64_t cap) {
  set_env(CHILD_PATH_VARIABLE, path);
  set_env(CHILD_CAP_VARIABLE, std::to_string(cap));
  const std::string self = platform::own_executable_path();
  std::string outputs[2];
  auto child = [&](int n) {
    const auto done = engine::_run(
        {self, "--gtest_filter=HistoryFileChild.*", "--gtest_also_run_disabled_tests"}, 120.0);
    outputs[n] = done.stdout_text + done.stderr_text;
    EXPECT_EQ(done.returncode, 0u) << outputs[n];
  };
  std::thread first(child, 0), second(child, 1);
  first.join();
  second.join();
  Contest c;
  c.contents = engine::detail::read_history_from(path);
  for (const auto& r : c.contents.records) {
    const auto dash = r.id.find('-');
    if (dash == std::string::npos) continue;
    c.lines_of[r.id.substr(0, dash)].push_back(std::stoi(r.id.substr(dash + 1)));
  }
  c.outputs = outputs[0] + outputs[1];
  return c;
}

TEST(HistoryFile, TwoProcessesAppendingAtOnceLoseAndTearNothing) {
  {
    TempDir dir;
    const Contest c = two_writers(dir.file("history.jsonl"), engine::HISTORY_MAX_BYTES);
    EXPECT_EQ(c.contents.damaged, 0) << "a line of one writer was cut by the other's";
    ASSERT_EQ(c.lines_of.size(), 2u) << c.outputs;
    for (const auto& [writer, lines] : c.lines_of) {
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(CHILD_LINES)) << writer;
      for (int i = 0; i < CHILD_LINES; ++i) EXPECT_EQ(lines[i], i) << writer;
    }
  }
  {
    // Under a small cap both writers rewrite the file again and again while the other appends.
    TempDir dir;
    const Contest c = two_writers(dir.file("history.jsonl"), 60000);
    EXPECT_EQ(c.contents.damaged, 0);
    ASSERT_FALSE(c.lines_of.empty()) << c.outputs;
    bool a_last_line = false;
    for (const auto& [writer, lines] : c.lines_of) {
      // What is kept of each writer is an unbroken run up to the newest lines it wrote.
      for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], lines[i - 1] + 1) << writer;
      a_last_line = a_last_line || lines.back() == CHILD_LINES - 1;
    }
    EXPECT_TRUE(a_last_line);
    EXPECT_EQ(c.contents.records.back().id.substr(c.contents.records.back().id.find('-') + 1),
              std::to_string(CHILD_LINES - 1));
  }
}

TEST(HistoryTime, UtcBecomesLocalTimeAndOtherTextStays) {
  EXPECT_EQ(engine::history_epoch("1970-01-02T00:00:00Z"), 86400);
  EXPECT_EQ(engine::history_epoch("2024-02-29T23:59:59Z"), 1709251199);
  EXPECT_FALSE(engine::history_epoch("2024-13-01T00:00:00Z"));
  EXPECT_FALSE(engine::history_epoch("gestern"));
  EXPECT_EQ(engine::history_local_time("gestern"), "gestern");
  const std::string now = engine::history_now();
  EXPECT_TRUE(engine::history_epoch(now)) << now;
}

}  // namespace
