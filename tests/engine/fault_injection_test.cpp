// Children that misbehave the way real ones do: killed in the middle of their output, closing
// their pipes early and running on, writing without end, writing bytes that are no text, ignoring
// the request to end. The runner comes back each time with everything that was written, and the
// update sources turn broken output into their records or a German failure, never a crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include "engine/errors.h"
#include "gui/app.h"
#include "engine/lenovo.h"
#include "engine/runner.h"
#include "engine/windows_update.h"
#include "engine/winget.h"
#include "support/fake_pc.h"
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

// What a user or another program does to a child from outside: end it without asking.
void kill_process(unsigned long pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  ASSERT_NE(process, nullptr) << "OpenProcess failed: " << GetLastError();
  EXPECT_TRUE(TerminateProcess(process, 9));
  CloseHandle(process);
#else
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
#endif
}

// Sets the flag `after` from now, from another thread, as the Cancel button does.
class CancelLater {
 public:
  explicit CancelLater(std::chrono::milliseconds after)
      : flag_(std::make_shared<engine::CancelFlag>()), thread_([this, after] {
          std::this_thread::sleep_for(after);
          set_at_ = clock_type::now().time_since_epoch().count();
          flag_->set();
        }) {}
  ~CancelLater() { thread_.join(); }
  const engine::CancelEvent& flag() const { return flag_; }
  // Seconds from the cancel to now.
  double since_cancel() const {
    return std::chrono::duration<double>(
               clock_type::now() - clock_type::time_point(clock_type::duration(set_at_.load())))
        .count();
  }

 private:
  engine::CancelEvent flag_;
  std::atomic<clock_type::rep> set_at_{0};
  std::thread thread_;
};

TEST(FaultInjection, ChildKilledMidOutputHandsOnEveryLineWrittenAndItsEnd) {
  // The installation's streaming run: the lines written before the kill arrive, the cut last one
  // too, and the run ends with a failure code instead of waiting for more.
  std::vector<std::string> lines;
  const auto start = clock_type::now();
  const std::uint32_t code = engine::_run_streaming(
      child({"pid", "out=erste Zeile\n", "out=abgeschnit", "hang"}), [&](const std::string& l) {
        lines.push_back(l);
        if (lines.size() == 1) {
          // The child's next writes may not have happened yet: wait for them before the kill.
          std::this_thread::sleep_for(300ms);
          kill_process(std::stoul(l));
        }
      });
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"erste Zeile", "abgeschnit"}));
  EXPECT_NE(code, 0u);
  EXPECT_LT(seconds_since(start), 10.0);
}

TEST(FaultInjection, PipeClosedEarlyWhileTheChildRunsOn) {
  // The end of the pipe is not the end of the child: each runner still waits for the child and
  // returns its real exit code, and a cancel or a time-out still reach it.
  const engine::Command closing = child({"out=vorher\n", "close-out", "sleep=700", "exit=5"});
  auto start = clock_type::now();
  std::vector<std::string> lines;
  EXPECT_EQ(engine::_run_streaming(closing, [&](const std::string& l) { lines.push_back(l); }), 5u);
  EXPECT_EQ(lines, (std::vector<std::string>{"vorher"}));
  EXPECT_GE(seconds_since(start), 0.6);

  const auto r = engine::_run(closing, 30);
  EXPECT_EQ(r.stdout_text, "vorher\n");
  EXPECT_EQ(r.returncode, 5u);
  EXPECT_EQ(engine::_run_cancelable(closing, nullptr, 30), "vorher\n");

  CancelLater cancel(300ms);
  EXPECT_THROW(engine::_run_cancelable(child({"out=x", "close-out", "hang"}), cancel.flag(), 60),
               engine::ScanCancelled);
  EXPECT_LT(cancel.since_cancel(), 1.0);

  start = clock_type::now();
  EXPECT_THROW(engine::_run_cancelable(child({"close-out", "hang"}), nullptr, 1),
               engine::TimeoutFailure);
  EXPECT_THROW(engine::_run(child({"close-out", "hang"}), 1), engine::TimeoutFailure);
  EXPECT_LT(seconds_since(start), 8.0);
}

const std::string kEndless = "lines=18446744073709551615";

TEST(FaultInjection, EndlessOutputIsEndedByTheCancelAndTheTimeout) {
  // Without the output limit, which would end it first (that limit is the runner tests' matter).
  engine::detail::ScopedOutputLimits unlimited({SIZE_MAX, SIZE_MAX});
  {
    CancelLater cancel(300ms);
    EXPECT_THROW(engine::_run_cancelable(child({kEndless}), cancel.flag(), 60),
                 engine::ScanCancelled);
    EXPECT_LT(cancel.since_cancel(), 1.0);
  }
  const auto start = clock_type::now();
  try {
    engine::_run_cancelable(child({kEndless}), nullptr, 1);
    FAIL() << "endless output ended by itself";
  } catch (const engine::TimeoutFailure& e) {
    EXPECT_STREQ(e.what(), "Zeitueberschreitung nach 1s");
  }
  EXPECT_THROW(engine::_run(child({kEndless}), 1), engine::TimeoutFailure);
  EXPECT_LT(seconds_since(start), 10.0);
}

TEST(FaultInjection, EndlessOutputStreamsLineByLineInOrder) {
  // The streaming run keeps no output of its own: the lines go to the log as they come, in order,
  // until the child is ended.
  // The kill may cut the last line: it is handed on as far as it came.
  std::uint64_t count = 0;
  std::uint64_t out_of_order = 0;
  std::string pid, last;
  engine::_run_streaming(child({"pid", kEndless}), [&](const std::string& l) {
    if (pid.empty()) {
      pid = l;
      return;
    }
    if (!last.empty() && last != "line " + std::to_string(count)) ++out_of_order;
    ++count;
    last = l;
    if (count == 200000) kill_process(std::stoul(pid));
  });
  EXPECT_GE(count, 200000u);
  EXPECT_EQ(out_of_order, 0u);
  EXPECT_EQ(("line " + std::to_string(count)).rfind(last, 0), 0u) << last;
}

TEST(FaultInjection, ChildIgnoringTerminationIsStillEndedInTime) {
  // A child that ignores SIGTERM (on Windows nothing can refuse TerminateProcess) must neither
  // hold the time-out nor the cancel.
  auto start = clock_type::now();
  EXPECT_THROW(engine::_run_cancelable(child({"ignore-term=5000", "hang"}), nullptr, 1),
               engine::TimeoutFailure);
  EXPECT_THROW(engine::_run(child({"ignore-term=5000", "hang"}), 1), engine::TimeoutFailure);
  EXPECT_LT(seconds_since(start), 8.0);

  CancelLater cancel(300ms);
  EXPECT_THROW(engine::_run_cancelable(child({"ignore-term=5000", "hang"}), cancel.flag(), 60),
               engine::ScanCancelled);
  EXPECT_LT(cancel.since_cancel(), 1.0);
}

TEST(FaultInjection, OutsideProgramFloodingWithoutEndIsAGermanFailureNamingIt) {
  // What the user reads when winget floods its listing: its name and that it was ended, not an
  // exhausted memory.
  engine::detail::ScopedOutputLimits limits({1 << 20, 64 * 1024});
  test_support::FakePc pc({{"faults", {{"winget", {{"flood_bytes", UINT64_MAX}}}}}});
  try {
    engine::list_winget_upgrades();
    ADD_FAILURE() << "no failure";
  } catch (const engine::RuntimeFailure& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Die Ausgabe von \"winget", 0), 0u) << text;
    EXPECT_NE(text.find("\" ueberschreitet 1 MiB; das Programm wurde beendet."), std::string::npos) << text;
  }
}

// Bytes that are no UTF-8 in the output of each source's outside program: the records still come,
// the broken characters as U+FFFD, and output that holds nothing readable is a German failure.
struct InvalidBytesCase {
  const char* name;
  const char* role;
  std::string stdout_hex;
  std::function<std::string()> run;  // the records' keys and texts, or the failure's text
  std::string expected;
};
void PrintTo(const InvalidBytesCase& c, std::ostream* os) { *os << c.name; }

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string winget_rows() {
  std::string out;
  for (const auto& u : engine::list_winget_upgrades()) out += u.id + "|" + u.name + "|" + u.available + ";";
  return out;
}
std::string windows_rows() {
  try {
    std::string out;
    for (const auto& u : engine::list_windows_updates()) out += u.kb + "|" + u.title + ";";
    return out;
  } catch (const engine::RuntimeFailure& e) {
    return std::string("RuntimeFailure: ") + e.what();
  }
}
std::string lenovo_rows() {
  try {
    std::string out;
    for (const auto& u : engine::detail::list_lenovo_updates("C:\\nirgends\\LSUClient.psd1", nullptr)) {
      out += u.id + "|" + u.title + ";";
    }
    return out;
  } catch (const engine::RuntimeFailure& e) {
    return std::string("RuntimeFailure: ") + e.what();
  }
}

const InvalidBytesCase kInvalidBytesCases[] = {
    {"winget_row_with_broken_name", "winget",
     hex("Name        Id       Version Available Source\r\n"
         "-----------------------------------------------\r\n"
         "Bad\xff\xfe Name  Foo.Bar  1.0     2.0       winget\r\n"
         "1 upgrades available.\r\n"),
     // Output that is no UTF-8 is winget's OEM code page: cp850 and cp437 (Wine) read FF FE as
     // NBSP and a black square; natively that code page is UTF-8 itself.
     winget_rows,
#ifdef _WIN32
     "Foo.Bar|Bad\u00A0\u25A0 Name|2.0;"},
#else
     "Foo.Bar|Bad\uFFFD\uFFFD Name|2.0;"},
#endif
    {"winget_one_bad_line_leaves_the_others_utf8", "winget",
     hex("Name        Id       Version Available Source\r\n"
         "-----------------------------------------------\r\n"
         "B\xc3\xbcroTools   Foo.Bar  1.0     2.0       winget\r\n"
         "Bad\xff\xfe Name  Foo.Baz  1.0     2.0       winget\r\n"
         "2 upgrades available.\r\n"),
     // Only the broken line is read in the OEM code page; the umlaut of the other stays itself.
     winget_rows,
#ifdef _WIN32
     "Foo.Bar|B\u00fcroTools|2.0;Foo.Baz|Bad\u00A0\u25A0 Name|2.0;"},
#else
     "Foo.Bar|B\u00fcroTools|2.0;Foo.Baz|Bad\uFFFD\uFFFD Name|2.0;"},
#endif
    {"winget_nothing_but_garbage", "winget", "fffe80c3", winget_rows, ""},
    {"windows_update_broken_title", "powershell",
     hex("{\"KB\":\"5034441\",\"UpdateID\":\"u\",\"Title\":\"Gr\xf6\xdf" "e\"}\r\n"),
     windows_rows, "5034441|Gr\uFFFD\uFFFDe;"},
    {"windows_update_nothing_but_garbage", "powershell", "fffe80c30d0a", windows_rows,
     "RuntimeFailure: Unerwartete Ausgabe der Windows-Update-Suche: \uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lenovo_broken_title", "powershell",
     hex("JSON:{\"ID\":\"r1\",\"Title\":\"B\xff" "OS\"}\r\n"), lenovo_rows, "r1|B\uFFFDOS;"},
    {"lenovo_nothing_but_garbage", "powershell", "fffe80c30d0a", lenovo_rows,
     "RuntimeFailure: Keine Antwort von LSUClient erhalten."},
};

class InvalidBytes : public testing::TestWithParam<InvalidBytesCase> {};

TEST_P(InvalidBytes, RecordsSurviveAndGarbageIsAGermanFailure) {
  const auto& c = GetParam();
  test_support::FakePc pc({{"faults", {{c.role, {{"stdout_hex", c.stdout_hex}}}}}});
  EXPECT_EQ(c.run(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, InvalidBytes, testing::ValuesIn(kInvalidBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Inputs the fuzz targets of fuzz/ found, kept here so that the ordinary suite holds the line.
TEST(FuzzFindings, LenovoStepNumberAtTheEndOfTheRangeIsNoOverflow) {
  engine::LenovoInstallResult outcome;
  std::vector<std::pair<int, int>> progress;
  engine::detail::read_lsu_install_line("STEP|-2147483648|2|x", outcome, nullptr,
                                        [&](int done, int total) { progress.emplace_back(done, total); });
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}}));
}

TEST(FuzzFindings, StoredGeometryWithNumbersBeyondIntIsNoGeometry) {
  // A hand-edited registry value passes the form test and used to throw std::out_of_range when
  // the main window was made, at every start.
  for (const char* text : {"99999999999x720+0+0", "980x99999999999", "980x720+99999999999+0",
                           "120012098080x10"}) {
    SCOPED_TRACE(text);
    gui::Geometry g;
    EXPECT_NO_THROW(g = gui::parse_geometry(text));
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(g.height, 0);
    EXPECT_FALSE(g.position);
  }
}

TEST(FuzzFindings, StoredGeometryOfManyDigitsIsNoGeometryNotACrash) {
  // The form used to be tested by a pattern engine that recurses once per character: 20,000
  // digits ended the program at every start under Wine.
  const std::string digits(20000, '7');
  for (const std::string& text : {digits, digits + "x720+0+0", "980x" + digits,
                                  "980x720+" + digits + "+0", "980x720+0-" + digits}) {
    SCOPED_TRACE(text.substr(0, 24));
    EXPECT_FALSE(gui::_is_geometry(text));
    const gui::Geometry g = gui::parse_geometry(text);
    EXPECT_EQ(g.width, 0);
    EXPECT_FALSE(g.position);
  }
  // The limits of a window's numbers still read.
  const gui::Geometry edge = gui::parse_geometry("2147483647x1-2147483648+2147483647");
  EXPECT_EQ(edge.width, 2147483647);
  ASSERT_TRUE(edge.position);
  EXPECT_EQ(*edge.position, (gui::Point{-2147483647 - 1, 2147483647}));
  EXPECT_FALSE(gui::parse_geometry("1x1-2147483649+0").position);
}

}  // namespace
