// What the settings tab (the scheduled silent check) needs from the rest of the program. The real
// program wires the engine in (real_settings_tab_engine); tests put fakes in its place.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace gui {

// The Task Scheduler operations. Each runs schtasks and blocks its caller while it does (up to 30
// seconds for creating and deleting, 15 for the query).
struct SettingsTabEngine {
  // Success flag and the German message or the Task Scheduler's error text.
  std::function<std::pair<bool, std::string>(int hour, int minute)> create_scheduled_task;
  std::function<std::pair<bool, std::string>()> remove_scheduled_task;
  // True when the task exists; false on every failure.
  std::function<bool()> is_scheduled_task_enabled;
};

// The engine's functions.
SettingsTabEngine real_settings_tab_engine();

}  // namespace gui
