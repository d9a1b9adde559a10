// The machine policy: what an administrator sets for every user of a PC under
// HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Halvorn\Corvane, through Group Policy (the template in
// policies/) or Intune. MACHINE_POLICY_VALUES is the one list of every value the program reads
// there; the template's test compares itself with it. Only administrators can write the key, but
// a value of the wrong type or with garbage in it is still read as if it were not there.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/install_task.h"
#include "platform/registry.h"

namespace engine {

inline constexpr std::string_view POLICY_KEY = "SOFTWARE\\Policies\\Halvorn\\Corvane";

enum class PolicyKind {
  Text,  // REG_SZ
  List,  // REG_MULTI_SZ
  Hour,  // REG_DWORD, 0 to 23
  // The maintenance task's values, a block of their own.
  Flag,   // REG_DWORD, 0 or 1: the policy's own on and off (enabledValue / disabledValue)
  Count,  // REG_DWORD in a stated range
};

struct PolicyValueName {
  std::string_view name;
  PolicyKind kind;
};

namespace policy {
inline constexpr std::string_view VERSION_URL = "VersionUrl";
inline constexpr std::string_view INSTALLER_URL = "InstallerUrl";
inline constexpr std::string_view WIN11_RELEASE_INFO_URL = "Win11ReleaseInfoUrl";
inline constexpr std::string_view WIN11_ASSISTANT_URL = "Win11AssistantUrl";
inline constexpr std::string_view OFFICE_CDN_HOST = "OfficeCdnHost";
inline constexpr std::string_view INSTALLER_PUBLISHER = "InstallerPublisher";
// The managed exclusions carry the names of the user's own lists, so that an administrator finds
// them by the same words.
inline constexpr std::string_view WINDOWS_EXCLUDED_KBS = "WindowsExcludedKbs";
inline constexpr std::string_view WINGET_EXCLUDED_IDS = "WingetExcludedIds";
inline constexpr std::string_view WINGET_EXCLUDED_SOURCES = "WingetExcludedSources";
inline constexpr std::string_view SILENT_CHECK_HOUR = "SilentCheckHour";
// The maintenance task "Corvane_Install" and the unattended installation. The days are a list of
// "Mo" ... "So" (REG_MULTI_SZ, as the other lists), the sources a list of `--sources` names, the
// restart rule the text `--restart=` takes ("never", "if-needed", "at=HH:MM").
inline constexpr std::string_view INSTALL_TASK_ENABLED = "InstallTaskEnabled";
inline constexpr std::string_view INSTALL_TASK_DAYS = "InstallTaskDays";
inline constexpr std::string_view INSTALL_TASK_HOUR = "InstallTaskHour";
inline constexpr std::string_view INSTALL_SOURCES = "InstallSources";
inline constexpr std::string_view INSTALL_RESTART = "InstallRestart";
inline constexpr std::string_view INSTALL_RESTART_DEFERRALS = "InstallRestartDeferrals";
inline constexpr std::string_view INSTALL_MAINS_POWER_ONLY = "InstallMainsPowerOnly";
inline constexpr std::string_view INSTALL_ALLOW_METERED = "InstallAllowMetered";
// The keys (SHA-256 of the SubjectPublicKeyInfo) the installer's signer may sign with, for a
// company that re-signs the program's installer with its own certificate.
inline constexpr std::string_view INSTALLER_PUBLISHER_KEY_SHA256 = "InstallerPublisherKeySha256";
}  // namespace policy

// How often a signed-in user may put off the restart, without a policy and at most with one.
inline constexpr int INSTALL_RESTART_DEFERRALS_DEFAULT = 3;
inline constexpr int INSTALL_RESTART_DEFERRALS_MAX = 10;

inline constexpr std::array<PolicyValueName, 19> MACHINE_POLICY_VALUES{{
    {policy::VERSION_URL, PolicyKind::Text},
    {policy::INSTALLER_URL, PolicyKind::Text},
    {policy::WIN11_RELEASE_INFO_URL, PolicyKind::Text},
    {policy::WIN11_ASSISTANT_URL, PolicyKind::Text},
    {policy::OFFICE_CDN_HOST, PolicyKind::Text},
    {policy::INSTALLER_PUBLISHER, PolicyKind::Text},
    {policy::WINDOWS_EXCLUDED_KBS, PolicyKind::List},
    {policy::WINGET_EXCLUDED_IDS, PolicyKind::List},
    {policy::WINGET_EXCLUDED_SOURCES, PolicyKind::List},
    {policy::SILENT_CHECK_HOUR, PolicyKind::Hour},
    {policy::INSTALLER_PUBLISHER_KEY_SHA256, PolicyKind::List},
    {policy::INSTALL_TASK_ENABLED, PolicyKind::Flag},
    {policy::INSTALL_TASK_DAYS, PolicyKind::List},
    {policy::INSTALL_TASK_HOUR, PolicyKind::Hour},
    {policy::INSTALL_SOURCES, PolicyKind::List},
    {policy::INSTALL_RESTART, PolicyKind::Text},
    {policy::INSTALL_RESTART_DEFERRALS, PolicyKind::Count},
    {policy::INSTALL_MAINS_POWER_ONLY, PolicyKind::Flag},
    {policy::INSTALL_ALLOW_METERED, PolicyKind::Flag},
}};

// True when `name` stands in MACHINE_POLICY_VALUES with that kind.
constexpr bool is_machine_policy(std::string_view name, PolicyKind kind) {
  for (const auto& v : MACHINE_POLICY_VALUES) {
    if (v.name == name && v.kind == kind) return true;
  }
  return false;
}

// What the machine policy adds to the user's own settings.
struct ManagedPolicy {
  std::vector<std::string> excluded_windows_kbs;  // as written: the caller normalises "KB"
  std::vector<std::string> excluded_winget_ids;
  std::vector<std::string> excluded_winget_sources;
  std::optional<int> silent_check_hour;
  // The maintenance task: on (true) or off (false) when managed, with its days (bit 0 Monday ...
  // bit 6 Sunday) and hour. A list that names no day it knows, or no source, counts as unset.
  std::optional<bool> install_task_enabled;
  std::optional<std::uint8_t> install_task_days;
  std::optional<int> install_task_hour;
  std::optional<std::uint8_t> install_sources;  // one bit per InstallSource
  struct Restart {
    InstallRestartRule rule = InstallRestartRule::never;
    int hour = 0, minute = 0;
    bool operator==(const Restart&) const = default;
  };
  std::optional<Restart> install_restart;
  std::optional<int> install_restart_deferrals;  // 0 to INSTALL_RESTART_DEFERRALS_MAX
  std::optional<bool> install_mains_power_only;
  std::optional<bool> install_allow_metered;

  bool operator==(const ManagedPolicy&) const = default;
};

// Longest entry and most entries a managed list keeps; past them the rest is left out.
inline constexpr std::size_t MANAGED_ENTRY_MAX_BYTES = 256;
inline constexpr std::size_t MANAGED_LIST_MAX_ENTRIES = 1000;

// Read at each call, never cached. No key, a key that cannot be opened, and every value of another
// type or out of range count as unset. Never throws.
ManagedPolicy read_managed_policy();

// The values the unattended installation and its restart go by, each read anew: the deferrals
// (INSTALL_RESTART_DEFERRALS_DEFAULT when unset), mains power only (no value when unset: the
// command line's `--mains-only` decides), metered connections allowed (false when unset).
int install_restart_deferrals_policy();
std::optional<bool> install_mains_power_only_policy();
bool install_allow_metered_policy();

// "never", "if-needed" or "at=HH:MM" (two digits each, 00:00 to 23:59); nothing else.
std::optional<ManagedPolicy::Restart> parse_install_restart(std::string_view text);
// "Mo" ... "So" (also the full German names), any letter case: the days' bits; unknown entries
// are left out.
std::uint8_t week_days_from_names(const std::vector<std::string>& names);

// One list value of the machine policy, cleaned as the managed lists are (read_managed_policy);
// empty when it is unset, of another type or cannot be read. Never throws.
std::vector<std::string> read_managed_list(std::string_view name);

namespace detail {
// The reading half: list entries trimmed of blanks, empty ones, ones with control characters and
// over-long ones left out, duplicates once; the hour only as a DWORD from 0 to 23.
ManagedPolicy managed_policy_from(const std::map<std::string, platform::RegistryValue>& values);
}  // namespace detail

// `own` followed by each managed entry that `own` lacks.
std::vector<std::string> with_managed(std::vector<std::string> own,
                                      const std::vector<std::string>& managed);

}  // namespace engine
