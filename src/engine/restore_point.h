// The two operations that change the whole machine: a restore point before updates are installed,
// and the restart after an installation that needs one.
#pragma once

#include <string>
#include <utility>

#include "engine/errors.h"
#include "engine/runner.h"

namespace engine {

// Asks System Restore for a restore point of type MODIFY_SETTINGS. A safety net, not a condition:
// never throws; every failure (PowerShell missing, the script hanging past 120 s, a refusal by
// Windows) comes back as false with its text. Blocks until the script has ended.
std::pair<bool, std::string> create_restore_point(const std::string& description = "Corvane");

// shutdown /r /t <delay> /c "Corvane: Neustart nach Update-Installation", waiting for its exit.
// Throws RuntimeFailure when it exits non-zero, StartFailure when it cannot be started.
void restart_windows(int delay_seconds = 5);

namespace detail {
inline constexpr double RESTORE_POINT_TIMEOUT = 120;
inline constexpr const char* RESTART_COMMENT = "Corvane: Neustart nach Update-Installation";

// The whole script as PowerShell receives it, the description filled in.
std::string restore_point_script(const std::string& description);
// The script's run judged: "OK" alone is success; an ERROR: line, other output or stderr is the
// failure's text, "unbekannter Fehler" when there is none.
std::pair<bool, std::string> read_restore_point_output(const CompletedProcess& result);
// create_restore_point with another time-out, for the tests of a hanging script.
std::pair<bool, std::string> create_restore_point(const std::string& description, double timeout);
}  // namespace detail

}  // namespace engine
