// The entry: the silent check or the window, elevation and the single-instance lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/unattended.h"
#include "gui/app_ports.h"

namespace gui {

// True when `--silent-check` stands anywhere among the arguments after the program name.
bool _is_silent_check(const std::vector<std::string>& arguments);

// True when the program was started through its protocol ("corvane:", a click on its notification
// or any page that opens the protocol): the address comes first, and the arguments are then no
// command line of the program's. Nothing on them is read, not even when a quote in the address
// split it into several.
bool _is_protocol_launch(const std::vector<std::string>& arguments);
// The arguments the program goes by: none after a start through the protocol, else all given.
std::vector<std::string> _program_arguments(const std::vector<std::string>& given);

// True when this process is the only interactive instance (and now holds the lock for good).
bool _acquire_single_instance_lock();
// True when the other instance's window was found and brought forward.
bool _focus_existing_instance();

// What the interactive start needs from the system, replaceable in tests.
struct LaunchServices {
  std::function<bool()> is_admin;
  std::function<void(const std::vector<std::string>&)> relaunch_as_admin;  // throws on failure
  std::function<bool()> acquire_single_instance_lock;
  std::function<bool()> focus_existing_instance;
  std::function<void(const std::string& text)> show_info;   // "läuft bereits"
  std::function<void(const std::string& text)> show_error;  // failed elevation
  std::function<int()> run_main_window;
};
LaunchServices default_launch_services();

// Runs the interactive mode to its end; returns the process exit code.
int _ensure_admin_and_launch(const std::vector<std::string>& arguments,
                             const LaunchServices& services);

// The whole program: `arguments` are those after the program name.
int run(const std::vector<std::string>& arguments);

// The silent check of the scheduled task; handles all its own failures.
int _run_silent_check();

// True when `--json` stands among the arguments: with `--silent-check`, the report for Intune and
// RMM agents instead of the toast.
bool _is_json_report(const std::vector<std::string>& arguments);

// The exclusions of the silent check: each of the user's lists with the machine policy's entries.
struct SilentCheckExclusions {
  std::vector<std::string> winget_ids, winget_sources, windows_kbs;
};
SilentCheckExclusions _silent_check_exclusions(const SettingsPort& settings);

// The silent check's scans without a toast: one line of JSON to standard output and the exit
// code 0 (nothing pending), 1 (something pending) or 2 (nothing pending, a source failed).
int _run_silent_check_json();

// True when `--install` stands among the arguments: the unattended installation.
bool _is_install(const std::vector<std::string>& arguments);

// What the unattended installation needs from the system, replaceable in tests.
struct InstallServices {
  std::function<bool()> is_admin;
  std::function<engine::InstallPolicy()> policy;
  std::function<engine::MachineConditions()> machine;
  std::function<engine::UnattendedPorts()> ports;
  engine::RestartStep restart;  // the restart decision; empty: the machine's own
};
InstallServices default_install_services();

// `corvane --install ...`: no window, no prompt; the exit code for the deployment tool.
int _run_install(const std::vector<std::string>& arguments, const InstallServices& services);

// The window of the interactive mode and its event loop; returns when it closes.
int run_main_window();

}  // namespace gui
