// The daily check the Task Scheduler starts: scan, notify when something is pending, end. And the
// scheduled task itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/access.h"

namespace engine {

inline constexpr const char* SCHEDULED_TASK_NAME = "Corvane_SilentCheck";

namespace detail {
inline constexpr const char* POWERSHELL_APP_ID =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";
std::string toast_script(const std::string& title, const std::string& message,
                         const std::string& app_id);
// Whether only administrators can change one file or folder: platform::check_admins_only outside
// of tests.
using AdminsOnlyCheck = std::function<platform::AccessCheck(const std::string& path)>;
// The task starts `exe` daily with the highest rights and no prompt, so whoever can replace the
// file, or rename any folder above it, could run anything that way. No value when `exe` and every
// folder above it up to the drive's root are admins-only; otherwise the German refusal, naming the
// first item that is not.
std::optional<std::string> task_program_refusal(const std::string& exe, const AdminsOnlyCheck& check);
// create_scheduled_task for a given executable, refused as task_program_refusal says.
std::pair<bool, std::string> create_scheduled_task_for(const std::string& exe, int hour, int minute,
                                                       const AdminsOnlyCheck& check);
// The notification text for the counts found; empty when there is nothing to report.
std::string silent_check_message(std::size_t program_updates, std::size_t windows_updates);
}  // namespace detail

// winget, then the standard Windows Update search; each failure counts as nothing found. One
// toast when something is pending. Never fails.
void silent_check(const std::vector<std::string>& excluded_ids = {},
                  const std::vector<std::string>& excluded_sources = {},
                  const std::vector<std::string>& excluded_kbs = {});

// Best effort: every failure, the time-out included, is swallowed.
void show_toast_notification(const std::string& title, const std::string& message,
                             const std::string& app_id = detail::POWERSHELL_APP_ID);

// The running executable and "--silent-check".
std::pair<std::string, std::string> _current_exe_and_args();

// Each returns a success flag and the German message or the Task Scheduler's error text. Creating is
// refused (false and the reason) while the program lies where non-admins can change it.
std::pair<bool, std::string> create_scheduled_task(int hour, int minute = 0);
std::pair<bool, std::string> remove_scheduled_task();
bool is_scheduled_task_enabled();

}  // namespace engine
