#include "engine/text.h"
#include "engine/silent_check.h"

#include <cstdio>

#include "engine/program_folder.h"
#include "engine/runner.h"
#include "engine/system_tools.h"
#include "engine/task_scheduler.h"
#include "engine/windows_update.h"
#include "engine/winget.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "silent_check_scripts.h"

namespace engine {

namespace {

constexpr const char* TASK_REFUSAL =
    "Die taegliche Pruefung kann nur eingerichtet werden, wenn Corvane in einem Ordner liegt, den "
    "nur Administratoren aendern koennen (z. B. C:\\Program Files\\Corvane). Bitte Corvane "
    "zuerst installieren.";

}  // namespace

namespace detail {

std::string toast_script(const std::string& title, const std::string& message,
                         const std::string& app_id, const std::string& launch) {
  return _ps_script_frame(_fill_placeholders(
      scripts::TOAST_PS1, {{"__TITLE__", _ps_str(title)},
                           {"__MESSAGE__", _ps_str(message)},
                           {"__APP_ID__", _ps_str(app_id)},
                           {"__LAUNCH__", _ps_str(launch)}}));
}

ToastSender toast_sender(const platform::ShortcutAppId& shortcut) {
  const bool own = shortcut.exists && (!shortcut.read || shortcut.app_id == APP_USER_MODEL_ID);
  if (own) return {APP_USER_MODEL_ID, TOAST_LAUNCH_URI};
  return {POWERSHELL_APP_ID, ""};
}

ToastSender current_toast_sender() {
  // The common Start menu is the system's (an administrators' folder), never the environment's.
  const std::string programs = platform::known_folder(platform::KnownFolder::CommonPrograms);
  return toast_sender(platform::read_shortcut_app_id(platform::join_path(programs, START_MENU_SHORTCUT)));
}

std::string silent_check_message(std::size_t program_updates, std::size_t windows_updates) {
  std::vector<std::string> phrases;
  if (program_updates) phrases.push_back(std::to_string(program_updates) + " Programm-Update(s)");
  if (windows_updates) phrases.push_back(std::to_string(windows_updates) + " Windows-Update(s)");
  if (phrases.empty()) return {};
  std::string message = phrases[0];
  if (phrases.size() > 1) message += " und " + phrases[1];
  return message + " gefunden. Corvane zum Installieren oeffnen.";
}

}  // namespace detail

void silent_check(const std::vector<std::string>& excluded_ids,
                  const std::vector<std::string>& excluded_sources,
                  const std::vector<std::string>& excluded_kbs) {
  const SilentCheckReport report =
      run_silent_check_scans(excluded_ids, excluded_sources, excluded_kbs);
  const std::string message =
      detail::silent_check_message(report.programs.size(), report.windows.size());
  if (!message.empty()) {
    const ToastSender sender = detail::current_toast_sender();
    show_toast_notification("Corvane: Updates verfuegbar", message, sender.app_id, sender.launch);
  }
  write_silent_check_event(report);
}

void show_toast_notification(const std::string& title, const std::string& message,
                             const std::string& app_id, const std::string& launch) {
  try {
    _run(_powershell_command(detail::toast_script(title, message, app_id, launch)), 20);
  } catch (...) {
  }
}

std::pair<std::string, std::string> _current_exe_and_args() {
  return {platform::own_executable_path(), "--silent-check"};
}

std::pair<bool, std::string> create_scheduled_task(int hour, int minute) {
  return detail::create_scheduled_task_for(_current_exe_and_args().first, hour, minute,
                                           platform::check_admins_only);
}

std::optional<std::string> detail::task_program_refusal(const std::string& exe,
                                                        const AdminsOnlyCheck& check) {
  // The program file and its own folder, then the folders above them.
  if (auto why = admins_only_failure(exe, 2, check)) return std::string(TASK_REFUSAL) + " (" + *why + ")";
  return std::nullopt;
}

std::pair<bool, std::string> detail::create_scheduled_task_for(const std::string& exe, int hour,
                                                                int minute,
                                                                const AdminsOnlyCheck& check) {
  if (auto refusal = task_program_refusal(exe, check)) return {false, *refusal};
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", hour, minute);
  const std::string action = "\"" + exe + "\" " + _current_exe_and_args().second;
  return judge_schtasks({system_tool("schtasks"), "/Create", "/TN", SCHEDULED_TASK_NAME, "/TR", action, "/SC",
                         "DAILY", "/ST", time, "/RL", "HIGHEST", "/F"},
                        std::string("Taegliche Pruefung um ") + time + " Uhr eingeplant.");
}

std::pair<bool, std::string> remove_scheduled_task() {
  return judge_schtasks({system_tool("schtasks"), "/Delete", "/TN", SCHEDULED_TASK_NAME, "/F"},
                        "Geplante Pruefung entfernt.");
}

bool is_scheduled_task_enabled() {
  try {
    return _run({system_tool("schtasks"), "/Query", "/TN", SCHEDULED_TASK_NAME}, 15,
                detail::CONSOLE_OEM_ENCODING)
               .returncode == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace engine
