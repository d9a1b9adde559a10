// Lenovo's driver, BIOS and firmware packages through the LSUClient PowerShell module, which ships in
// the assets folder beside the program: whether this is a Lenovo machine, the applicable packages,
// and installing chosen ones.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/program_folder.h"
#include "engine/runner.h"

namespace engine {

struct LenovoUpdate {
  std::string id;  // the row id in the Windows tab is "LENOVO:" and this
  std::string title;
  std::string type;
  std::string version;
  std::string severity;
  std::int64_t size_bytes = 0;
  bool unattended = true;

  bool operator==(const LenovoUpdate&) const = default;
};

using ProgressCallback = std::function<void(int done, int total)>;

struct LenovoInstallResult {
  bool reboot_required = false;
  std::map<std::string, std::string> results;  // package ID -> "Erfolgreich" / "Fehlgeschlagen (...)"
  // package ID -> LSUClient's PendingAction for the packages that left one other than NONE
  // ("REBOOT_SUGGESTED", "REBOOT_MANDATORY", "SHUTDOWN").
  std::map<std::string, std::string> pending_actions;
};

namespace detail {
inline constexpr double LENOVO_QUERY_TIMEOUT = 30;
inline constexpr double LSU_LIST_TIMEOUT = 600;
inline constexpr const char* MANUFACTURER_COMMAND = "(Get-CimInstance Win32_ComputerSystem).Manufacturer";
inline constexpr const char* LSU_NO_ANSWER = "Keine Antwort von LSUClient erhalten.";

// LSUClient.psd1 in assets\LSUClient beside the program.
std::string LSUCLIENT_PSD1();
// ProgramData\Corvane\LSUPackages.
std::string LSU_PACKAGE_DIR();

// The scripts as PowerShell receives them.
std::string lsu_list_script(const std::string& psd1);
std::string lsu_install_script(const std::string& psd1, const std::vector<std::string>& ids,
                               const std::string& package_dir);

// The listing output read by its protocol. Throws RuntimeFailure (the ERROR: message, or no
// answer), nlohmann::json::exception for a JSON line that is not JSON or a Size that is no number.
std::vector<LenovoUpdate> parse_lsu_list(std::string_view output);
// One line of the install script's output.
void read_lsu_install_line(const std::string& line, LenovoInstallResult& outcome,
                           const LogCallback& log_cb, const ProgressCallback& progress_cb);

// The manufacturer test with another time-out, for tests of a hanging query; it fills the same
// cache. reset_lenovo_cache forgets the answer, for tests.
bool is_lenovo_device(double timeout);
void reset_lenovo_cache();

bool lenovo_updates_available(const std::string& psd1);

// The elevated PowerShell imports the module at `psd1` and runs what it says, so whoever can change
// it, its folders up to the program's own (psd1, LSUClient, assets, the program's folder), or rename
// a folder above those, runs his code as administrator: a copy of Corvane in Downloads. No value
// when all of them are admins-only; else the German scan line saying why and what to do.
std::optional<std::string> lsu_module_refusal(const std::string& psd1, const AdminsOnlyCheck& check);
std::vector<LenovoUpdate> list_lenovo_updates(const std::string& psd1, const CancelEvent& cancel_event);
LenovoInstallResult install_lenovo_updates(const std::string& psd1, const std::string& package_dir,
                                           const std::vector<std::string>& ids,
                                           const LogCallback& log_cb,
                                           const ProgressCallback& progress_cb);
}  // namespace detail

// True when Windows names a manufacturer containing "lenovo" (any case). Asked once per process; a
// failed query counts as false and is remembered too. Never throws.
bool is_lenovo_device();

// The manifest is tested first, so that without the module no PowerShell child starts.
bool lenovo_updates_available();

// detail::lsu_module_refusal for the module beside the running program. The listing and the
// installation below refuse with the same text (RuntimeFailure) before anything starts.
std::optional<std::string> lenovo_module_refusal();

// Throws RuntimeFailure (the script's ERROR: message, or "Keine Antwort von LSUClient erhalten."),
// ScanCancelled, TimeoutFailure "Zeitueberschreitung nach 600s", StartFailure.
std::vector<LenovoUpdate> list_lenovo_updates(const CancelEvent& cancel_event = nullptr);

// Installs the packages one by one into a package folder that only administrators can reach, made
// fresh before the script runs and removed afterwards in every case. Throws RuntimeFailure (the
// script's ERROR: message, or the package folder could not be made safe), StartFailure.
LenovoInstallResult install_lenovo_updates(const std::vector<std::string>& ids,
                                           const LogCallback& log_cb = nullptr,
                                           const ProgressCallback& progress_cb = nullptr);

}  // namespace engine
