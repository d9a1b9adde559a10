// The Windows feature upgrade: a newer Windows 11 release through Windows Update, or Windows 10 to
// Windows 11 through Microsoft's Installation Assistant, and whether such an upgrade still runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runner.h"

namespace engine {

using FeatureProgress = std::function<void(const std::string& phase, int pct)>;
using FeatureFound = std::function<void(const std::string& version)>;

namespace detail {
inline constexpr std::array<std::string_view, 4> UPGRADE_PROCESS_NAMES = {
    "windows11installationassistant.exe", "windows10upgraderapp.exe", "setuphost.exe",
    "setupprep.exe"};
inline constexpr std::string_view ASSISTANT_FILE_NAME = "Windows11InstallationAssistant.exe";
// ProgramData\Corvane\Upgrade holds the assistant and, in Logs, the logs it copies.
inline constexpr std::string_view ASSISTANT_FOLDER_NAME = "Upgrade";
inline constexpr std::string_view ASSISTANT_LOG_FOLDER = "Logs";
inline constexpr std::string_view ASSISTANT_PUBLISHER = "Microsoft Corporation";
inline constexpr int ASSISTANT_TIMEOUT_SECONDS = 120;
// The assistant is a few megabytes; it downloads Windows itself.
inline constexpr std::uint64_t ASSISTANT_MAX_BYTES = std::uint64_t{512} << 20;
inline constexpr int ASSISTANT_DEADLINE_SECONDS = 30 * 60;
inline constexpr double TASKLIST_TIMEOUT_SECONDS = 30;

// The script as it is run, `versions` reduced to ASCII letters and digits.
std::string feature_update_script(const std::vector<std::string>& versions);

// What one run of the script has said so far.
struct FeatureUpdateState {
  std::string found_version;
  bool found = false;
  bool not_found = false;
  bool installed = false;  // an installation result of success was read
  bool reboot_required = false;
  std::string error;  // the last one noted
};
void read_feature_update_line(const std::string& line, const std::vector<std::string>& versions,
                              FeatureUpdateState& state, const LogCallback& log_cb,
                              const FeatureProgress& progress_cb, const FeatureFound& found_cb);
// The call's outcome once the output has ended. Throws RuntimeFailure (a noted error, or a script
// that said nothing of a result), FeatureUpdateNotOffered.
std::pair<std::string, bool> feature_update_outcome(const FeatureUpdateState& state,
                                                    const std::vector<std::string>& versions);

// True when tasklist's CSV output names one of UPGRADE_PROCESS_NAMES as an image.
bool upgrade_in_tasklist(std::string_view csv);

// run_windows_feature_upgrade with the download's deadline given.
int run_windows_feature_upgrade(const LogCallback& log_cb, int deadline_seconds);
}  // namespace detail

// Returns the installed release and whether a restart is required. Throws FeatureUpdateNotOffered
// (the versions joined by ", "), RuntimeFailure (German, the agent's or the script's message, or
// "Das Funktionsupdate-Skript lieferte kein Ergebnis."), StartFailure.
std::pair<std::string, bool> install_windows_feature_update(
    const std::vector<std::string>& versions, const LogCallback& log_cb = nullptr,
    const FeatureProgress& progress_cb = nullptr, const FeatureFound& found_cb = nullptr);

// Downloads the assistant into ProgramData\Corvane\Upgrade, made anew and changeable by
// administrators alone, checks its signature and starts it detached, its logs copied to Logs in
// that folder. A download that fails or is refused is deleted. Returns 0 once it runs. Throws
// RuntimeFailure (the folder, the file, the signature; nothing downloaded or started when the
// folder cannot be protected), platform::HttpError (also above ASSISTANT_MAX_BYTES or after
// ASSISTANT_DEADLINE_SECONDS), StartFailure.
int run_windows_feature_upgrade(const LogCallback& log_cb = nullptr);

// True while the assistant or Windows Setup runs, and when tasklist cannot tell.
bool windows_upgrade_running();

}  // namespace engine
