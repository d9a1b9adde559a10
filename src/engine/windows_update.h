// The Windows Update Agent: pending software and driver updates, and their installation one by one.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runner.h"

namespace engine {

struct WindowsUpdate {
  std::string kb;  // the update key: KB numbers joined by ",", else the update ID, else "(ohne KB)"
  std::string title;
  double size_mb = 0.0;
  std::string severity;
  bool is_driver = false;
};

// The agent's result codes with their display names; an unknown code is shown as its digits.
extern const std::map<std::string, std::string> RESULT_CODES;

namespace detail {
inline constexpr std::string_view MS_UPDATE_SERVICE_GUID = "7971f918-a847-4430-9279-4a52d1efe18d";
inline constexpr std::string_view SEARCH_CRITERIA_SOFTWARE =
    "IsInstalled=0 and IsHidden=0 and Type='Software'";
inline constexpr std::string_view SEARCH_CRITERIA_WITH_DRIVERS =
    "IsInstalled=0 and IsHidden=0 and Type='Software' or IsInstalled=0 and IsHidden=0 and "
    "Type='Driver'";
inline constexpr double SEARCH_TIMEOUT_SECONDS = 300;

// The scripts as they are run.
std::string windows_update_search_script(bool online);
std::string windows_update_install_script(const std::vector<std::string>& kb_list, bool online);

// The search output turned into records (before exclusions). Throws RuntimeFailure for an
// "ERROR:" output and for output in which no line is the records' JSON.
std::vector<WindowsUpdate> parse_windows_update_search(std::string_view output);
}  // namespace detail

std::string_view _search_criteria(bool online);

// Throws ScanCancelled, TimeoutFailure "Zeitueberschreitung nach 300s", RuntimeFailure (the
// script's "ERROR:" message, or output that holds no result), StartFailure.
std::vector<WindowsUpdate> list_windows_updates(bool online = false,
                                                const CancelEvent& cancel_event = nullptr,
                                                const std::vector<std::string>& excluded_kbs = {});

using WindowsUpdateProgress =
    std::function<void(const std::string& phase, int current, int total)>;

struct WindowsUpdateInstallResult {
  bool reboot_required = false;
  std::map<std::string, std::string> results;  // update key -> result name
  // update key -> the agent's HRESULT ("0x80240022") for the keys whose result carried one other
  // than 0; a script older than this field gives none.
  std::map<std::string, std::string> hresults;
};

namespace detail {
// One output line of the install script: logged first, then read by the protocol. Throws
// RuntimeFailure for an "ERROR:" line.
void read_install_line(const std::string& line, WindowsUpdateInstallResult& outcome,
                       const LogCallback& log_cb, const WindowsUpdateProgress& progress_cb);
}  // namespace detail

// An update key as a reader knows it: "KB5034441" (several: "KB5034441, KB5034442"), else
// "ID <update ID>".
std::string update_key_text(std::string_view key);

// The German sentence that the activity log shows for one line of the install script's protocol
// ("DOWNLOAD_PROGRESS|1|3" is "Download 1 von 3 abgeschlossen."). No value for a line that is no
// part of the protocol, or is garbled: it is shown as it came. An empty text for a line that needs
// no sentence of its own: the "ERROR:" line, whose failure the caller reports.
std::optional<std::string> install_line_sentence(std::string_view line);

// Throws RuntimeFailure with the script's "ERROR:" message (after passing that line to log_cb),
// StartFailure.
WindowsUpdateInstallResult install_windows_updates(const std::vector<std::string>& kb_list,
                                                   bool online = false,
                                                   const LogCallback& log_cb = nullptr,
                                                   const WindowsUpdateProgress& progress_cb = nullptr);

}  // namespace engine
