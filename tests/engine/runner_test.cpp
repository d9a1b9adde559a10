// The runner against the simulated PC's generic child: output of any size on both streams, line
// ends, decoding, cancel, time-out, exit codes, quoting and concurrent starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/runner.h"
#include "platform/process.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using test_support::fakewin;

namespace {

using clock_type = std::chrono::steady_clock;

engine::Command child(std::vector<std::string> actions) {
  actions.insert(actions.begin(), fakewin());
  return actions;
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

TEST(Run, CapturesBothStreamsSeparatelyAndReturnsTheExitCode) {
  const auto r = engine::_run(child({"out=hello", "err=oops", "exit=3"}));
  EXPECT_EQ(r.stdout_text, "hello");
  EXPECT_EQ(r.stderr_text, "oops");
  EXPECT_EQ(r.returncode, 3u);
}

TEST(Run, FloodOnBothStreamsCompletesWithAllOutput) {
  // Far more than any pipe buffer on both streams: a runner reading one stream after the other
  // would deadlock here.
  constexpr std::size_t N = 8 * 1024 * 1024;
  const auto r = engine::_run(child({"flood=" + std::to_string(N)}), 120);
  EXPECT_EQ(r.stdout_text.size(), N);
  EXPECT_EQ(r.stderr_text.size(), N);
  const auto merged = engine::_run_cancelable(child({"flood=" + std::to_string(N)}), nullptr, 120);
  EXPECT_EQ(merged.size(), 2 * N);
}

TEST(Run, MissingProgramRaisesStartFailure) {
  EXPECT_THROW(engine::_run({"corvane-no-such-program-4711"}), engine::StartFailure);
  EXPECT_THROW(engine::_run_cancelable({"corvane-no-such-program-4711"}), engine::StartFailure);
  EXPECT_THROW(engine::_run_streaming({"corvane-no-such-program-4711"}, nullptr),
               engine::StartFailure);
  EXPECT_THROW(engine::_start_detached({"corvane-no-such-program-4711"}), engine::StartFailure);
}

TEST(Run, TimeoutKillsTheChildAndRaisesTheExactText) {
  const auto start = clock_type::now();
  try {
    engine::_run_cancelable(child({"out=partial", "hang"}), nullptr, 1);
    FAIL() << "no time-out";
  } catch (const engine::TimeoutFailure& e) {
    EXPECT_STREQ(e.what(), "Zeitueberschreitung nach 1s");
  }
  EXPECT_LT(seconds_since(start), 4.0);
  EXPECT_THROW(engine::_run(child({"hang"}), 1), engine::TimeoutFailure);
  EXPECT_EQ(engine::timeout_text(120), "Zeitueberschreitung nach 120s");
}

TEST(RunCancelable, CancelEndsTheChildPromptly) {
  auto flag = std::make_shared<engine::CancelFlag>();
  std::atomic<clock_type::rep> set_at{0};
  std::thread canceller([flag, &set_at] {
    std::this_thread::sleep_for(300ms);
    set_at = clock_type::now().time_since_epoch().count();
    flag->set();
  });
  EXPECT_THROW(engine::_run_cancelable(child({"hang"}), flag, 60), engine::ScanCancelled);
  const auto done = clock_type::now();
  canceller.join();
  // From the cancel to the failure: the kill and the child's end, no polling interval. Measured
  // from the cancel, not the start, since starting a process under Wine can take seconds.
  const auto took = done - clock_type::time_point(clock_type::duration(set_at.load()));
  EXPECT_LT(std::chrono::duration<double>(took).count(), 1.0);
}

TEST(RunCancelable, CancelBeforeTheTimeoutWins) {
  auto flag = std::make_shared<engine::CancelFlag>();
  flag->set();
  EXPECT_THROW(engine::_run_cancelable(child({"hang"}), flag, 0.5), engine::ScanCancelled);
}

TEST(RunCancelable, ChildThatEndedBeforeTheCancelReturnsItsOutput) {
  auto flag = std::make_shared<engine::CancelFlag>();
  EXPECT_EQ(engine::_run_cancelable(child({"out=done"}), flag, 30), "done");
  flag->set();
  EXPECT_TRUE(flag->is_set());
  // Cancels that race with the child's end: either the scan counts as cancelled, or its whole
  // output comes back. Never a cut-off text taken as a result.
  for (int i = 0; i < 20; ++i) {
    auto racing = std::make_shared<engine::CancelFlag>();
    std::thread t([racing, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(i * 3));
      racing->set();
    });
    try {
      EXPECT_EQ(engine::_run_cancelable(child({"lines=500"}), racing, 30).size(), 4392u);
    } catch (const engine::ScanCancelled&) {
    }
    t.join();
  }
}

TEST(RunCancelable, GrandchildHoldingThePipeDoesNotHoldTheCaller) {
  const auto start = clock_type::now();
  EXPECT_EQ(engine::_run_cancelable(child({"out=parent", "grandchild=15000"}), nullptr, 60),
            "parent");
  EXPECT_LT(seconds_since(start), 8.0);
}

TEST(Streaming, LinesSplitAtEveryLineEndStrippedAndEmptyOnesSkipped) {
  std::vector<std::string> lines;
  const auto code = engine::_run_streaming(
      // "a" CR "b" CR LF "c", then "  d  " LF, an empty line, "e" without a line end.
      child({"outhex=610d620d0a63", "outhex=0a202064202009", "outhex=0a0d0a65", "exit=7"}),
      [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "  d", "e"}));
  EXPECT_EQ(code, 7u);
}

TEST(Streaming, StderrIsMergedAndLinesArriveWhileTheChildRuns) {
  std::vector<std::string> lines;
  clock_type::time_point first_line;
  engine::_run_streaming(child({"out=first\n", "sleep=1500", "err=second\n"}),
                         [&](const std::string& l) {
                           if (lines.empty()) first_line = clock_type::now();
                           lines.push_back(l);
                         });
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
  // The first line came while the child still slept, not when it ended.
  EXPECT_GT(seconds_since(first_line), 1.0);
}

// A read failure cannot be provoked from the child's side (a broken pipe reads as the end), so
// the reading half runs here over a source that fails after two chunks.
TEST(Streaming, ReadFailureHandsOnTheCutLineThenTheErrorAndStops) {
  const auto failing_source = [] {
    return [calls = 0](char* buffer, std::size_t capacity) mutable -> std::size_t {
      const std::string chunks[] = {"first\r\nsec", "ond half"};
      const int call = calls++;
      if (call == 2) throw platform::ReadError("Lesefehler (Fehler 5)", 5);
      if (call > 2) {
        ADD_FAILURE() << "read again after the failure";
        return 0;
      }
      return chunks[call].copy(buffer, capacity);
    };
  };
  std::vector<std::string> events;
  const engine::LogCallback on_line = [&](const std::string& l) { events.push_back(l); };
  engine::detail::stream_lines(failing_source(), on_line, "utf-8",
                               [&](const std::string& e) { events.push_back("error: " + e); });
  EXPECT_EQ(events, (std::vector<std::string>{"first", "second half", "error: Lesefehler (Fehler 5)"}));

  events.clear();
  EXPECT_THROW(engine::detail::stream_lines(failing_source(), on_line, "utf-8", nullptr),
               platform::ReadError);
  EXPECT_EQ(events, (std::vector<std::string>{"first", "second half"}));
}

struct DecodingCase {
  const char* name;
  const char* hex;
  const char* encoding;
  std::string expected;
};
void PrintTo(const DecodingCase& c, std::ostream* os) { *os << c.name; }


const DecodingCase kDecodingCases[] = {
    {"line_ends", "610d620d0a63", "utf-8", "a\nb\nc"},
    {"invalid_bytes", "61ff62c3", "utf-8", "a\uFFFDb\uFFFD"},
    {"cp850_umlauts", "849481e1", "cp850", "äöüß"},
    {"utf8_umlauts", "c3a4c3b6", "utf-8", "äö"},
};

class RunDecoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(RunDecoding, AllRunnersDecodeByTheSameRule) {
  const auto& c = GetParam();
  EXPECT_EQ(engine::_run(child({std::string("outhex=") + c.hex}), 30, c.encoding).stdout_text,
            c.expected);
  EXPECT_EQ(engine::_run_cancelable(child({std::string("outhex=") + c.hex}), nullptr, 30,
                                    c.encoding),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(Runner, RunDecoding, testing::ValuesIn(kDecodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, ExitCodeIsUnsigned32Bit) {
#ifdef _WIN32
  EXPECT_EQ(engine::_run(child({"exit=4294967295"})).returncode, 4294967295u);
  EXPECT_EQ(engine::_run(child({"exit=2316632107"})).returncode, 2316632107u);  // 0x8A15002B
#else
  EXPECT_EQ(engine::_run(child({"exit=255"})).returncode, 255u);
#endif
}

TEST(CommandLine, EveryArgumentArrivesUnchanged) {
  std::string script(8192, 'x');
  for (std::size_t i = 0; i < script.size(); i += 97) script[i] = (i % 2) ? '"' : '\\';
  script += "\nWrite-Output 'ende'\r\n";
  const std::vector<std::string> args = {
      "",        "plain",       "two words",  "tab\there",       "quote\"inside",
      "\"",      "\"\"",        "back\\slash", "run\\\\\"quote", "trailing\\",
      "tr \\\\", "C:\\Program Files\\",       "line\nbreak",     "cr\rlf\r\n",
      "äöü €",   "\U0001F600",  "'single'",   "$env:PATH `n",   script,
  };
  engine::Command cmd = {fakewin(), "print-argv"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  const auto r = engine::_run(cmd, 30);
  ASSERT_EQ(r.returncode, 0u) << r.stderr_text;
  const auto got = nlohmann::json::parse(r.stdout_text).get<std::vector<std::string>>();
  ASSERT_EQ(got.size(), args.size());
  int mismatches = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (got[i] != args[i]) {
      ++mismatches;
      ADD_FAILURE() << "argument " << i << " arrived as [" << got[i] << "] instead of ["
                    << args[i] << "]";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Concurrency, ChildrenStartedAtOnceDoNotInheritEachOthersPipes) {
  // If a pipe end of one child leaked into another started at the same moment, the first
  // stream would stay open until the other child ends (here: 3 s), and the run would wait for it.
  std::atomic<bool> stop{false};
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 2; ++i) {
    sleepers.emplace_back([&] {
      while (!stop) engine::_run_streaming(child({"sleep=3000"}), nullptr);
    });
  }
  double slowest = 0;
  std::thread fast([&] {
    for (int i = 0; i < 12; ++i) {
      const auto start = clock_type::now();
      std::vector<std::string> lines;
      engine::_run_streaming(child({"lines=3"}), [&](const std::string& l) { lines.push_back(l); });
      EXPECT_EQ(lines.size(), 3u);
      slowest = std::max(slowest, seconds_since(start));
    }
  });
  fast.join();
  stop = true;
  for (auto& t : sleepers) t.join();
  EXPECT_LT(slowest, 2.5);
}

TEST(Concurrency, TwoThreadsBothReachTheEndOfTheirOutput) {
  std::string a, b;
  std::thread ta([&] { a = engine::_run_cancelable(child({"flood=1000000", "sleep=200"}), nullptr, 60); });
  std::thread tb([&] { b = engine::_run_cancelable(child({"lines=2000"}), nullptr, 60); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.size(), 2000000u);
  EXPECT_EQ(b.substr(b.size() - 10), "line 2000\n");
}

}  // namespace
