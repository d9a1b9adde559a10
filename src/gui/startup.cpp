#include "gui/startup.h"

#include <algorithm>
#include <exception>

#include "engine/elevation.h"
#include "engine/event_log.h"
#include "engine/policies.h"
#include "engine/silent_check.h"
#include "engine/unattended.h"
#include "engine/unattended_log.h"
#include "platform/operation_lock.h"

#include <chrono>
#include <thread>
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

bool _is_install(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--install") != arguments.end();
}

namespace {

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  return engine::with_managed(std::move(a), b);
}

}  // namespace

int _run_install(const std::vector<std::string>& arguments, const InstallServices& services) {
  const engine::ParsedInstallArguments parsed = engine::parse_install_arguments(arguments);
  if (!parsed.options) {
    platform::write_standard_error(
        "Corvane --install: " + parsed.error +
        "\r\nAufruf: corvane.exe --install [--sources=windows,drivers,programs,dell,lenovo,office] "
        "[--restart=never|if-needed|at=HH:MM] [--restore-point] [--mains-only] [--json]\r\n");
    return engine::INSTALL_EXIT_BAD_ARGUMENTS;
  }
  const engine::InstallOptions& options = *parsed.options;
  if (!services.is_admin()) {
    platform::write_standard_error(
        "Corvane --install benoetigt Administratorrechte: bitte aus einer Eingabeaufforderung mit "
        "Administratorrechten, als geplante Aufgabe mit hoechsten Rechten oder als SYSTEM starten.\r\n");
    return engine::INSTALL_EXIT_NOT_ADMIN;
  }
  engine::ensure_event_source_registered();
  engine::UnattendedLog log;
  const engine::LogCallback line = [&](const std::string& text) { log.line(text); };
  line("Automatische Installation gestartet (Corvane " + std::string(APP_VERSION) + ").");
  if (!log.problem().empty()) line(log.problem());

  auto finish = [&](const engine::UnattendedReport& report) {
    line(engine::unattended_summary(report));
    for (const auto& f : report.failed) {
      line("Fehlgeschlagen: [" + f.source + "] " + f.id + " " + f.title + " (" + f.code + ")" +
           (f.explanation.empty() ? "" : " - Ursache/Abhilfe: " + f.explanation));
    }
    // The program's own history, beside Windows Update's, which a reset of its cache wipes.
    for (const auto& record : engine::unattended_history_records(report)) {
      if (const auto problem = engine::append_history(record)) line(*problem);
    }
    const int code = engine::unattended_exit_code(report);
    line("Exit-Code " + std::to_string(code) + ".");
    if (options.json) {
      platform::write_standard_output(engine::unattended_json(report, platform::computer_name(),
                                                              engine::utc_timestamp_now(),
                                                              std::string(APP_VERSION)) +
                                      "\n");
    }
    engine::write_unattended_event(report);
    return code;
  };

  const engine::InstallPolicy policy = services.policy();
  const engine::MachineConditions machine = services.machine();
  const engine::RunGate gate =
      engine::judge_conditions(machine, options.mains_only || policy.mains_power_only, policy.allow_metered);
  if (gate.refused) {
    line(gate.reason);
    return finish(engine::refused_report(gate.code == "metered" ? "network" : "power", gate.code,
                                         gate.reason, gate.restart_pending));
  }

  platform::OperationLock lock;
  const auto start = std::chrono::steady_clock::now();
  bool said_waiting = false;
  const engine::LockWait waited = engine::wait_for_operation_lock(
      [&] {
        switch (lock.try_acquire()) {
          case platform::LockAttempt::Acquired: return 0;
          case platform::LockAttempt::Untrusted: return 2;
          case platform::LockAttempt::Failed: return 0;  // no lock to be had: run as the window would
          case platform::LockAttempt::Busy: break;
        }
        if (!said_waiting) line("Das Corvane-Fenster fuehrt gerade einen Vorgang aus; warte bis zu 30 Minuten ...");
        said_waiting = true;
        return 1;
      },
      [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); },
      [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
  if (waited != engine::LockWait::Acquired) {
    const std::string reason =
        waited == engine::LockWait::TimedOut
            ? "Fenster belegt: im Corvane-Fenster lief 30 Minuten lang ein Vorgang; es wurde nichts installiert."
            : "Die Sperre Global\\Corvane.Operation wurde nicht von Administratoren angelegt; es wurde nichts "
              "installiert.";
    line(reason);
    return finish(engine::refused_report("lock", waited == engine::LockWait::TimedOut ? "window_busy" : "untrusted",
                                         reason, gate.restart_pending));
  }
  engine::write_install_running_since(engine::local_hour_minute());
  // Gone before the lock is let go (the lock above ends after this), whatever ends the run.
  struct RunningSinceGuard {
    ~RunningSinceGuard() { engine::clear_install_running_since(); }
  } running_since_guard;

  // The user's lists (with the policy's), the copy the settings tab left for the task, together.
  const SilentCheckExclusions own = _silent_check_exclusions(store_settings());
  const engine::InstallExclusions copy = engine::read_install_exclusions();
  const engine::InstallExclusions x{joined(own.winget_ids, copy.winget_ids),
                                    joined(own.winget_sources, copy.winget_sources),
                                    joined(own.windows_kbs, copy.windows_kbs)};
  bool restore_point = false;
  if (options.restore_point) {
    restore_point = *options.restore_point;
  } else {
    try {
      restore_point = store_settings().get_create_restore_point();
    } catch (...) {
    }
  }
  engine::UnattendedPorts ports = services.ports();
  if (services.restart) ports.restart = services.restart;
  const engine::UnattendedReport report =
      engine::run_unattended_install(options, gate, x, restore_point, ports, line,
                                     [&](const std::string& time, const std::string& text) {
                                       log.line(text, time);
                                     });
  return finish(report);
}

InstallServices default_install_services() {
  InstallServices s;
  s.is_admin = engine::is_admin;
  s.policy = engine::read_install_policy;
  s.machine = engine::read_machine_conditions;
  s.ports = engine::real_unattended_ports;
  s.restart = nullptr;  // the machine's restart, as --restart= allows it
  return s;
}

int run(const std::vector<std::string>& given) {
  // Opened through the protocol: the window, as from the Start menu, whatever the address says
  // (a web page that opens the protocol can never reach --install).
  const std::vector<std::string> arguments = _program_arguments(given);
  if (_is_install(arguments)) return _run_install(arguments, default_install_services());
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
