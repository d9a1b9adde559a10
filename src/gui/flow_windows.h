// What the Windows updates tab (scan and installation: Windows Update, Dell, Lenovo, Office) needs
// from the rest of the program. The real program wires the engine in (real_windows_engine); tests
// put fakes in its place.
#pragma once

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

// What a scan of the tab found, by source.
struct WindowsScanResult {
  std::vector<engine::WindowsUpdate> updates;
  std::vector<engine::DellUpdate> dell;
  std::vector<engine::LenovoUpdate> lenovo;
  std::optional<engine::OfficeC2RInfo> office;  // with office_latest only
  std::optional<std::string> office_latest;
};

// A source of the scan has ended: the part of the list it fills (0 Windows updates, 1 Dell,
// 2 Lenovo, 3 Office), its log lines as one block, and the findings, of which that part is
// complete. Called on the source's thread, never two at once.
using WindowsScanPartEnded = std::function<void(std::size_t part, std::vector<std::string> lines,
                                                const WindowsScanResult& found)>;

// The tab's scan as its worker runs it: the standard scan asks Windows Update; the online scan
// asks Windows Update, Dell, Lenovo and Office side by side (engine::scan_side_by_side), each
// handed to `on_part` as it ends. Throws ScanCancelled when the scan was cancelled (also when a
// source's runner saw the flag), and whatever the Windows Update search throws, which stops the
// other sources, leaving their findings unreported; the other sources' failures are logged and
// leave them out. The two Office values are the tab's pause after a started Office update; only
// the Office source reads and clears them.
WindowsScanResult scan_windows_sources(const WindowsEngine& eng, bool online,
                                       const engine::CancelEvent& cancel,
                                       const std::vector<std::string>& excluded,
                                       std::optional<double>& office_pending_since,
                                       std::optional<std::string>& office_pending_version,
                                       const WindowsScanPartEnded& on_part);

}  // namespace gui
