// What the settings tab (the scheduled silent check) needs from the rest of the program. The real
// program wires the engine in (real_settings_tab_engine); tests put fakes in its place.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/install_task.h"

namespace gui {

// The Task Scheduler operations. Each runs schtasks and blocks its caller while it does (up to 30
// seconds for creating and deleting, 15 for the query).
struct SettingsTabEngine {
  // Success flag and the German message or the Task Scheduler's error text.
  std::function<std::pair<bool, std::string>(int hour, int minute)> create_scheduled_task;
  std::function<std::pair<bool, std::string>()> remove_scheduled_task;
  // True when the task exists; false on every failure.
  std::function<bool()> is_scheduled_task_enabled;

  // The maintenance task "Corvane_Install". App runs these on a worker: each blocks while schtasks
  // runs (up to 30 seconds, 15 for the query). A build or test without them has no such task.
  std::function<std::pair<bool, std::string>(const engine::InstallTaskSettings&)> create_install_task;
  std::function<std::pair<bool, std::string>()> remove_install_task;
  std::function<engine::InstallTaskState()> query_install_task;
  // The user's own three lists, copied for the task's SYSTEM account; false when not stored.
  std::function<bool(const std::vector<std::string>& winget_ids,
                     const std::vector<std::string>& winget_sources,
                     const std::vector<std::string>& windows_kbs)>
      store_install_exclusions;
};

// The engine's functions.
SettingsTabEngine real_settings_tab_engine();

}  // namespace gui
