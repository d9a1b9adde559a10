// Sources asked side by side: each on its own thread under one cancel, each end told as it comes
// with its lines in one block, a failure that ends the scan stopping the others. The sources here
// are held by gates the test opens, so the order in which they end is the test's, not the clock's.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/side_by_side.h"

namespace {

using engine::CancelEvent;
using engine::LogCallback;
using engine::ScanSource;
using engine::ScanSourceEnd;

// Long enough for any loaded machine; only a fault ever waits that long.
constexpr auto kPatience = std::chrono::seconds(60);

// Opened once; waiting for it gives up after kPatience (a fault: reported, not hung).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts down to zero; waiting for zero gives up after kPatience.
class Countdown {
 public:
  explicit Countdown(int n) : left_(n) {}
  void arrive() {
    std::lock_guard lock(mutex_);
    if (--left_ <= 0) cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int left_;
};

// Blocks until the source's flag is set, as a runner waits on its child, then throws ScanCancelled.
void wait_for_cancel(const CancelEvent& cancel) {
  Gate stopped;
  const auto token = cancel->add_listener([&] { stopped.open(); });
  const bool set = stopped.wait();
  cancel->remove_listener(token);
  if (!set) throw std::runtime_error("never stopped");
  throw engine::ScanCancelled();
}

struct Ended {
  std::size_t index;
  std::vector<std::string> lines;
  bool failed;
};

// Every source has started before any may end (each waits at the same countdown), so a run that
// asked them one after another would never get past the first: side by side is what lets them
// end at all. Then they end in the order the test opens their gates, and each end carries its own
// lines, whole, though all of them wrote interleaved.
TEST(SideBySide, AllRunAtOnceAndEachEndComesWithItsOwnLines) {
  constexpr int kSources = 4;
  Countdown all_started(kSources);
  Gate gates[kSources];
  std::vector<int> results(kSources, -1);
  std::vector<ScanSource> sources;
  for (int i = 0; i < kSources; ++i) {
    sources.push_back({[&, i](const CancelEvent&, const LogCallback& log) {
      log("Quelle " + std::to_string(i) + " beginnt");
      all_started.arrive();
      if (!all_started.wait()) throw std::runtime_error("not all sources ran at once");
      if (!gates[i].wait()) throw std::runtime_error("gate never opened");
      log("Quelle " + std::to_string(i) + " fertig");
      results[i] = i * 10;
    }});
  }
  const int end_order[kSources] = {2, 0, 3, 1};
  std::vector<Ended> ends;
  std::mutex ends_mutex;
  std::condition_variable ends_cv;
  auto on_end = [&](ScanSourceEnd&& end) {
    // What the source kept is there to read when it is told to have ended.
    EXPECT_EQ(results[end.index], end.failure ? -1 : int(end.index) * 10);
    std::lock_guard lock(ends_mutex);
    ends.push_back({end.index, std::move(end.lines), end.failure != nullptr});
    ends_cv.notify_all();
  };
  std::thread opener([&] {
    for (std::size_t k = 0; k < kSources; ++k) {
      gates[end_order[k]].open();
      // The next gate opens only when this source has been told to have ended.
      std::unique_lock lock(ends_mutex);
      if (!ends_cv.wait_for(lock, kPatience, [&] { return ends.size() > k; })) return;
    }
  });
  const auto outcome = engine::scan_side_by_side(sources, std::make_shared<engine::CancelFlag>(), on_end);
  opener.join();

  ASSERT_EQ(ends.size(), std::size_t(kSources));
  for (int k = 0; k < kSources; ++k) {
    const auto i = std::size_t(end_order[k]);
    EXPECT_EQ(ends[k].index, i) << "end " << k;
    EXPECT_FALSE(ends[k].failed) << "source " << i;
    EXPECT_EQ(ends[k].lines, (std::vector<std::string>{"Quelle " + std::to_string(i) + " beginnt",
                                                      "Quelle " + std::to_string(i) + " fertig"}));
  }
  for (int i = 0; i < kSources; ++i) EXPECT_EQ(results[i], i * 10);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_FALSE(outcome.ended_by);
  for (const auto& f : outcome.failures) EXPECT_FALSE(f);
}

// One case per way a scan ends early, over the same three sources: the first may end the scan on
// failure, the second waits until it is stopped (or its gate opens), the third completes at once.
struct EarlyEnd {
  const char* name;
  bool first_fails;      // the first source fails on its own (not by a cancel)
  bool first_ends_scan;  // ... and its failure ends the scan
  bool user_cancels;     // the caller's flag is set once the third source has ended
  // What is expected:
  std::vector<std::size_t> reported;  // the sources told as ended, in order
  bool second_stopped;                // the second ended by ScanCancelled
  bool cancelled;
  std::optional<std::size_t> ended_by;
};
void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

class SideBySideEarlyEnd : public testing::TestWithParam<EarlyEnd> {};

TEST_P(SideBySideEarlyEnd, StopsWhatIsLeftAndReportsNothingAfterwards) {
  const EarlyEnd& c = GetParam();
  const auto cancel = std::make_shared<engine::CancelFlag>();
  // The second source ends when its flag is set or when the test lets it go, whichever is first.
  Gate first_may_end, second_released;
  bool third_done = false;
  std::vector<ScanSource> sources = {
      {[&](const CancelEvent&, const LogCallback& log) {
         if (!first_may_end.wait()) throw std::runtime_error("gate never opened");
         log("erste");
         if (c.first_fails) throw engine::RuntimeFailure("Suche fehlgeschlagen");
       },
       c.first_ends_scan},
      {[&](const CancelEvent& flag, const LogCallback& log) {
         log("zweite");
         const auto token = flag->add_listener([&] { second_released.open(); });
         const bool released = second_released.wait();
         flag->remove_listener(token);
         if (flag->is_set()) throw engine::ScanCancelled();
         if (!released) throw std::runtime_error("never released");
       }},
      {[&](const CancelEvent&, const LogCallback& log) {
         log("dritte");
         third_done = true;
       }},
  };
  // The order is the test's: the third ends first, then the first, then the second, unless the
  // scan was over by then.
  std::vector<std::size_t> reported;
  auto on_end = [&](ScanSourceEnd&& end) {
    reported.push_back(end.index);
    if (end.index == 2) {
      if (c.user_cancels) cancel->set();
      first_may_end.open();
    }
    if (end.index == 0 && !(c.first_fails && c.first_ends_scan)) second_released.open();
  };
  const auto outcome = engine::scan_side_by_side(sources, cancel, on_end);

  EXPECT_EQ(reported, c.reported);
  EXPECT_TRUE(third_done);
  EXPECT_EQ(outcome.cancelled, c.cancelled);
  EXPECT_EQ(outcome.ended_by, c.ended_by);
  EXPECT_EQ(outcome.failures[0] != nullptr, c.first_fails);
  bool second_cancelled = false;
  if (outcome.failures[1]) {
    try {
      std::rethrow_exception(outcome.failures[1]);
    } catch (const engine::ScanCancelled&) {
      second_cancelled = true;
    } catch (...) {
    }
  }
  EXPECT_EQ(second_cancelled, c.second_stopped);
  EXPECT_EQ(outcome.failures[2], nullptr);
  // The caller's flag is the user's: a failure that ends the scan never sets it.
  EXPECT_EQ(cancel->is_set(), c.user_cancels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SideBySideEarlyEnd,
    testing::Values(
        EarlyEnd{"a_failure_that_ends_the_scan_stops_the_others", true, true, false, {2, 0}, true,
                 false, 0},
        EarlyEnd{"a_failure_of_another_source_leaves_the_rest", true, false, false, {2, 0, 1}, false,
                 false, std::nullopt},
        EarlyEnd{"the_users_cancel_stops_all_and_nothing_more_is_told", false, true, true, {2}, true,
                 true, std::nullopt},
        EarlyEnd{"every_source_completes", false, true, false, {2, 0, 1}, false, false, std::nullopt}),
    [](const testing::TestParamInfo<EarlyEnd>& info) { return info.param.name; });

// A cancel that came before the scan began still reaches every source, and a scan without a flag
// (the silent check) runs to its end.
TEST(SideBySide, ACancelSetBeforeTheStartStopsEverySource) {
  const auto cancel = std::make_shared<engine::CancelFlag>();
  cancel->set();
  std::vector<ScanSource> sources(3, ScanSource{[](const CancelEvent& flag, const LogCallback&) {
                                    wait_for_cancel(flag);
                                  }});
  int told = 0;
  const auto outcome = engine::scan_side_by_side(sources, cancel, [&](ScanSourceEnd&&) { ++told; });
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(told, 0);

  int ran = 0;
  std::mutex m;
  std::vector<ScanSource> plain(2, ScanSource{[&](const CancelEvent& flag, const LogCallback&) {
                                  ASSERT_TRUE(flag);
                                  EXPECT_FALSE(flag->is_set());
                                  std::lock_guard lock(m);
                                  ++ran;
                                }});
  const auto done = engine::scan_side_by_side(plain, nullptr);
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(done.cancelled);
}

// What the caller's handler throws reaches the caller, but only after every source has ended:
// no thread is left running with the caller's objects.
TEST(SideBySide, AFailureOfTheHandlerIsThrownAfterEverySourceHasEnded) {
  Gate slow_may_end;
  bool slow_done = false;
  std::vector<ScanSource> sources = {
      {[](const CancelEvent&, const LogCallback&) {}},
      {[&](const CancelEvent&, const LogCallback&) {
         if (!slow_may_end.wait()) throw std::runtime_error("gate never opened");
         slow_done = true;
       }},
  };
  auto on_end = [&](ScanSourceEnd&& end) {
    if (end.index == 0) {
      slow_may_end.open();
      throw std::runtime_error("handler");
    }
  };
  EXPECT_THROW(engine::scan_side_by_side(sources, nullptr, on_end), std::runtime_error);
  EXPECT_TRUE(slow_done);
}

}  // namespace
