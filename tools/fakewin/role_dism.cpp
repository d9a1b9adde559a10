// dism.exe, for the uninstallation of a Windows update: /Get-Packages lists the scenario's packages
// as DISM's English list does, /Get-PackageInfo prints one package's details (its KB in the
// support line), /Remove-Package removes one and ends with its exit code, writing the log named by
// /LogPath. A removed package is gone from the next listing, and the agent's history gains an
// uninstallation entry for it.
//
// Scenario shape:
//   "dism": {"packages": [{"name": "Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.3930.1.7",
//                          "state": "Installed", "release_type": "Security Update",
//                          "kb": "5034441", "title": "...", "remove_exit": 0,
//                          "log": ["... Error ..."]}],
//            "list_exit": 0}
#include <fstream>
#include <string>

#include "output.h"
#include "roles.h"
#include "scenario.h"
#include "state.h"
#include "text.h"
#include "timing.h"

namespace {

constexpr const char* CRLF = "\r\n";

std::string arg_value(const Call& call, std::string_view prefix) {
  for (const auto& a : call.args) {
    if (a.size() > prefix.size() && ascii_lower(a.substr(0, prefix.size())) == ascii_lower(std::string(prefix))) {
      return a.substr(prefix.size());
    }
  }
  return {};
}

bool has_arg(const Call& call, std::string_view name) {
  for (const auto& a : call.args) {
    if (ascii_lower(a) == ascii_lower(std::string(name))) return true;
  }
  return false;
}

bool removed(const std::string& name) {
  const nlohmann::json state = load_state();
  if (!state.contains("dism")) return false;
  for (const auto& n : state["dism"].value("removed", nlohmann::json::array())) {
    if (n == name) return true;
  }
  return false;
}

const nlohmann::json& packages() {
  static const nlohmann::json none = nlohmann::json::array();
  const nlohmann::json& section = scenario_section("dism");
  if (!section.is_object() || !section.contains("packages")) return none;
  return section["packages"];
}

void header() {
  write_stdout(std::string(CRLF) + "Deployment Image Servicing and Management tool" + CRLF +
               "Version: 10.0.19041.3636" + CRLF + CRLF + "Image Version: 10.0.19045.3930" + CRLF + CRLF);
}

}  // namespace

std::uint32_t run_dism(const Call& call) {
  const nlohmann::json& section = scenario_section("dism");
  if (has_arg(call, "/Get-Packages")) {
    header();
    const std::uint32_t code = section.is_object() ? section.value("list_exit", 0u) : 0u;
    if (code != 0) {
      write_stdout("Error: " + std::to_string(code) + CRLF);
      return code;
    }
    write_stdout(std::string("Packages listing:") + CRLF + CRLF);
    for (const auto& p : packages()) {
      const std::string name = p.value("name", std::string());
      if (removed(name)) continue;
      write_stdout("Package Identity : " + name + CRLF + "State : " + p.value("state", std::string("Installed")) + CRLF +
                   "Release Type : " + p.value("release_type", std::string("Update")) + CRLF +
                   "Install Time : 14.05.2024 08:03" + CRLF + CRLF);
    }
    write_stdout(std::string("The operation completed successfully.") + CRLF);
    return 0;
  }
  const std::string name = arg_value(call, "/PackageName:");
  const nlohmann::json* package = nullptr;
  for (const auto& p : packages()) {
    if (p.value("name", std::string()) == name && !removed(name)) package = &p;
  }
  if (has_arg(call, "/Get-PackageInfo")) {
    header();
    if (!package) {
      write_stdout(std::string("Error: 0x800f080c") + CRLF);
      return 0x800F080Cu;
    }
    write_stdout("Package information:" + std::string(CRLF) + CRLF + "Package Identity : " + name + CRLF +
                 "Applicable : Yes" + CRLF + "State : " + package->value("state", std::string("Installed")) + CRLF +
                 "Support Information : http://support.microsoft.com/?kbid=" + package->value("kb", std::string()) + CRLF +
                 CRLF + "The operation completed successfully." + CRLF);
    return 0;
  }
  if (has_arg(call, "/Remove-Package")) {
    take_time("dism");
    const std::string log_path = arg_value(call, "/LogPath:");
    std::uint32_t code = package ? package->value("remove_exit", 0u) : 0x800F080Cu;
    if (!log_path.empty()) {
      std::ofstream log(log_path, std::ios::binary | std::ios::app);
      log << "2024-05-14 08:03:11, Info DISM DISM Package Manager: Processing the top level command token(remove-package)." << CRLF;
      if (package) {
        for (const auto& l : package->value("log", nlohmann::json::array())) log << l.get<std::string>() << CRLF;
      }
      if (code != 0 && code != 3010) log << "2024-05-14 08:03:12, Error DISM DISM Package Manager: Failed finalizing changes. - hr:0x" << std::hex << code << CRLF;
    }
    if (package && (code == 0 || code == 3010)) {
      nlohmann::json state = load_state();
      state["dism"]["removed"].push_back(name);
      state["windows_update"]["history"].push_back(
          {{"date", "2024-06-01T10:00:00Z"}, {"operation", 2}, {"result", 2},
           {"title", package->value("title", "KB" + package->value("kb", std::string()))},
           {"update_id", ""}});
      save_state(state);
    }
    return code;
  }
  write_stdout(std::string("Error: 87") + CRLF + CRLF + "The option is unknown." + CRLF);
  return 87;
}
