// Office installed by Click-to-Run, which Windows Update does not serve: the installed build and
// channel from the registry, the channel's newest build from Office's content delivery network, and
// starting Office's own updater.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runner.h"

namespace engine {

struct OfficeC2RInfo {
  std::string product;  // ProductReleaseIds, or "Office (Click-to-Run)"
  std::string channel;  // CDNBaseUrl; its path begins with "/pr/" and the channel's GUID
  std::string version;  // VersionToReport

  bool operator==(const OfficeC2RInfo&) const = default;
};

namespace detail {
inline constexpr const char* OFFICE_C2R_REG_KEY = "SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration";
inline constexpr const char* OFFICE_C2R_CHANNEL_GUID_RE =
    "/pr/([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})";
inline constexpr const char* OFFICE_C2R_PRODUCT_FALLBACK = "Office (Click-to-Run)";
// ProgramData\Corvane\<this>: where the version check unpacks the manifest, made anew each time.
inline constexpr const char* OFFICE_WORK_FOLDER = "Office";
inline constexpr const char* OFFICE_C2R_MISSING =
    "Office Click-to-Run-Updater (OfficeC2RClient.exe) wurde nicht gefunden - vermutlich ist kein "
    "Click-to-Run-Office (u.a. LTSC 2021/2024) installiert.";

// The updater under CommonProgramFiles, then under CommonProgramFiles(x86).
std::vector<std::string> OFFICE_C2R_CLIENT_PATHS();

// The channel GUID of a CDNBaseUrl as written there, or no value.
std::optional<std::string> office_channel_guid(std::string_view channel);
// The version-check script for that GUID, as PowerShell receives it.
std::string office_version_check_script(const std::string& channel_guid,
                                       const std::string& work_root);
// The script's output read: the trimmed build, or no value for nothing or "ERROR:".
std::optional<std::string> read_office_version_output(std::string_view output);
}  // namespace detail

std::optional<std::string> find_office_c2r_client();

// No value when no Click-to-Run Office is installed or its key cannot be read. Never throws.
std::optional<OfficeC2RInfo> office_c2r_info();

// The newest build of the installed channel, or no value when the channel is unknown or the check
// fails in any way. Never throws.
std::optional<std::string> office_c2r_latest_version(const OfficeC2RInfo& info, double timeout = 30);

// The build's parts as numbers, or no value when a part is not a whole number.
std::optional<std::vector<std::uint64_t>> _office_version_tuple(std::string_view version);

namespace detail {
// True when `newest` is a greater build than `installed`; false also when either is no build.
bool office_version_newer(std::string_view newest, std::string_view installed);
}  // namespace detail

// The newer build when the channel offers one, else no value (also when the check fails).
std::optional<std::string> office_c2r_update_available(const OfficeC2RInfo& info, double timeout = 30);

// What the online check found, so that "current" and "could not be checked" are told apart: the
// channel's newest build when it answered, the newer build when that one is newer than the
// installed, and otherwise, when the check gave no answer, why in German.
struct OfficeC2RCheck {
  std::optional<std::string> newest;
  std::optional<std::string> newer;
  std::optional<std::string> failure;
};
// As office_c2r_update_available, with the reason of a failed check. Never throws.
OfficeC2RCheck office_c2r_check(const OfficeC2RInfo& info, double timeout = 30);

namespace detail {
// The check's reason from the script's output: the text after "ERROR:", or a note for no output.
std::string office_check_failure_text(std::string_view output);
}  // namespace detail

// Hands the update to the Click-to-Run service and returns the updater's exit code; the download
// and installation go on in the background. Throws RuntimeFailure (updater missing), StartFailure.
std::uint32_t run_office_c2r_update(const LogCallback& log_cb = nullptr);

}  // namespace engine
