// The daily check the Task Scheduler starts: scan, notify when something is pending, end. And the
// scheduled task itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/windows_update.h"
#include "engine/winget.h"
#include "engine/program_folder.h"
#include "platform/access.h"
#include "platform/shell_link.h"

namespace engine {

inline constexpr const char* SCHEDULED_TASK_NAME = "Corvane_SilentCheck";

// Corvane's own AppUserModelID: the installers put it on the Start menu shortcut, and the window's
// process takes it, so that Windows names Corvane as the sender of its notifications and groups its
// windows with the shortcut.
inline constexpr const char* APP_USER_MODEL_ID = "Halvorn.Corvane";
// What a click on the notification opens. A program without package and without a COM activator
// gets a click on its toasts only by protocol activation (the shell starts the protocol's
// handler); the installers register "corvane:" for the installed corvane.exe.
inline constexpr const char* TOAST_LAUNCH_URI = "corvane:open";
// The shortcut's name in the Start menu's programs of all users.
inline constexpr const char* START_MENU_SHORTCUT = "Corvane.lnk";

// Under which ID the toast is shown, and what a click on it opens (empty: nothing).
struct ToastSender {
  std::string app_id;
  std::string launch;
  bool operator==(const ToastSender&) const = default;
};

namespace detail {
inline constexpr const char* POWERSHELL_APP_ID =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";
// `launch` empty: the plain text toast of PowerShell's ID; else one that opens `launch` when
// clicked.
std::string toast_script(const std::string& title, const std::string& message,
                         const std::string& app_id, const std::string& launch = "");
// Windows shows a toast only for an ID that a Start menu shortcut names: Corvane's own when its
// shortcut carries it, or exists and cannot be read (the installers make it with that ID), and
// then a click opens Corvane; PowerShell's otherwise (a copy that was never installed, a shortcut
// with another ID), without a click action, since no protocol was registered for that copy.
ToastSender toast_sender(const platform::ShortcutAppId& shortcut);
// What the installed program's Start menu shortcut says now.
ToastSender current_toast_sender();
// The task starts `exe` daily with the highest rights and no prompt, so whoever can replace the
// file, put a file beside it, or rename any folder above it, could run anything that way. No value
// when `exe` and its folder are admins-only and no folder above them up to the drive's root lets
// anyone else move what lies inside; otherwise the German refusal, naming the first item that fails.
std::optional<std::string> task_program_refusal(const std::string& exe, const AdminsOnlyCheck& check);
// create_scheduled_task for a given executable, refused as task_program_refusal says.
std::pair<bool, std::string> create_scheduled_task_for(const std::string& exe, int hour, int minute,
                                                       const AdminsOnlyCheck& check);
// The notification text for the counts found; empty when there is nothing to report.
std::string silent_check_message(std::size_t program_updates, std::size_t windows_updates);
}  // namespace detail

// A source of the silent check that did not answer: "winget" or "windows_update", the failure's
// code ("0x80240022" when its text names an HRESULT, a start failure's system error number,
// "timeout", else "error") and its text.
struct SilentCheckError {
  std::string source;
  std::string code;
  std::string message;
  bool operator==(const SilentCheckError&) const = default;
};

// What the two scans of the silent check found.
struct SilentCheckReport {
  std::vector<WingetUpgrade> programs;
  std::vector<WindowsUpdate> windows;
  std::vector<SilentCheckError> errors;
  // Packages held back by `winget pin`, left out of `programs`; none when the client has no pins
  // or they could not be read.
  std::optional<std::size_t> pinned;
};

// The longest report line: Intune keeps only the last 2,048 characters of a script's output.
inline constexpr std::size_t SILENT_CHECK_JSON_MAX_BYTES = 2048;

// winget (found in the App Installer's package folder, as SYSTEM needs it) and the standard
// Windows Update search side by side (scan_side_by_side), each with its exclusions; a failed scan
// is recorded, never raised, the errors in that order (winget's first).
SilentCheckReport run_silent_check_scans(const std::vector<std::string>& excluded_ids,
                                         const std::vector<std::string>& excluded_sources,
                                         const std::vector<std::string>& excluded_kbs);

// 0 when nothing is pending and every source answered, 1 when anything is pending, 2 when nothing
// is pending but a source failed.
int silent_check_exit_code(const SilentCheckReport& report);

// The report as one line of JSON (UTF-8, no line end), schema 1, at most `max_bytes` long as
// written, after escaping. Titles and messages are cut to 200 and 300 bytes as written; when the
// line still does not fit, the lists' last entries are left out, then the errors' messages give up
// their tails (the last error's first), then whole errors go, the last first; whatever is left
// out is counted in "omitted". A program whose ID winget cut and nothing resolved carries
// "id_cut": true.
std::string silent_check_json(const SilentCheckReport& report, const std::string& computer,
                              const std::string& time_utc, const std::string& version,
                              std::size_t max_bytes = SILENT_CHECK_JSON_MAX_BYTES);

// The present moment as ISO 8601 in UTC: "2026-12-21T09:32:47Z".
std::string utc_timestamp_now();

// The silent check's event in the Application log, made of the report.
void write_silent_check_event(const SilentCheckReport& report);

// winget and the standard Windows Update search, side by side; each failure counts as nothing found. One
// toast when something is pending, and one event. Never fails.
void silent_check(const std::vector<std::string>& excluded_ids = {},
                  const std::vector<std::string>& excluded_sources = {},
                  const std::vector<std::string>& excluded_kbs = {});

// Best effort: every failure, the time-out included, is swallowed. A non-empty `launch` is opened
// by a click on the toast (protocol activation).
void show_toast_notification(const std::string& title, const std::string& message,
                             const std::string& app_id = detail::POWERSHELL_APP_ID,
                             const std::string& launch = "");

// The running executable and "--silent-check".
std::pair<std::string, std::string> _current_exe_and_args();

// Each returns a success flag and the German message or the Task Scheduler's error text. Creating is
// refused (false and the reason) while the program lies where non-admins can change it.
std::pair<bool, std::string> create_scheduled_task(int hour, int minute = 0);
std::pair<bool, std::string> remove_scheduled_task();
bool is_scheduled_task_enabled();

}  // namespace engine
