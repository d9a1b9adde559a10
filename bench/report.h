// One line per figure, alike for every benchmark: the value, its baseline from the same run, the
// ratio of the two, the goal and whether it was met.
#pragma once

#include <cstdio>

namespace bench {

inline void report(const char* name, double value, const char* unit, double baseline,
                   const char* goal, bool met) {
  std::printf("%-34s %10.2f %-6s baseline %10.2f %-6s ratio %6.2f  goal: %-34s %s\n", name, value,
              unit, baseline, unit, baseline > 0 ? value / baseline : 0.0, goal,
              met ? "met" : "MISSED");
}

}  // namespace bench
