#pragma once
// How long the steps of a real PC take, from the scenario's "timing" section:
//   "timing": {"windows-update-search": 8000, "winget-list": 4000, "dell-scan": 15000, ...}
// The times are for people trying the program by hand (scripts/run sets FAKEWIN_TIMING=1): there
// a scan lasts long enough for "Abbrechen" to be tried and progress can be watched. Without the
// variable every step answers at once, so the tests that share the scenarios stay fast. The
// section is checked on every call, switched on or not, so a misspelt step fails in the tests too.

#include <cstdint>
#include <string_view>

// Checks the variable and the section; a wrong one ends the call with setup_error_exit.
void check_timing();

// Sleeps the step's time divided into PARTS equal shares (one share per call: a step that prints
// progress calls it before each of its PARTS lines). Nothing while the times are off or the
// scenario gives the step no time.
void take_time(std::string_view step, std::uint64_t parts = 1);
