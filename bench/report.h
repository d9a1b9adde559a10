// What every benchmark shares: its clock, and one line per figure with the value, its baseline from
// the same run, the ratio of the two, the goal and whether it was met.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Best of several runs, in milliseconds.
template <typename Fn>
double best_ms(Fn fn, int runs = 15) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    const auto t = clock_type::now();
    fn();
    best = std::min(best, ms_since(t));
  }
  return best;
}

inline void report(const char* name, double value, const char* unit, double baseline,
                   const char* goal, bool met) {
  std::printf("%-34s %10.2f %-6s baseline %10.2f %-6s ratio %6.2f  goal: %-34s %s\n", name, value,
              unit, baseline, unit, baseline > 0 ? value / baseline : 0.0, goal,
              met ? "met" : "MISSED");
}

}  // namespace bench
