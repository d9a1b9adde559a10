// What the history tab needs from the rest of the program: both histories, the hidden updates and
// the agent's and DISM's ways of taking an update back. The real program wires the engine in
// (real_history_engine); tests put fakes in its place.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/history.h"
#include "engine/runner.h"
#include "engine/update_history.h"
#include "engine/update_uninstall.h"
#include "engine/windows_update.h"

namespace gui {

struct HistoryEngine {
  std::function<engine::HistoryContents()> read_own;
  // Throws what the script's run throws; the tab then shows the program's own history alone.
  std::function<engine::AgentHistory()> read_agent;
  std::function<std::vector<engine::WindowsUpdate>(bool online)> list_hidden;
  std::function<engine::HideResult(const std::string& key, bool hide, bool online)> set_hidden;
  std::function<engine::UninstallResult(const engine::UninstallRequest&,
                                        const engine::LogCallback&)>
      uninstall;
  // The user's Documents folder, where the export's save dialog opens.
  std::function<std::string()> documents_folder;
};

HistoryEngine real_history_engine();

}  // namespace gui
