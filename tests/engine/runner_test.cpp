// The runner against the simulated PC's generic child: output of any size on both streams, line
// ends, decoding, cancel, time-out, exit codes, quoting and concurrent starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/errors.h"
#include "engine/runner.h"
#include "platform/process.h"
#include "support/fake_pc.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#endif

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

// The notes (fakewin's `note=WORD` action) in the journal so far, each with the writer's pid.
std::vector<std::pair<std::string, unsigned long>> notes(const test_support::FakePc& pc) {
  std::vector<std::pair<std::string, unsigned long>> found;
  try {
    for (const auto& entry : pc.journal("fakewin")) {
      if (entry.contains("note")) found.emplace_back(entry["note"], entry["pid"].get<unsigned long>());
    }
  } catch (const nlohmann::json::exception&) {
    // A line being appended right now; the next look sees it whole.
  }
  return found;
}

std::optional<unsigned long> wait_for_note(const test_support::FakePc& pc, const std::string& word,
                                           std::chrono::seconds limit) {
  const auto until = clock_type::now() + limit;
  do {
    for (const auto& [note, pid] : notes(pc)) {
      if (note == word) return pid;
    }
    std::this_thread::sleep_for(50ms);
  } while (clock_type::now() < until);
  return std::nullopt;
}

// True once the process has ended (natively a zombie that nobody reaped counts as ended).
bool process_ends(unsigned long pid, std::chrono::seconds limit) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(limit.count() * 1000)) ==
                     WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  const auto until = clock_type::now() + limit;
  do {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(50ms);
  } while (clock_type::now() < until);
  return false;
#endif
}

// The name the runner's failures give the generic child.
std::string fakewin_name() { return engine::detail::program_name({fakewin()}); }

const std::string kEndlessLine = "flood-noeol=18446744073709551615";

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

TEST(Streaming, HelperLeftBehindHoldingThePipeGetsTheSameGraceAsTheCollectingRuns) {
  // An installer that leaves a helper running with our pipe: the run ends shortly after the
  // installer itself, with its exit code, and a line the helper writes within the grace arrives.
  std::vector<std::string> lines;
  const auto start = clock_type::now();
  const auto code = engine::_run_streaming(
      child({"out=installiert\n", "grandchild-do=sleep=300,out=nachzuegler,outhex=0a,sleep=30000",
             "exit=7"}),
      [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(lines, (std::vector<std::string>{"installiert", "nachzuegler"}));
  EXPECT_LT(seconds_since(start), 15.0);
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

// A cancel or a time-out ends what the child started as well: the helper left behind notes its
// start with its pid, and would note the end of its sleep long after the test.
const std::string kHelper = "grandchild-do=note=helper-started,sleep=30000,note=helper-survived";

TEST(Run, CancelAndTimeoutEndTheChildsWholeTree) {
  const engine::Command cmd = child({kHelper, "note=child-waiting", "hang"});
  {
  // Cancel, once the helper is known to run.
  test_support::FakePc pc(nlohmann::json::object());
  auto flag = std::make_shared<engine::CancelFlag>();
  std::optional<unsigned long> helper;
  std::thread canceller([&] {
    helper = wait_for_note(pc, "helper-started", 30s);
    flag->set();
  });
  EXPECT_THROW(engine::_run_cancelable(cmd, flag, 120), engine::ScanCancelled);
  canceller.join();
  ASSERT_TRUE(helper) << "the helper never started";
  EXPECT_TRUE(process_ends(*helper, 10s)) << "helper " << *helper << " outlived the cancel";
  }

  // Time-outs of both collecting runs: the helper has been started once the child notes that it
  // waits, which it does long before the time-out.
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "_run_cancelable" : "_run");
    test_support::FakePc pc(nlohmann::json::object());
    if (merged) {
      EXPECT_THROW(engine::_run_cancelable(cmd, nullptr, 5), engine::TimeoutFailure);
    } else {
      EXPECT_THROW(engine::_run(cmd, 5), engine::TimeoutFailure);
    }
    ASSERT_TRUE(wait_for_note(pc, "child-waiting", 0s)) << "the child was slower than its time-out";
    const auto helper = wait_for_note(pc, "helper-started", 0s);
    ASSERT_TRUE(helper) << "the helper was slower than the time-out";
    EXPECT_TRUE(process_ends(*helper, 10s)) << "helper " << *helper << " outlived the time-out";
  }
}

TEST(Run, ChildThatEndsByItselfLeavesItsHelpersAlone) {
  // The counterpart, and the proof that the notes above would show a survivor: nothing of a child
  // that ended is killed, also not what it left behind.
  test_support::FakePc pc(nlohmann::json::object());
  EXPECT_EQ(engine::_run_cancelable(child({"grandchild-do=sleep=500,note=helper-survived", "out=fertig"}),
                                    nullptr, 60),
            "fertig");
  EXPECT_TRUE(wait_for_note(pc, "helper-survived", 30s));
}

// Output past the limits (lowered here, so that a test floods a few MiB and not 64): the child is
// ended and the call fails with a German text naming the program.
TEST(Run, CollectedStreamsAreCutAtTheirLimitToTheByte) {
  constexpr std::size_t kLimit = 1 << 20;
  engine::detail::ScopedOutputLimits limits({kLimit, 64 * 1024});
  const std::string over = engine::detail::output_limit_text(fakewin_name(), kLimit);
  EXPECT_EQ(over, "Die Ausgabe von \"" + fakewin_name() +
                      "\" ueberschreitet 1 MiB; das Programm wurde beendet.");

  // Exactly the limit on each stream is still output.
  const auto r = engine::_run(child({"flood=" + std::to_string(kLimit)}), 60);
  EXPECT_EQ(r.stdout_text.size(), kLimit);
  EXPECT_EQ(r.stderr_text.size(), kLimit);
  EXPECT_EQ(engine::_run_cancelable(child({"flood-noeol=" + std::to_string(kLimit)}), nullptr, 60).size(),
            kLimit);

  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"_run, one byte over on stderr",
       [&] { engine::_run(child({"flood=" + std::to_string(kLimit - 1), "err=xy"}), 60); }},
      {"_run, endless", [&] { engine::_run(child({"flood=18446744073709551615"}), 60); }},
      {"_run_cancelable, merged streams over together",
       [&] { engine::_run_cancelable(child({"flood=" + std::to_string(kLimit / 2 + 1)}), nullptr, 60); }},
      {"_run_cancelable, endless without a line end",
       [&] { engine::_run_cancelable(child({kEndlessLine}), nullptr, 60); }},
      {"_run_cancelable, endless, no time-out", [&] { engine::_run_cancelable(child({kEndlessLine})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = clock_type::now();
    try {
      c.run();
      ADD_FAILURE() << "no failure";
    } catch (const engine::RuntimeFailure& e) {
      EXPECT_EQ(e.what(), over);
    }
    // Not the time-out of 60 s: the limit ended it.
    EXPECT_LT(seconds_since(start), 40.0);
  }
}

TEST(Run, FloodingChildIsEndedWithEverythingItStarted) {
  test_support::FakePc pc(nlohmann::json::object());
  engine::detail::ScopedOutputLimits limits({1 << 20, 64 * 1024});
  EXPECT_THROW(engine::_run_cancelable(child({"note=flooder", kHelper, "sleep=300", kEndlessLine}),
                                       nullptr, 60),
               engine::RuntimeFailure);
  const auto flooder = wait_for_note(pc, "flooder", 0s);
  ASSERT_TRUE(flooder);
  EXPECT_TRUE(process_ends(*flooder, 10s)) << "the flooding child still runs";
  if (const auto helper = wait_for_note(pc, "helper-started", 0s)) {
    EXPECT_TRUE(process_ends(*helper, 10s)) << "its helper still runs";
  }
}

TEST(Streaming, LineOverItsLimitEndsTheRunWithoutHandingItOn) {
  constexpr std::size_t kLine = 64 * 1024;
  engine::detail::ScopedOutputLimits limits({64 << 20, kLine});
  // Whatever the chunks: a line of exactly the limit passes, one byte more does not.
  for (const std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    const auto source = [chunk](std::string data) {
      return [data = std::move(data), chunk, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
        const std::size_t n = data.copy(buffer, std::min(capacity, chunk), at);
        at += n;
        return n;
      };
    };
    std::vector<std::size_t> lengths;
    const engine::LogCallback on_line = [&](const std::string& l) { lengths.push_back(l.size()); };
    engine::detail::stream_lines(source("a\n" + std::string(kLine, 'x') + "\r\nb"), on_line, "utf-8", nullptr);
    EXPECT_EQ(lengths, (std::vector<std::size_t>{1, kLine, 1}));
    lengths.clear();
    EXPECT_THROW(engine::detail::stream_lines(source("a\n" + std::string(kLine + 1, 'x') + "\nb"), on_line,
                                              "utf-8", nullptr),
                 engine::detail::OutputLimitExceeded);
    EXPECT_EQ(lengths, (std::vector<std::size_t>{1}));
  }

  // A child that writes without end and never a line end: ended, and a German failure.
  test_support::FakePc pc(nlohmann::json::object());
  std::vector<std::string> lines;
  const auto start = clock_type::now();
  try {
    engine::_run_streaming(child({"out=vorher\n", "note=flooder", kEndlessLine}),
                           [&](const std::string& l) { lines.push_back(l); });
    ADD_FAILURE() << "no failure";
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_EQ(e.what(), "Eine Zeile der Ausgabe von \"" + fakewin_name() +
                            "\" ueberschreitet 64 KiB; das Programm wurde beendet.");
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"vorher"}));
  EXPECT_LT(seconds_since(start), 40.0);
  const auto flooder = wait_for_note(pc, "flooder", 0s);
  ASSERT_TRUE(flooder);
  EXPECT_TRUE(process_ends(*flooder, 10s));
}

TEST(Run, LimitTextsOfTheRealLimitsNameTheProgramByItsFileName) {
  const auto limits = engine::detail::output_limits();
  EXPECT_EQ(engine::detail::output_limit_text(
                engine::detail::program_name({"C:\\Program Files\\WindowsApps\\winget.exe", "upgrade"}),
                limits.stream_bytes),
            "Die Ausgabe von \"winget.exe\" ueberschreitet 64 MiB; das Programm wurde beendet.");
  EXPECT_EQ(engine::detail::line_limit_text(engine::detail::program_name({"powershell"}), limits.line_bytes),
            "Eine Zeile der Ausgabe von \"powershell\" ueberschreitet 1 MiB; das Programm wurde beendet.");
}

}  // namespace
