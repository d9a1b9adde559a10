// A change to a scheduled task through schtasks (create, delete), judged the way the daily check's
// task and the maintenance task both report it.
#pragma once

#include <string>
#include <utility>

#include "engine/runner.h"

namespace engine {

// Runs `cmd` (schtasks with its arguments, at most 30 seconds, output in the console's code page).
// Exit code 0 is {true, success}. Any other code gives the Task Scheduler's own words, trimmed:
// standard error first, standard output when that is empty, "unbekannter Fehler" when both are.
// A run that failed outright (not started, timed out) gives its exception's text. Never throws.
std::pair<bool, std::string> judge_schtasks(const Command& cmd, const std::string& success);

}  // namespace engine
