// The unattended installation (`corvane --install`): what it installs, whether the machine lets
// it, in which order, and how it reports to the fleet's tools. The decisions are plain functions
// over plain data; the run reaches the outside only through UnattendedPorts, whose defaults are
// the same engine functions the window uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/dell.h"
#include "engine/lenovo.h"
#include "engine/office.h"
#include "engine/silent_check.h"
#include "engine/windows_update.h"
#include "engine/winget.h"
#include "engine/history.h"
#include "engine/unattended_restart.h"
#include "platform/machine_state.h"

namespace engine {

// --- the restart, decided elsewhere ---

// RestartRule, RestartRequest and RestartReport come with the restart itself.
using RestartStep = std::function<RestartReport(const RestartRequest&)>;
// Never restarts: a needed restart stays "pending".
RestartReport restart_never(const RestartRequest& request);

// --- the command line ---

struct InstallSources {
  bool windows = true, drivers = false, programs = true, dell = true, lenovo = true, office = true;
  bool operator==(const InstallSources&) const = default;
};

struct InstallOptions {
  InstallSources sources;
  RestartRequest restart;             // rule, hour and minute
  std::optional<bool> restore_point;  // none: the user's setting
  bool mains_only = false;
  bool json = false;
  bool operator==(const InstallOptions&) const = default;
};

// Exit codes besides the four of the run: not elevated, and a command line it cannot read.
inline constexpr int INSTALL_EXIT_NOT_ADMIN = 740;         // ERROR_ELEVATION_REQUIRED
inline constexpr int INSTALL_EXIT_BAD_ARGUMENTS = 87;      // ERROR_INVALID_PARAMETER
inline constexpr int INSTALL_EXIT_OK = 0;
inline constexpr int INSTALL_EXIT_FAILED_ITEMS = 1;
inline constexpr int INSTALL_EXIT_NOTHING_DONE = 2;
inline constexpr int INSTALL_EXIT_RESTART_NEEDED = 3010;

// The arguments after the program name (with "--install" among them). On a mistake no options
// and the German message naming the argument.
struct ParsedInstallArguments {
  std::optional<InstallOptions> options;
  std::string error;
};
ParsedInstallArguments parse_install_arguments(const std::vector<std::string>& arguments);

// --- the machine ---

inline constexpr int MIN_BATTERY_PERCENT = 40;

// Machine policy values of the unattended installation (REG_DWORD 1 is on) under POLICY_KEY.
inline constexpr std::string_view POLICY_INSTALL_MAINS_POWER_ONLY = "InstallMainsPowerOnly";
inline constexpr std::string_view POLICY_INSTALL_ALLOW_METERED = "InstallAllowMetered";

struct InstallPolicy {
  bool mains_power_only = false;
  bool allow_metered = false;
  bool operator==(const InstallPolicy&) const = default;
};
// Never throws: an unreadable key or a value of another type is off.
InstallPolicy read_install_policy();

struct MachineConditions {
  platform::PowerStatus power;
  platform::ConnectionCost cost = platform::ConnectionCost::Unknown;
  platform::PendingRestart restart;
};
// GetSystemPowerStatus, the connection cost and the restart keys; in test builds a scenario may
// stand in for the first two (see machine_conditions.cpp).
MachineConditions read_machine_conditions();

// Whether the run may start, and with what.
struct RunGate {
  bool refused = false;
  std::string code;    // "battery", "battery_low", "metered" when refused
  std::string reason;  // German
  bool firmware_allowed = false;  // only on mains power, known as such
  std::string firmware_reason;    // German, when not allowed
  bool restart_pending = false;
  bool operator==(const RunGate&) const = default;
};
RunGate judge_conditions(const MachineConditions& machine, bool mains_only, bool allow_metered);

// A BIOS or firmware package, by its kind or, when the kind says nothing, by its title.
bool is_firmware_package(std::string_view type, std::string_view title);

// --- what is pending ---

// The upgrades an unattended run may install: neither cut short nor pinned (the exclusions are
// the listing's). `held` receives the pinned ones, `unresolved` those with a cut id.
std::vector<WingetUpgrade> installable_upgrades(const std::vector<WingetUpgrade>& listed,
                                                const std::vector<WingetPin>& pins,
                                                std::vector<WingetUpgrade>* held = nullptr,
                                                std::vector<WingetUpgrade>* unresolved = nullptr);

// Windows Update's findings for the sources asked: software updates for "windows", drivers for
// "drivers".
std::vector<WindowsUpdate> windows_updates_for(const std::vector<WindowsUpdate>& found,
                                               const InstallSources& sources);

// --- the report ---

struct InstallItem {
  std::string source;  // "windows", "drivers", "dell", "lenovo", "programs", "office"
  std::string id;      // KB, package ID, Dell release, "office"
  std::string title;
  std::string from, to;  // versions, where known
  std::string result;    // German, as the window's result list says it
  std::string code;      // the source's code on failure
  std::string explanation;  // cause and remedy, German, when the code is known
  bool operator==(const InstallItem&) const = default;
};

struct UnattendedReport {
  std::vector<WindowsUpdate> windows;   // pending after the exclusions
  std::vector<WingetUpgrade> programs;  // pending after exclusions, pins and cut ids
  std::size_t pinned = 0;               // packages held back by pins
  std::size_t dell = 0, lenovo = 0;
  bool office = false;
  std::vector<InstallItem> installed, failed, skipped;
  std::vector<SilentCheckError> errors;  // sources that did not answer, refusals
  bool refused = false;                  // power, network or the window: nothing done
  bool restart_pending_before = false;
  bool restart_needed = false;
  RestartReport restart;
};

// What the run did, as records of the program's own history (caller "install"): each installed
// and each failed item; what was skipped was not done and is not recorded.
std::vector<HistoryRecord> unattended_history_records(const UnattendedReport& report);

// 2 refused or nothing done because a source failed; 1 items failed (or a source failed beside
// what went in); 3010 installed and a restart is needed and was not made; else 0.
int unattended_exit_code(const UnattendedReport& report);

// One line, schema 1: the silent check's keys, with "installed", "failed", "skipped" and
// "restart"; at most `max_bytes` after escaping, the lists' last entries counted in "omitted".
std::string unattended_json(const UnattendedReport& report, const std::string& computer,
                            const std::string& time_utc, const std::string& version,
                            std::size_t max_bytes = SILENT_CHECK_JSON_MAX_BYTES);

// The summary line of the log and the event.
std::string unattended_summary(const UnattendedReport& report);

// --- the run ---

struct UnattendedPorts {
  std::function<std::vector<WindowsUpdate>(bool online, const std::vector<std::string>& excluded)>
      list_windows_updates;
  std::function<WindowsUpdateInstallResult(const std::vector<std::string>& keys, bool online,
                                           const LogCallback& log)>
      install_windows_updates;
  std::function<bool()> dell_available;
  std::function<std::vector<DellUpdate>()> list_dell_updates;
  std::function<std::pair<std::uint32_t, bool>(const std::vector<std::string>& types,
                                               const LogCallback& log)>
      apply_dell_updates;
  std::function<bool()> lenovo_available;
  std::function<std::vector<LenovoUpdate>()> list_lenovo_updates;
  std::function<LenovoInstallResult(const std::vector<std::string>& ids, const LogCallback& log)>
      install_lenovo_updates;
  std::function<std::vector<WingetUpgrade>(const std::vector<std::string>& ids,
                                           const std::vector<std::string>& sources)>
      list_winget_upgrades;
  std::function<WingetPins()> list_winget_pins;
  std::function<std::uint32_t(const std::string& id, const LogCallback& log)> run_winget_upgrade;
  std::function<std::optional<OfficeC2RInfo>()> office_info;
  std::function<std::optional<std::string>(const OfficeC2RInfo&)> office_update_available;
  std::function<std::uint32_t(const LogCallback& log)> run_office_update;
  std::function<std::pair<bool, std::string>(const std::string& description)> create_restore_point;
  // Empty: the machine's own restart (carry_out_restart) for a needed one that is allowed.
  RestartStep restart = restart_never;
};
UnattendedPorts real_unattended_ports();

struct InstallExclusions {
  std::vector<std::string> winget_ids, winget_sources, windows_kbs;
};

// Everything after the gate and the lock: restore point; the sources' scans side by side
// (scan_side_by_side: Windows Update, Dell, Lenovo, winget, Office at once, each source's lines as
// one block when it ends); then the installations one after another in the window's order
// (Windows updates, Dell, Lenovo, winget, Office), then the restart step. Each source's failure
// is recorded and the next one runs; never throws. One line per step to `log`, never from two
// threads at once.
// A line written earlier, with the local time ("YYYY-MM-DD HH:MM:SS") at which it was written.
using TimedLogCallback = std::function<void(const std::string& time, const std::string& text)>;
// When `log_at` is given, the scans' blocks go to it with each line's own time (a source's lines
// are held until it ends, so that they stay together); else to `log` as they are handed on.
UnattendedReport run_unattended_install(const InstallOptions& options, const RunGate& gate,
                                        const InstallExclusions& exclusions, bool restore_point,
                                        const UnattendedPorts& ports, const LogCallback& log,
                                        const TimedLogCallback& log_at = {});

// A report of a run that did not start, with its reason.
UnattendedReport refused_report(const std::string& source, const std::string& code,
                                const std::string& reason, bool restart_pending);

// --- the lock against the window ---

enum class LockWait { Acquired, TimedOut, Untrusted };
// Tries `try_lock` until it succeeds or `patience_seconds` have passed by `now`, sleeping
// `sleep(seconds)` between tries. Busy counts as wait, Untrusted ends at once.
inline constexpr double WINDOW_WAIT_SECONDS = 30 * 60;
inline constexpr double WINDOW_POLL_SECONDS = 5;
LockWait wait_for_operation_lock(const std::function<int()>& try_lock,  // 0 got, 1 busy, 2 untrusted
                                 const std::function<double()>& now,
                                 const std::function<void(double)>& sleep,
                                 double patience_seconds = WINDOW_WAIT_SECONDS);

// --- the exclusions of the task ---

// HKLM\SOFTWARE\Halvorn\Corvane\Install: the copy of the admin's exclusion lists the task (as
// SYSTEM, whose HKCU holds none of them) reads beside its own and the policy's.
inline constexpr std::string_view INSTALL_KEY = "SOFTWARE\\Halvorn\\Corvane\\Install";
// That copy; a missing key or value is an empty list. Never throws.
InstallExclusions read_install_exclusions();

// Since when the running installation holds the lock, "HH:MM" local time, for the window's
// refusal; none when unknown. The run writes it once it holds the lock and removes it before it
// lets go, on every path; a run that died leaves it behind, so the value means something only
// while the lock is held. Never throw: the run goes on without it.
inline constexpr std::string_view RUNNING_SINCE_VALUE = "RunningSince";
std::optional<std::string> read_install_running_since();
void write_install_running_since(const std::string& hh_mm);
void clear_install_running_since();

}  // namespace engine
