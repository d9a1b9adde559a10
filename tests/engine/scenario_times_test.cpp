// The simulated PC's times: a scenario's "timing" section makes a step take as long as on a real PC,
// but only while FAKEWIN_TIMING=1 (scripts/run); the tests leave it off. A scan held up that way
// ends at once on "Abbrechen", and with the times off the same scenario answers at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/runner.h"
#include "engine/vendor_fixture.h"
#include "engine/windows_update.h"
#include "engine/winget.h"
#include "support/fake_pc.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Longer than the test waits for the call to show: a scan that ends before it was cut short.
constexpr unsigned kStepMs = 45000;
constexpr auto kPrompt = std::chrono::seconds(20);

struct TimedScan {
  const char* name;
  const char* tool;  // the simulated program whose call shows that the scan is under way
  json scenario;     // without its timing section
  const char* step;
  // Runs the scan; returns how many entries it found.
  std::function<std::size_t(const engine::CancelEvent&)> scan;
};
void PrintTo(const TimedScan& c, std::ostream* os) { *os << c.name; }

const json kUpdate = {{"kb", {"5048652"}}, {"update_id", "3f1a6c2e-7b44-4d2b-9a51-0c8e4f6d2a11"},
                      {"title", "2026-12 Kumulatives Update (KB5048652)"}, {"size_bytes", 1048576}};

const TimedScan kTimedScans[] = {
    {"windows_update_search", "powershell", {{"windows_update", {{"updates", {kUpdate}}}}},
     "windows-update-search",
     [](const engine::CancelEvent& cancel) {
       return engine::list_windows_updates(false, cancel, {}).size();
     }},
    {"winget_listing", "winget",
     {{"winget", {{"packages", {{{"id", "Mozilla.Firefox"}, {"version", "132.0"}, {"available", "133.0"}}}}}}},
     "winget-list",
     [](const engine::CancelEvent& cancel) { return engine::list_winget_upgrades(cancel).size(); }},
};

class TimedScanTest : public testing::TestWithParam<TimedScan> {};

// Whether the tool has been called; a line being written while it is read counts as not yet.
bool called(const test_support::FakePc& pc, const std::string& tool) {
  try {
    return !pc.journal(tool).empty();
  } catch (const std::exception&) {
    return false;
  }
}

TEST_P(TimedScanTest, IsCancelledWhileItTakesItsTimeAndAnswersAtOnceWithTheTimesOff) {
  const TimedScan& c = GetParam();
  json scenario = c.scenario;
  scenario["timing"] = {{c.step, kStepMs}};
  test_support::FakePc pc(scenario);
  {
    test_support::ScopedEnv env;
    env.set("FAKEWIN_TIMING", "1");
    auto cancel = std::make_shared<engine::CancelFlag>();
    // "Abbrechen" once the simulated program is under way, that is while it takes its time.
    std::thread user([&] {
      const auto give_up = Clock::now() + kPrompt;
      while (!called(pc, c.tool) && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      cancel->set();
    });
    const auto start = Clock::now();
    EXPECT_THROW(c.scan(cancel), engine::ScanCancelled) << "the scan was not held up by its time";
    user.join();
    EXPECT_TRUE(called(pc, c.tool));
    EXPECT_LT(Clock::now() - start, kPrompt + std::chrono::seconds(15));
  }
  // The tests' way: the same scenario without FAKEWIN_TIMING, and with it "0".
  for (const char* off : {"", "0"}) {
    test_support::ScopedEnv env;
    env.set("FAKEWIN_TIMING", off);
    const auto start = Clock::now();
    EXPECT_EQ(c.scan(nullptr), 1u) << "FAKEWIN_TIMING=" << off;
    EXPECT_LT(Clock::now() - start, kPrompt) << "FAKEWIN_TIMING=" << off;
  }
}

INSTANTIATE_TEST_SUITE_P(ScenarioTimes, TimedScanTest, testing::ValuesIn(kTimedScans),
                         [](const auto& info) { return std::string(info.param.name); });

// A call of the simulated PC that does nothing but check the scenario: the journal-only tool.
engine::CompletedProcess checked_call() {
#ifdef _WIN32
  const std::string expand = test_support::join(test_support::fakewin_roles_dir(), "expand.exe");
#else
  const std::string expand = test_support::join(test_support::fakewin_roles_dir(), "expand");
#endif
  return engine::_run({expand}, 60);
}

struct BadTiming {
  const char* name;
  json timing;
  const char* variable;
  const char* message;
};
void PrintTo(const BadTiming& c, std::ostream* os) { *os << c.name; }

// Checked on every call with the times off as well, so that a misspelt step fails in the tests and
// not only later in scripts/run.
const BadTiming kBadTimings[] = {
    {"unknown_step", {{"windows-update-serach", 8000}}, "", "no step named \"windows-update-serach\""},
    {"negative_time", {{"dell-scan", -1}}, "", "timing.dell-scan must be milliseconds"},
    {"time_as_text", {{"dell-scan", "15 s"}}, "", "timing.dell-scan must be milliseconds"},
    {"section_no_object", {8000}, "", "timing must be an object"},
    {"switch_misspelt", {{"dell-scan", 15000}}, "yes", "FAKEWIN_TIMING must be 0 or 1"},
};

class BadTimingTest : public testing::TestWithParam<BadTiming> {};

TEST_P(BadTimingTest, IsASetUpError) {
  const BadTiming& c = GetParam();
  test_support::FakePc pc({{"timing", c.timing}});
  test_support::ScopedEnv env;
  env.set("FAKEWIN_TIMING", c.variable);
  const auto r = checked_call();
  EXPECT_EQ(r.returncode, 98u);
  EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(ScenarioTimes, BadTimingTest, testing::ValuesIn(kBadTimings),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef CORVANE_SCENARIOS_DIR
// Every shipped scenario has known sections and steps, with the times on (scripts/run is the only
// user of most of them).
TEST(ScenarioTimes, EveryShippedScenarioHasKnownSectionsAndSteps) {
  test_support::use_fakewin_machine();
  test_support::ScopedEnv env;
  env.set("FAKEWIN_TIMING", "1");
  env.set("FAKEWIN_JOURNAL", "");
  env.set("FAKEWIN_STATE", "");
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CORVANE_SCENARIOS_DIR)) {
    if (entry.path().extension() != ".json") continue;
    ++seen;
    env.set("FAKEWIN_SCENARIO", entry.path().string());
    const auto r = checked_call();
    EXPECT_EQ(r.returncode, 0u) << entry.path() << ": " << r.stderr_text;
  }
  EXPECT_GE(seen, 5);
}
#endif

}  // namespace
