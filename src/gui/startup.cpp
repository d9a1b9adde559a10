#include "gui/startup.h"

#include <algorithm>
#include <exception>

#include "engine/elevation.h"
#include "engine/silent_check.h"
#include "gui/constants.h"
#include "platform/session.h"
#include "settings_store/settings_store.h"

namespace gui {

bool _is_silent_check(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--silent-check") != arguments.end();
}

bool _acquire_single_instance_lock() {
  // A mutex that cannot be created for another reason counts as the only instance: better two
  // windows than none.
  return platform::create_session_mutex(std::string(SINGLE_INSTANCE_MUTEX_NAME)) !=
         platform::MutexResult::AlreadyExists;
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
  s.run_main_window = run_main_window;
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

int _run_silent_check() {
  // Every read stands alone: an unreadable list counts as empty, like a failed scan counts as
  // nothing found, so that the check still reports what it can.
  auto read = [](std::vector<std::string> (*getter)()) {
    try {
      return getter();
    } catch (...) {
      return std::vector<std::string>();
    }
  };
  const auto excluded_ids = read(settings_store::get_excluded_winget_ids);
  const auto excluded_sources = read(settings_store::get_excluded_winget_sources);
  const auto excluded_kbs = read(settings_store::get_excluded_windows_kbs);
  engine::silent_check(excluded_ids, excluded_sources, excluded_kbs);
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  if (_is_silent_check(arguments)) return _run_silent_check();
#ifdef _WIN32
  return _ensure_admin_and_launch(arguments, default_launch_services());
#else
  return run_main_window();
#endif
}

}  // namespace gui
