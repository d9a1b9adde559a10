// Taking an installed Windows update back: through the update agent when the update says it can be
// removed that way (IUpdateInstaller.Uninstall), otherwise, for a cumulative update, through DISM
// (System32's dism.exe: the package of that KB from /Get-Packages, then /Remove-Package). A
// servicing stack update cannot be removed once installed, and is refused before anything runs.
// wusa /uninstall is not used: on current Windows it ends without removing anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/runner.h"

namespace engine {

inline constexpr std::string_view SERVICING_STACK_CODE = "0x800F0825";

struct UninstallRequest {
  std::string kb;         // KB numbers, "5034441" (the first one counts for DISM)
  std::string update_id;  // the agent's update ID, when the history has it
  std::string title;
};

enum class UninstallWay { agent, dism, refused };

struct UninstallResult {
  UninstallWay way = UninstallWay::agent;
  bool ok = false;
  bool reboot_required = false;
  std::string code;     // "0x800F0825", DISM's exit code as 0x…, the agent's HRESULT
  std::string package;  // DISM's package name
  std::string message;  // German: what happened, for the log and the box
};

struct DismPackage {
  std::string name;
  std::string state;         // "Installed", "Superseded", "Install Pending", ...
  std::string release_type;  // "Security Update", "Update", "Feature Pack", ...
};

namespace detail {
inline constexpr double UNINSTALL_TIMEOUT_SECONDS = 3600;
inline constexpr double DISM_LIST_TIMEOUT_SECONDS = 600;

std::string windows_update_uninstall_script(const std::string& update_id, const std::string& kb);

// DISM's /English /Get-Packages list ("Package Identity : …", "State : …", "Release Type : …").
std::vector<DismPackage> parse_dism_packages(std::string_view output);
// A package name as DISM writes it, safe to put after "/PackageName:": letters, digits and
// "._~-", beginning with a letter, at most 255 characters.
bool is_valid_dism_package_name(std::string_view name);
// The installed package that names this KB in its identity, else the installed rollup packages
// whose details need a look (/Get-PackageInfo).
std::vector<std::string> dism_candidates(const std::vector<DismPackage>& packages,
                                         std::string_view kb, bool& exact);
// Whether /Get-PackageInfo's output names the KB ("KB5034441", "kbid=5034441").
bool dism_info_names_kb(std::string_view output, std::string_view kb);
// A DISM exit code as the program shows it: "3010" below 0x10000, else "0x800F0825".
std::string dism_code(std::uint32_t exit_code);
// The lines of DISM's log that report errors, at most `max` from its end.
std::vector<std::string> dism_log_errors(std::string_view log, std::size_t max = 3);
}  // namespace detail

// Never throws for an outcome (a refusal, a failed removal); throws StartFailure when the tool is
// missing, TimeoutFailure, RuntimeFailure for output that says nothing.
UninstallResult uninstall_windows_update(const UninstallRequest& request,
                                         const LogCallback& log = nullptr);

}  // namespace engine
