// The Windows Update scripts: the search prints the pending updates as one line of JSON, the
// installation its line protocol. Both read back out of the script what the program wrote into
// it (criteria, online flag and service, wanted keys), so a test sees what reached PowerShell, and
// both answer from the scenario's "windows_update" section. Installed updates are kept in the state
// and are gone from the next search.
//
// Scenario shape:
//   "windows_update": {
//     "updates": [{"kb": ["5034441"], "update_id": "GUID", "title": "...", "size_bytes": N,
//                  "severity": "Critical" | null, "driver": false, "online_only": false,
//                  "result": 2, "install_hresult": "0x00000000", "reboot": false}],
//     "search":  {"warnings": ["..."], "error": "...", "hang": false, "clixml": false},
//     "install": {"error": "...", "error_after": N, "clixml": false}
//   }
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "output.h"
#include "powershell_scripts.h"
#include "process.h"
#include "ps_literal.h"
#include "scenario.h"
#include "state.h"
#include "text.h"
#include "timing.h"

namespace {

constexpr const char* CRLF = "\r\n";

std::string between(std::string_view script, std::string_view open, std::string_view close) {
  const std::size_t a = script.find(open);
  if (a == std::string_view::npos) return {};
  const std::size_t b = script.find(close, a + open.size());
  if (b == std::string_view::npos) return {};
  return std::string(script.substr(a + open.size(), b - a - open.size()));
}

struct SearchRequest {
  std::string criteria;
  bool online = false;
  std::string service_id;
};

SearchRequest read_request(std::string_view script) {
  SearchRequest r;
  r.criteria = between(script, "$searcher.Search(\"", "\")");
  // The online registration is in force when the searcher is pointed at the service; in the
  // install script it stands inside "if ($true)" or "if ($false)".
  const bool registers = script.find("AddService2(") != std::string_view::npos &&
                         script.find("$searcher.ServerSelection = 3") != std::string_view::npos;
  const bool guarded_off = script.find("if ($false) {") != std::string_view::npos;
  r.online = registers && !guarded_off;
  const std::size_t at = script.find("$searcher.ServiceID = ");
  if (at != std::string_view::npos) {
    if (auto lit = read_single_quoted(script, at + 22)) r.service_id = lit->value;
  }
  return r;
}

std::string key_of(const nlohmann::json& u) {
  std::string key;
  for (const auto& kb : u.value("kb", nlohmann::json::array())) {
    if (!key.empty()) key += ",";
    key += kb.get<std::string>();
  }
  return key.empty() ? u.value("update_id", std::string()) : key;
}

std::set<std::string> installed_keys() {
  std::set<std::string> keys;
  const nlohmann::json state = load_state();
  if (state.contains("windows_update")) {
    for (const auto& k : state["windows_update"].value("installed", nlohmann::json::array())) {
      keys.insert(k.get<std::string>());
    }
  }
  return keys;
}

std::set<std::string> hidden_keys() {
  std::set<std::string> keys;
  const nlohmann::json state = load_state();
  if (state.contains("windows_update")) {
    for (const auto& k : state["windows_update"].value("hidden", nlohmann::json::array())) {
      keys.insert(k.get<std::string>());
    }
  }
  return keys;
}

// What the agent's search returns for these criteria. An update is hidden when the scenario says
// so ("hidden": true) or a hide script hid it; "IsHidden=1" finds those alone.
std::vector<nlohmann::json> found_updates(const SearchRequest& r) {
  const bool drivers = r.criteria.find("Type='Driver'") != std::string::npos ||
                       r.criteria.find("Type=") == std::string::npos;
  const bool want_hidden = r.criteria.find("IsHidden=1") != std::string::npos;
  const auto installed = installed_keys();
  const nlohmann::json state = load_state();
  const nlohmann::json shown = state.contains("windows_update")
                                   ? state["windows_update"].value("shown", nlohmann::json::array())
                                   : nlohmann::json::array();
  const auto hidden_by_script = hidden_keys();
  auto is_hidden = [&](const nlohmann::json& u) {
    const std::string key = key_of(u);
    if (hidden_by_script.count(key)) return true;
    if (!u.value("hidden", false)) return false;
    for (const auto& k : shown) if (k == key) return false;
    return true;
  };
  std::vector<nlohmann::json> found;
  const nlohmann::json& section = scenario_section("windows_update");
  if (!section.is_object()) return found;
  // What this PC uninstalled is on offer again, as Windows offers it after a removal.
  std::vector<nlohmann::json> offered;
  for (const auto& u : section.value("updates", nlohmann::json::array())) offered.push_back(u);
  if (state.contains("windows_update")) {
    const auto gone = state["windows_update"].value("uninstalled", nlohmann::json::array());
    for (const auto& u : section.value("installed", nlohmann::json::array())) {
      const std::string uid = u.value("update_id", std::string());
      for (const auto& g : gone) {
        if (g == uid || g == key_of(u)) offered.push_back(u);
      }
    }
  }
  if (state.contains("dism")) {
    const nlohmann::json& dism = scenario_section("dism");
    for (const auto& removed : state["dism"].value("removed", nlohmann::json::array())) {
      if (!dism.is_object()) break;
      for (const auto& p : dism.value("packages", nlohmann::json::array())) {
        if (p.value("name", std::string()) != removed || p.value("kb", std::string()).empty()) continue;
        offered.push_back({{"kb", {p["kb"]}}, {"title", p.value("title", "KB" + p["kb"].get<std::string>())}});
      }
    }
  }
  for (const auto& u : offered) {
    if (u.value("driver", false) && !drivers) continue;
    if (u.value("online_only", false) && !r.online) continue;
    if (installed.count(key_of(u))) continue;
    if (is_hidden(u) != want_hidden) continue;
    found.push_back(u);
  }
  return found;
}

const nlohmann::json& part(const char* name) {
  static const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& section = scenario_section("windows_update");
  if (!section.is_object() || !section.contains(name)) return none;
  return section[name];
}

void clixml_noise() {
  write_stderr("#< CLIXML\r\n<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">"
               "<Obj S=\"progress\" RefId=\"0\"><TN RefId=\"0\"><T>System.Management.Automation.PSCustomObject</T>"
               "</TN><MS><I64 N=\"SourceId\">1</I64></MS></Obj></Objs>\r\n");
}

std::vector<std::string> wanted_keys(std::string_view script) {
  std::vector<std::string> keys;
  const std::size_t at = script.find("$wanted = @(");
  if (at == std::string_view::npos) return keys;
  std::size_t pos = at + 12;
  while (pos < script.size() && script[pos] != ')') {
    if (single_quote_length(script, pos)) {
      auto lit = read_single_quoted(script, pos);
      if (!lit) break;
      keys.push_back(lit->value);
      pos = lit->end;
    } else {
      ++pos;
    }
  }
  return keys;
}

}  // namespace

bool is_windows_update_search(std::string_view script) {
  return script.find("CreateUpdateSearcher()") != std::string_view::npos &&
         script.find("GetTotalHistoryCount()") == std::string_view::npos &&
         script.find("ConvertTo-Json -Compress") != std::string_view::npos;
}

nlohmann::json windows_update_search_values(std::string_view script) {
  const SearchRequest r = read_request(script);
  return {{"criteria", r.criteria}, {"online", r.online}, {"service_id", r.service_id}};
}

std::uint32_t answer_windows_update_search(std::string_view script) {
  const nlohmann::json& search = part("search");
  if (search.value("clixml", false)) clixml_noise();
  for (const auto& w : search.value("warnings", nlohmann::json::array())) {
    write_stdout(w.get<std::string>() + CRLF);
  }
  if (search.value("hang", false)) hang_forever();
  take_time("windows-update-search");
  if (search.contains("error")) {
    write_stdout("ERROR:" + search["error"].get<std::string>() + CRLF);
    return 0;
  }
  nlohmann::json records = nlohmann::json::array();
  for (const auto& u : found_updates(read_request(script))) {
    std::string kbs;
    for (const auto& kb : u.value("kb", nlohmann::json::array())) {
      if (!kbs.empty()) kbs += ",";
      kbs += kb.get<std::string>();
    }
    const double size = u.value("size_bytes", 0.0) / 1048576.0;
    records.push_back({{"KB", kbs},
                       {"UpdateID", u.value("update_id", std::string())},
                       {"IsDriver", u.value("driver", false)},
                       {"Title", u.value("title", std::string())},
                       {"SizeMB", std::round(size * 10) / 10},
                       {"Severity", u.contains("severity") ? u["severity"] : nlohmann::json()},
                       {"IsDownloaded", false}});
  }
  // ConvertTo-Json prints nothing for no record, an object for one, an array for more.
  if (records.empty()) return 0;
  write_stdout(json_text(records.size() == 1 ? records[0] : records) + CRLF);
  return 0;
}

bool is_windows_update_install(std::string_view script) {
  return script.find("CreateUpdateInstaller()") != std::string_view::npos &&
         script.find("$wanted = ") != std::string_view::npos;
}

nlohmann::json windows_update_install_values(std::string_view script) {
  const SearchRequest r = read_request(script);
  return {{"keys", wanted_keys(script)},
          {"online", r.online},
          {"criteria", r.criteria},
          {"service_id", r.service_id}};
}

std::uint32_t answer_windows_update_install(std::string_view script) {
  const nlohmann::json& install = part("install");
  if (install.value("clixml", false)) clixml_noise();
  std::set<std::string> wanted;
  for (const auto& k : wanted_keys(script)) wanted.insert(ascii_lower(k));
  std::vector<nlohmann::json> chosen;
  for (const auto& u : found_updates(read_request(script))) {
    if (wanted.count(ascii_lower(key_of(u)))) chosen.push_back(u);
  }
  if (chosen.empty()) {
    write_stdout(std::string("NOOP") + CRLF);
    return 0;
  }
  const std::string n = std::to_string(chosen.size());
  write_stdout("DOWNLOAD_START|" + n + CRLF);
  for (std::size_t i = 1; i <= chosen.size(); ++i) {
    take_time("windows-update-install", 2);
    write_stdout("DOWNLOAD_PROGRESS|" + std::to_string(i) + "|" + n + CRLF);
  }
  write_stdout(std::string("DOWNLOAD_DONE") + CRLF);
  write_stdout("INSTALL_START|" + n + CRLF);
  const long error_after = install.value("error_after", -1L);
  bool reboot = false;
  nlohmann::json state = load_state();
  for (std::size_t i = 1; i <= chosen.size(); ++i) {
    if (error_after >= 0 && static_cast<long>(i) > error_after) break;
    const auto& u = chosen[i - 1];
    take_time("windows-update-install", 2);
    const int code = u.value("result", 2);
    // The agent's HRESULT of the result, as the script prints it: 0 unless the scenario names one.
    const std::string hresult = u.contains("install_hresult") && u["install_hresult"].is_string()
                                    ? u["install_hresult"].get<std::string>()
                                    : std::string("0x00000000");
    write_stdout("RESULT|" + key_of(u) + "|" + std::to_string(code) + "|" + hresult + CRLF);
    if (code == 2 || code == 3) state["windows_update"]["installed"].push_back(key_of(u));
    reboot = reboot || u.value("reboot", false);
    write_stdout("INSTALL_PROGRESS|" + std::to_string(i) + "|" + n + CRLF);
  }
  save_state(state);
  if (install.contains("error")) {
    write_stdout("ERROR:" + install["error"].get<std::string>() + CRLF);
    return 0;
  }
  write_stdout(std::string("REBOOT_REQUIRED|") + (reboot ? "True" : "False") + CRLF);
  return 0;
}

// The hide script: "$wanted" is the update's key, "$hide" the value IsHidden gets. An update the
// scenario calls "mandatory" refuses as the agent does (WU_E_INVALID_OPERATION, 0x80240036).
bool is_windows_update_hide(std::string_view script) {
  return script.find("$update.IsHidden = $hide") != std::string_view::npos;
}

namespace {
std::string hide_key(std::string_view script) {
  const std::size_t at = script.find("$wanted = ");
  if (at == std::string_view::npos) return {};
  if (auto lit = read_single_quoted(script, at + 10)) return lit->value;
  return {};
}
bool hide_flag(std::string_view script) { return has_line(script, "$hide = $true"); }
}  // namespace

nlohmann::json windows_update_hide_values(std::string_view script) {
  const SearchRequest r = read_request(script);
  return {{"key", hide_key(script)}, {"hide", hide_flag(script)}, {"criteria", r.criteria},
          {"online", r.online}};
}

std::uint32_t answer_windows_update_hide(std::string_view script) {
  take_time("windows-update-search");
  const std::string key = hide_key(script);
  const bool hide = hide_flag(script);
  for (const auto& u : found_updates(read_request(script))) {
    if (key_of(u) != key) continue;
    if (hide && u.value("mandatory", false)) {
      write_stdout(std::string("HIDE_REFUSED|0x80240036|True|") + CRLF);
      return 0;
    }
    nlohmann::json state = load_state();
    auto& wu = state["windows_update"];
    if (!wu.is_object()) wu = nlohmann::json::object();
    auto drop = [&](const char* list) {
      nlohmann::json kept = nlohmann::json::array();
      for (const auto& k : wu.value(list, nlohmann::json::array())) if (k != key) kept.push_back(k);
      wu[list] = kept;
    };
    drop("hidden");
    drop("shown");
    wu[hide ? "hidden" : "shown"].push_back(key);
    save_state(state);
    write_stdout(std::string("HIDE_DONE|") + (hide ? "True" : "False") + CRLF);
    return 0;
  }
  write_stdout(std::string("HIDE_NOT_FOUND") + CRLF);
  return 0;
}
