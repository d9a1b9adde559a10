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

}  // namespace gui
