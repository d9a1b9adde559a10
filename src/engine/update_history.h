// Windows Update's own side of the history tab: the agent's history (IUpdateSearcher's
// GetTotalHistoryCount and QueryHistory), hiding and showing again an update (IUpdate.IsHidden),
// and the list of hidden ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/history.h"
#include "engine/runner.h"
#include "engine/windows_update.h"

namespace engine {

namespace detail {
// The agent is asked for this many entries at a time.
inline constexpr int HISTORY_PAGE_SIZE = 100;
inline constexpr double HISTORY_TIMEOUT_SECONDS = 300;
inline constexpr double HIDE_TIMEOUT_SECONDS = 300;
inline constexpr std::string_view SEARCH_CRITERIA_HIDDEN = "IsInstalled=0 and IsHidden=1";
inline constexpr std::string_view SEARCH_CRITERIA_VISIBLE = "IsInstalled=0 and IsHidden=0";
}  // namespace detail

struct AgentHistory {
  std::vector<HistoryRecord> records;  // newest first, as the agent gives them
  int total = 0;    // what GetTotalHistoryCount said
  int skipped = 0;  // lines that were no entry (damaged, cut off)
};

// The KB numbers a title names ("... (KB5034441)"), joined by ",", in their order, each once.
std::string kb_numbers_in(std::string_view title);

// A servicing stack update, by the words the agent's titles use for it in English and German.
bool is_servicing_stack_update(std::string_view title);

namespace detail {
std::string windows_update_history_script();
// Throws RuntimeFailure for an "ERROR:" line and for output without the count.
AgentHistory parse_windows_update_history(std::string_view output);
// One line of the script's JSON as a record; none for anything that is no entry.
std::optional<HistoryRecord> parse_agent_entry(std::string_view line);

std::string windows_update_hidden_search_script(bool online = false);
std::string windows_update_hide_script(const std::string& key, bool hide, bool online);
}  // namespace detail

// Throws ScanCancelled, TimeoutFailure, RuntimeFailure, StartFailure.
AgentHistory read_windows_update_history(const CancelEvent& cancel_event = nullptr);

// The updates the user hid (not installed), as the search shows them; `online`: through Microsoft
// Update, where an update found by an online scan was hidden.
std::vector<WindowsUpdate> list_hidden_windows_updates(bool online = false,
                                                       const CancelEvent& cancel_event = nullptr);

enum class HideOutcome { done, not_found, refused };

struct HideResult {
  HideOutcome outcome = HideOutcome::done;
  bool mandatory = false;  // the agent called the update mandatory when it refused
  std::string hresult;     // the agent's code of a refusal ("0x80240005")
  std::string message;     // German, for the log and the message box
};

namespace detail {
// Throws RuntimeFailure for an "ERROR:" line and for output that says nothing of the update.
HideResult parse_hide_output(std::string_view output, const std::string& key, bool hide);
}  // namespace detail

// Sets IsHidden of the pending update with this key (KB numbers joined by ",", else the update
// ID) to `hide`, searching where the row was found (`online`: through Microsoft Update). Throws
// TimeoutFailure, RuntimeFailure, StartFailure.
HideResult set_windows_update_hidden(const std::string& key, bool hide, bool online = false);

}  // namespace engine
