// The Windows Update history script: "HISTORY_COUNT|n", then one JSON object per entry and line,
// newest first, then "HISTORY_END", answered from the scenario's "windows_update"."history" list
// and what this PC's uninstallations added to it.
//
// Scenario shape:
//   "windows_update": {
//     "history": [{"date": "2024-05-14T08:03:11Z", "operation": 1, "result": 2,
//                  "hresult": "0x00000000", "title": "... (KB5034441)", "update_id": "GUID",
//                  "support_url": "https://...", "client": "AutomaticUpdates"}],
//     "history_error": "..."
//   }
#include <string>

#include "output.h"
#include "ps_literal.h"
#include "powershell_scripts.h"
#include "scenario.h"
#include "state.h"
#include "text.h"
#include "timing.h"

namespace {

constexpr const char* CRLF = "\r\n";

nlohmann::json entry_json(const nlohmann::json& e) {
  return {{"Date", e.value("date", std::string())},
          {"Operation", e.value("operation", 1)},
          {"ResultCode", e.value("result", 2)},
          {"HResult", e.value("hresult", std::string("0x00000000"))},
          {"Title", e.value("title", std::string())},
          {"UpdateID", e.value("update_id", std::string())},
          {"SupportUrl", e.value("support_url", std::string())},
          {"ClientApplicationID", e.value("client", std::string())}};
}

}  // namespace

bool is_windows_update_history(std::string_view script) {
  return script.find("GetTotalHistoryCount()") != std::string_view::npos &&
         script.find("QueryHistory(") != std::string_view::npos;
}

nlohmann::json windows_update_history_values(std::string_view script) {
  // The page size the script asks for, as written into its loop.
  const std::string marker = "$start += ";
  const std::size_t at = script.find(marker);
  std::string page;
  if (at != std::string_view::npos) {
    for (std::size_t i = at + marker.size(); i < script.size() && script[i] >= '0' && script[i] <= '9'; ++i) {
      page += script[i];
    }
  }
  return {{"page_size", page}};
}

std::uint32_t answer_windows_update_history(std::string_view) {
  take_time("windows-update-history");
  const nlohmann::json& section = scenario_section("windows_update");
  if (section.is_object() && section.contains("history_error")) {
    write_stdout("ERROR:" + section["history_error"].get<std::string>() + CRLF);
    return 0;
  }
  // Newest first: what this PC did since (uninstallations) before the scenario's own list.
  std::vector<nlohmann::json> entries;
  const nlohmann::json state = load_state();
  if (state.contains("windows_update")) {
    const auto added = state["windows_update"].value("history", nlohmann::json::array());
    for (auto it = added.rbegin(); it != added.rend(); ++it) entries.push_back(*it);
  }
  if (section.is_object()) {
    for (const auto& e : section.value("history", nlohmann::json::array())) entries.push_back(e);
  }
  write_stdout("HISTORY_COUNT|" + std::to_string(entries.size()) + CRLF);
  for (const auto& e : entries) write_stdout(json_text(entry_json(e)) + CRLF);
  write_stdout(std::string("HISTORY_END") + CRLF);
  return 0;
}

// The uninstall script: "$wantedId" and "$wantedKb" name the update among the scenario's
// "windows_update"."installed" list ({"kb": [...], "update_id", "title", "uninstallable",
// "uninstall_result": 2, "uninstall_hresult": "0x...", "reboot": false}). A removed update is gone
// from the next call and the history gains its uninstallation.
bool is_windows_update_uninstall(std::string_view script) {
  return script.find("$installer.Uninstall()") != std::string_view::npos;
}

namespace {
std::string literal_after(std::string_view script, std::string_view marker) {
  const std::size_t at = script.find(marker);
  if (at == std::string_view::npos) return {};
  if (auto lit = read_single_quoted(script, at + marker.size())) return lit->value;
  return {};
}
}  // namespace

nlohmann::json windows_update_uninstall_values(std::string_view script) {
  return {{"update_id", literal_after(script, "$wantedId = ")},
          {"kb", literal_after(script, "$wantedKb = ")}};
}

std::uint32_t answer_windows_update_uninstall(std::string_view script) {
  const std::string id = literal_after(script, "$wantedId = ");
  const std::string kb = literal_after(script, "$wantedKb = ");
  const nlohmann::json& section = scenario_section("windows_update");
  nlohmann::json state = load_state();
  auto gone = state.contains("windows_update")
                  ? state["windows_update"].value("uninstalled", nlohmann::json::array())
                  : nlohmann::json::array();
  if (!section.is_object()) {
    write_stdout(std::string("UNINSTALL_NOT_FOUND") + CRLF);
    return 0;
  }
  for (const auto& u : section.value("installed", nlohmann::json::array())) {
    std::string kbs;
    for (const auto& k : u.value("kb", nlohmann::json::array())) kbs += (kbs.empty() ? "" : ",") + k.get<std::string>();
    const std::string uid = u.value("update_id", std::string());
    const bool wanted = (!id.empty() && uid == id) || (!kb.empty() && kbs == kb);
    bool removed = false;
    for (const auto& g : gone) removed = removed || g == (uid.empty() ? kbs : uid);
    if (!wanted || removed) continue;
    if (!u.value("uninstallable", false)) {
      write_stdout("UNINSTALL_NOT_UNINSTALLABLE|" + kbs + CRLF);
      return 0;
    }
    take_time("windows-update-uninstall");
    const int code = u.value("uninstall_result", 2);
    write_stdout("UNINSTALL_RESULT|" + std::to_string(code) + "|" +
                 u.value("uninstall_hresult", std::string("0x00000000")) + CRLF);
    write_stdout(std::string("REBOOT_REQUIRED|") + (u.value("reboot", false) ? "True" : "False") + CRLF);
    if (code == 2 || code == 3) {
      state["windows_update"]["uninstalled"].push_back(uid.empty() ? kbs : uid);
      state["windows_update"]["history"].push_back({{"date", "2024-06-01T10:00:00Z"}, {"operation", 2},
                                                    {"result", code}, {"title", u.value("title", std::string())},
                                                    {"update_id", uid}});
      save_state(state);
    }
    return 0;
  }
  write_stdout(std::string("UNINSTALL_NOT_FOUND") + CRLF);
  return 0;
}
