// What the Windows version panel (releases, requirements, feature upgrade, Installation Assistant)
// needs from the rest of the program. The real program wires the engine in (real_version_engine);
// tests put fakes in its place.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/feature_upgrade.h"
#include "engine/runner.h"
#include "engine/windows_version.h"

namespace gui {

struct VersionEngine {
  // Throws when the version key cannot be opened.
  std::function<engine::WindowsVersionInfo()> get_windows_version_info;
  // Newest first; throws network, HTTP and time-out failures.
  std::function<std::vector<engine::WindowsFeatureRelease>(int timeout)> get_windows_releases;
  // German problem texts, empty when all requirements are met or the check could not run.
  std::function<std::vector<std::string>()> check_win11_requirements;
  // Success flag and message; never throws.
  std::function<std::pair<bool, std::string>(const std::string& description)> create_restore_point;
  // The installed release and the restart flag; throws FeatureUpdateNotOffered and others.
  std::function<std::pair<std::string, bool>(
      const std::vector<std::string>& versions, const engine::LogCallback& log_cb,
      const engine::FeatureProgress& progress_cb, const engine::FeatureFound& found_cb)>
      install_windows_feature_update;
  // Downloads, checks and starts the Installation Assistant; throws when that fails.
  std::function<int(const engine::LogCallback& log_cb)> run_windows_feature_upgrade;
  // True while the assistant or Windows Setup runs (and when that cannot be told).
  std::function<bool()> windows_upgrade_running;
};

// The engine's functions.
VersionEngine real_version_engine();

}  // namespace gui
