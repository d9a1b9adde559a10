// The feature-update script: recognised by its callback interfaces and the feature-update criteria.
// The journal gets the wanted versions; the answer follows the script's line protocol from what the
// scenario says Windows Update offers and how the download and installation end.
//
// Scenario shape (no section: nothing on offer, so "NOTFOUND"):
//   "feature_update": {
//     "offered": ["Windows 11, version 24H2", ...],   titles in the category Upgrades
//     "other": ["2025-01 Cumulative Update for Windows 11 Version 24H2", ...],  never offered
//     "download": [2, "0x00000000"], "install": [2, "0x00000000"],   result code and HRESULT
//     "progress": [0, 40, 100],   the percentages printed for each phase
//     "reboot_required": true,
//     "outcome": "normal" | "error" | "silence" | "hang",   error: "ERROR:" and message after SEARCH
//     "message": "..."
//   }

#include <regex>
#include <string>
#include <vector>

#include "output.h"
#include "powershell_scripts.h"
#include "process.h"
#include "ps_literal.h"
#include "scenario.h"
#include "text.h"
#include "timing.h"

namespace {

constexpr std::string_view CRLF = "\r\n";

std::vector<std::string> wanted_versions(std::string_view script) {
  std::vector<std::string> versions;
  const std::size_t at = script.find("foreach ($version in @(");
  if (at == std::string_view::npos) return versions;
  std::size_t pos = at + std::string_view("foreach ($version in @(").size();
  while (pos < script.size() && script[pos] != ')') {
    if (single_quote_length(script, pos)) {
      auto lit = read_single_quoted(script, pos);
      if (!lit) break;
      versions.push_back(lit->value);
      pos = lit->end;
    } else {
      ++pos;
    }
  }
  return versions;
}

std::vector<std::string> strings(const nlohmann::json& section, const char* key) {
  std::vector<std::string> out;
  if (!section.contains(key)) return out;
  const auto& list = section[key];
  if (!list.is_array()) fail(setup_error_exit, std::string("scenario feature_update.") + key + " must be an array");
  for (const auto& item : list) {
    if (!item.is_string()) fail(setup_error_exit, std::string("scenario feature_update.") + key + ": strings only");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::pair<std::string, std::string> result(const nlohmann::json& section, const char* key) {
  if (!section.contains(key)) return {"2", "0x00000000"};
  const auto& r = section[key];
  if (!r.is_array() || r.size() != 2 || !r[0].is_number_integer() || !r[1].is_string()) {
    fail(setup_error_exit, std::string("scenario feature_update.") + key + " must be [code, \"0x...\"]");
  }
  return {std::to_string(r[0].get<int>()), r[1].get<std::string>()};
}

void progress(const nlohmann::json& section, const char* phase) {
  std::vector<int> pcts = {0, 100};
  if (section.contains("progress")) pcts = section["progress"].get<std::vector<int>>();
  for (const int p : pcts) {
    // The download and the installation take half of the time each.
    take_time("feature-update", 2 * pcts.size());
    write_stdout("PCT|" + std::string(phase) + "|" + std::to_string(p) + std::string(CRLF));
  }
}

}  // namespace

bool is_feature_update_script(std::string_view script) {
  return script.find("ICvDlProg") != std::string_view::npos &&
         script.find("DeploymentAction='OptionalInstallation'") != std::string_view::npos;
}

nlohmann::json feature_update_values(std::string_view script) {
  return {{"versions", wanted_versions(script)}};
}

std::uint32_t answer_feature_update(std::string_view script) {
  const nlohmann::json& section = scenario_section("feature_update");
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& s = section.is_null() ? empty : section;
  if (!s.is_object()) fail(setup_error_exit, "scenario feature_update must be an object");
  const std::string outcome = s.value("outcome", "normal");
  if (outcome == "silence") return 0;
  if (outcome == "hang") hang_forever();
  write_stdout(std::string("SEARCH") + std::string(CRLF));
  if (outcome == "error") {
    write_stdout("ERROR:" + s.value("message", "") + std::string(CRLF));
    return 0;
  }
  const std::vector<std::string> offered = strings(s, "offered");
  for (const auto& title : offered) write_stdout("OFFERED|" + title + std::string(CRLF));
  for (const auto& version : wanted_versions(script)) {
    const std::regex word("\\b" + version + "\\b", std::regex::icase);
    for (const auto& title : offered) {
      if (!std::regex_search(title, word)) continue;
      write_stdout("FOUND|" + version + "|" + title + std::string(CRLF));
      progress(s, "download");
      const auto [dcode, dhr] = result(s, "download");
      write_stdout("DOWNLOAD_RESULT|" + dcode + "|" + dhr + std::string(CRLF));
      if (dcode != "2" && dcode != "3") return 0;
      progress(s, "install");
      const auto [icode, ihr] = result(s, "install");
      write_stdout("INSTALL_RESULT|" + icode + "|" + ihr + std::string(CRLF));
      write_stdout(std::string("REBOOT_REQUIRED|") + (s.value("reboot_required", true) ? "True" : "False") +
                   std::string(CRLF));
      return 0;
    }
  }
  write_stdout(std::string("NOTFOUND") + std::string(CRLF));
  return 0;
}
