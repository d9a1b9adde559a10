#include "gui/startup.h"

#include <algorithm>
#include <exception>

#include "engine/elevation.h"
#include "engine/event_log.h"
#include "engine/policies.h"
#include "engine/silent_check.h"
#include "gui/app_ports.h"
#include "platform/event_log.h"
#include "gui/constants.h"
#include "platform/session.h"
#include "settings_store/settings_store.h"

namespace gui {

bool _is_silent_check(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--silent-check") != arguments.end();
}

bool _is_protocol_launch(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  static constexpr std::string_view SCHEME = "corvane:";
  const std::string& first = arguments.front();
  if (first.size() < SCHEME.size()) return false;
  for (std::size_t i = 0; i < SCHEME.size(); ++i) {
    const char c = first[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != SCHEME[i]) return false;
  }
  return true;
}

std::vector<std::string> _program_arguments(const std::vector<std::string>& given) {
  return _is_protocol_launch(given) ? std::vector<std::string>{} : given;
}

bool _acquire_single_instance_lock() {
  // A lock that cannot be made for another reason counts as the only instance: better two
  // windows than none.
  if (platform::create_instance_lock(std::string(SINGLE_INSTANCE_NAMESPACE),
                                     std::string(SINGLE_INSTANCE_LOCK_NAME)) ==
      platform::MutexResult::AlreadyExists) {
    return false;
  }
  // Whoever made the plain name first changes nothing; see SINGLE_INSTANCE_MUTEX_NAME.
  platform::create_session_mutex(std::string(SINGLE_INSTANCE_MUTEX_NAME));
  return true;
}

bool _focus_existing_instance() { return platform::focus_window_titled(std::string(APP_TITLE)); }

LaunchServices default_launch_services() {
  LaunchServices s;
  s.is_admin = engine::is_admin;
  s.relaunch_as_admin = engine::relaunch_as_admin;
  s.acquire_single_instance_lock = _acquire_single_instance_lock;
  s.focus_existing_instance = _focus_existing_instance;
  s.show_info = [](const std::string& text) {
    platform::message_box(text, std::string(APP_TITLE), 64 /* MB_ICONINFORMATION | MB_OK */);
  };
  s.show_error = [](const std::string& text) {
    platform::message_box(text, std::string(APP_TITLE), 16 /* MB_ICONERROR | MB_OK */);
  };
  s.run_main_window = [] {
    // The window's operations write events; without a registered source the Event Viewer shows
    // them without their text.
    engine::ensure_event_source_registered();
    return run_main_window();
  };
  return s;
}

int _ensure_admin_and_launch(const std::vector<std::string>& arguments,
                             const LaunchServices& services) {
  if (services.is_admin()) {
    if (!services.acquire_single_instance_lock()) {
      if (!services.focus_existing_instance()) services.show_info("Corvane läuft bereits.");
      return 0;
    }
    return services.run_main_window();
  }
  try {
    services.relaunch_as_admin(arguments);
  } catch (const std::exception& e) {
    services.show_error(std::string("Konnte nicht mit Administratorrechten gestartet werden:\n") +
                        e.what() +
                        "\n\nCorvane benoetigt Administratorrechte, um Windows-Updates "
                        "installieren zu koennen.");
    return 1;
  }
  return 0;
}

bool _is_json_report(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

SilentCheckExclusions _silent_check_exclusions(const SettingsPort& settings) {
  // Every read stands alone: an unreadable list counts as empty, like a failed scan counts as
  // nothing found, so that the check still reports what it can. The managed entries come on top
  // of whatever the user's own lists gave.
  auto read = [](const std::function<SettingsPort::List()>& getter) {
    try {
      return getter();
    } catch (...) {
      return SettingsPort::List();
    }
  };
  SilentCheckExclusions x;
  x.winget_ids = engine::with_managed(read(settings.get_excluded_winget_ids),
                                      read(settings.get_managed_winget_ids));
  x.winget_sources = engine::with_managed(read(settings.get_excluded_winget_sources),
                                          read(settings.get_managed_winget_sources));
  x.windows_kbs = engine::with_managed(read(settings.get_excluded_windows_kbs),
                                       read(settings.get_managed_windows_kbs));
  return x;
}

int _run_silent_check() {
  engine::ensure_event_source_registered();  // the task runs with the highest rights
  const SilentCheckExclusions x = _silent_check_exclusions(store_settings());
  engine::silent_check(x.winget_ids, x.winget_sources, x.windows_kbs);
  return 0;
}

int _run_silent_check_json() {
  engine::ensure_event_source_registered();
  const SilentCheckExclusions x = _silent_check_exclusions(store_settings());
  const engine::SilentCheckReport report =
      engine::run_silent_check_scans(x.winget_ids, x.winget_sources, x.windows_kbs);
  const std::string line =
      engine::silent_check_json(report, platform::computer_name(), engine::utc_timestamp_now(),
                                std::string(APP_VERSION));
  platform::write_standard_output(line + "\n");
  engine::write_silent_check_event(report);
  return engine::silent_check_exit_code(report);
}

int run(const std::vector<std::string>& given) {
  // Opened through the protocol: the window, as from the Start menu, whatever the address says.
  const std::vector<std::string> arguments = _program_arguments(given);
  if (_is_silent_check(arguments)) {
    return _is_json_report(arguments) ? _run_silent_check_json() : _run_silent_check();
  }
#ifdef _WIN32
  return _ensure_admin_and_launch(arguments, default_launch_services());
#else
  return run_main_window();
#endif
}

}  // namespace gui
