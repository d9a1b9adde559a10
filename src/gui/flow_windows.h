// What the Windows updates tab (scan and installation: Windows Update, Dell, Lenovo, Office) needs
// from the rest of the program. The real program wires the engine in (real_windows_engine); tests
// put fakes in its place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dell.h"
#include "engine/lenovo.h"
#include "engine/office.h"
#include "engine/runner.h"
#include "engine/windows_update.h"

namespace gui {

struct WindowsEngine {
  using Keys = std::vector<std::string>;

  // --- the scan ---
  std::function<std::vector<engine::WindowsUpdate>(bool online, const engine::CancelEvent&,
                                                   const Keys& excluded_kbs)>
      list_windows_updates;
  std::function<bool()> dell_command_update_available;
  std::function<std::vector<engine::DellUpdate>(const engine::CancelEvent&)> list_dell_updates;
  std::function<bool()> lenovo_updates_available;
  // Why the module beside the program may not be used (a portable copy), or no value; unset counts
  // as no value.
  std::function<std::optional<std::string>()> lenovo_module_refusal;
  std::function<std::vector<engine::LenovoUpdate>(const engine::CancelEvent&)> list_lenovo_updates;
  std::function<std::optional<engine::OfficeC2RInfo>()> office_c2r_info;
  // The newer build of the installation's channel, or no value (the engine bounds it to 30 s).
  std::function<std::optional<std::string>(const engine::OfficeC2RInfo&)>
      office_c2r_update_available;
  // The same check with the reason when it gave no answer; when unset, the one above is asked and
  // no value counts as current.
  std::function<engine::OfficeC2RCheck(const engine::OfficeC2RInfo&)> office_c2r_check;

  // --- the installation ---
  std::function<engine::WindowsUpdateInstallResult(const Keys& kb_list, bool online,
                                                   const engine::LogCallback&,
                                                   const engine::WindowsUpdateProgress&)>
      install_windows_updates;
  std::function<std::pair<std::uint32_t, bool>(const engine::LogCallback&)> run_dcu_apply_updates;
  std::function<engine::LenovoInstallResult(const Keys& ids, const engine::LogCallback&,
                                            const engine::ProgressCallback&)>
      install_lenovo_updates;
  std::function<std::uint32_t(const engine::LogCallback&)> run_office_c2r_update;
  // Never throws in the real program: every failure comes back as false with its text.
  std::function<std::pair<bool, std::string>(const std::string& description)> create_restore_point;

  // Wall-clock time in seconds, for the pause after an Office update was started.
  std::function<double()> now;
};

// The engine's functions.
WindowsEngine real_windows_engine();

// The list's parts, in the order its rows stand whichever source answers first.
inline constexpr std::size_t WINDOWS_SCAN_PART_WINDOWS = 0;
inline constexpr std::size_t WINDOWS_SCAN_PART_DELL = 1;
inline constexpr std::size_t WINDOWS_SCAN_PART_LENOVO = 2;
inline constexpr std::size_t WINDOWS_SCAN_PART_OFFICE = 3;
inline constexpr std::size_t WINDOWS_SCAN_PARTS = 4;

// A line under the list about a source of the scan: its failure (`failed`), or why part of it
// is not listed. `source` names it for the status line ("Dell", "Office").
struct WindowsScanNote {
  std::string text;
  bool failed = false;
  std::string source;
  bool operator==(const WindowsScanNote&) const = default;
};

// A log line of a source, with the log's time of when it was written (empty without a clock).
struct WindowsScanLine {
  std::string time;
  std::string text;
};

// What a scan of the tab found, by source.
struct WindowsScanResult {
  std::vector<engine::WindowsUpdate> updates;
  std::vector<engine::DellUpdate> dell;
  std::vector<engine::LenovoUpdate> lenovo;
  std::optional<engine::OfficeC2RInfo> office;  // with office_latest only
  std::optional<std::string> office_latest;
  // Per part, what the list does not show of that source; each source writes only its own.
  std::array<std::vector<WindowsScanNote>, WINDOWS_SCAN_PARTS> notes;
  // The notes in the list's order.
  std::vector<WindowsScanNote> all_notes() const;
};

// A source of the scan has ended: the part of the list it fills, its log lines as one block, and
// the findings, of which that part (rows and notes) is complete. Called on the source's thread,
// never two at once.
using WindowsScanPartEnded = std::function<void(std::size_t part, std::vector<WindowsScanLine> lines,
                                                const WindowsScanResult& found)>;

// The tab's scan as its worker runs it: the standard scan asks Windows Update; the online scan
// asks Windows Update, Dell, Lenovo and Office side by side (engine::scan_side_by_side), each
// handed to `on_part` as it ends. Throws ScanCancelled when the scan was cancelled (also when a
// source's runner saw the flag), and whatever the Windows Update search throws, which stops the
// other sources, leaving their findings unreported; the other sources' failures are logged and
// noted and leave them out. The two Office values are the tab's pause after a started Office
// update; only the Office source reads them, and they are cleared only once Office's part is
// reported. `line_time` gives each log line its time as it is written.
WindowsScanResult scan_windows_sources(const WindowsEngine& eng, bool online,
                                       const engine::CancelEvent& cancel,
                                       const std::vector<std::string>& excluded,
                                       std::optional<double>& office_pending_since,
                                       std::optional<std::string>& office_pending_version,
                                       const WindowsScanPartEnded& on_part,
                                       const std::function<std::string()>& line_time = {});

}  // namespace gui
