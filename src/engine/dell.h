// Dell Command | Update: whether its command-line client is installed, the updates it finds
// applicable (read from its XML report, whose field names do not depend on the client's language),
// and applying all of them at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runner.h"

namespace engine {

struct DellUpdate {
  std::string release;  // the row id in the Windows tab is "DELL:" and this
  std::string name;
  std::string version;
  std::string date;
  std::string urgency;
  std::string type;
  std::string category;
  std::int64_t size_bytes = 0;

  bool operator==(const DellUpdate&) const = default;
};

// dcu-cli's exit codes that are no plain failure (Dell Command | Update CLI reference, "Command
// Line Interface error codes"): 1 "a reboot was required from the execution of an operation", the
// updates went in and a restart finishes them; 5 "a reboot was pending from a previous operation",
// nothing was done until Windows has restarted.
inline constexpr std::uint32_t DCU_REBOOT_REQUIRED_CODE = 1;
inline constexpr std::uint32_t DCU_REBOOT_PENDING_CODE = 5;

namespace detail {
inline constexpr double DCU_SCAN_TIMEOUT = 180;
inline constexpr const char* DCU_MISSING = "Dell Command | Update ist auf diesem Geraet nicht installiert.";
inline constexpr std::string_view DCU_REPORT_FILE = "DCUApplicableUpdates.xml";
inline constexpr std::string_view DCU_FOLDER_PREFIX = "cv_dcu_";

// The places the client is looked for, in order: under ProgramFiles, then ProgramFiles(x86).
std::vector<std::string> DCU_CLI_PATHS();

// The report's updates: the root's direct "update" children in document order. Throws
// platform::XmlError for a document that is not well-formed.
std::vector<DellUpdate> parse_dcu_report(std::string_view xml);
}  // namespace detail

std::optional<std::string> find_dcu_cli();
bool dell_command_update_available();

// Throws RuntimeFailure (client missing), ScanCancelled, TimeoutFailure "Zeitueberschreitung nach
// 180s", StartFailure, platform::XmlError. The report folder is gone afterwards in every case.
std::vector<DellUpdate> list_dell_updates(const CancelEvent& cancel_event = nullptr);

// Applies every applicable update; returns the exit code and whether Windows must restart. Throws
// RuntimeFailure (client missing), StartFailure.
std::pair<std::uint32_t, bool> run_dcu_apply_updates(const LogCallback& log_cb = nullptr);
// The same for the named kinds only (dcu-cli's -updateType: "bios", "firmware", "driver",
// "application", "others"); empty is every kind.
std::pair<std::uint32_t, bool> run_dcu_apply_updates(const LogCallback& log_cb,
                                                     const std::vector<std::string>& update_types);

}  // namespace engine
