// The Lenovo scripts: the one-line manufacturer query, and the LSUClient list and install scripts.
// The list and install scripts are answered only when the manifest path they import exists as a
// file, as Import-Module needs it; otherwise PowerShell's own error and no protocol line.
//
// Scenario shape:
//   "lenovo": {"manufacturer": "LENOVO",         what Win32_ComputerSystem names (default "Contoso")
//              "manufacturer_hang": true,         the query never ends
//              "packages": [{"ID": "...", "Title": "...", ... as Get-LSUpdate's records,
//                            "install": {"success": true, "pending": "NONE", "reason": ""},
//                            "install_error": "..."}],   Save/Install-LSUpdate throws this
//              "list_output": ["raw line", ...],  replaces the list script's answer
//              "error": "..."}                    Get-LSUpdate throws this (both scripts)
// The install script writes each package's download into the package folder before installing.

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "output.h"
#include "powershell_scripts.h"
#include "process.h"
#include "ps_literal.h"
#include "scenario.h"
#include "text.h"
#include "timing.h"

namespace {

nlohmann::json section() {
    const nlohmann::json& found = scenario_section("lenovo");
    if (found.is_null()) return nlohmann::json::object();
    if (!found.is_object()) fail(setup_error_exit, "scenario lenovo must be an object");
    return found;
}

std::string assigned(std::string_view script, std::string_view variable) {
    for (const Assignment& a : single_quoted_assignments(script).found) {
        if (a.variable == variable) return a.value;
    }
    return {};
}

std::vector<std::string> wanted_ids(std::string_view script) {
    std::vector<std::string> ids;
    const std::size_t at = script.find("$wanted = @(");
    if (at == std::string_view::npos) return ids;
    std::size_t pos = at + 12;
    while (pos < script.size() && script[pos] != ')') {
        if (single_quote_length(script, pos)) {
            auto lit = read_single_quoted(script, pos);
            if (!lit) break;
            ids.push_back(lit->value);
            pos = lit->end;
        } else {
            ++pos;
        }
    }
    return ids;
}

// Import-Module as it fails for a manifest that is not there.
bool module_imports(std::string_view script) {
    const std::string psd1 = assigned(script, "psd1");
    if (!psd1.empty() && file_exists(psd1)) return true;
    write_stderr("Import-Module : Das angegebene Modul \"" + psd1 +
                 "\" wurde nicht geladen, da in keinem Modulverzeichnis eine gueltige Moduldatei gefunden wurde.\r\n");
    return false;
}

nlohmann::json listed(const nlohmann::json& package) {
    nlohmann::json record = package;
    record.erase("install");
    record.erase("install_error");
    return record;
}

}  // namespace

bool is_manufacturer_query(std::string_view script) {
    return script.find("Win32_ComputerSystem") != std::string_view::npos &&
           script.find(".Manufacturer") != std::string_view::npos;
}

std::uint32_t answer_manufacturer_query(std::string_view /*script*/) {
    const nlohmann::json s = section();
    if (s.value("manufacturer_hang", false)) hang_forever();
    write_stdout(s.value("manufacturer", std::string("Contoso")) + "\r\n");
    return 0;
}

bool is_lsu_list_script(std::string_view script) {
    return script.find("Get-LSUpdate") != std::string_view::npos &&
           script.find("'JSON:'") != std::string_view::npos;
}

nlohmann::json lsu_list_values(std::string_view script) { return {{"psd1", assigned(script, "psd1")}}; }

std::uint32_t answer_lsu_list(std::string_view script) {
    if (!module_imports(script)) return 1;
    const nlohmann::json s = section();
    take_time("lsu-list");
    if (s.contains("list_output")) {
        for (const auto& line : s["list_output"]) write_stdout(line.get<std::string>() + "\r\n");
        return 0;
    }
    if (s.contains("error")) {
        write_stdout("ERROR:" + s["error"].get<std::string>() + "\r\n");
        return 0;
    }
    nlohmann::json records = nlohmann::json::array();
    for (const auto& p : s.value("packages", nlohmann::json::array())) records.push_back(listed(p));
    write_stdout("JSON:" + records.dump() + "\r\n");
    return 0;
}

bool is_lsu_install_script(std::string_view script) {
    return script.find("Install-LSUpdate") != std::string_view::npos;
}

nlohmann::json lsu_install_values(std::string_view script) {
    return {{"psd1", assigned(script, "psd1")}, {"wanted", wanted_ids(script)}, {"dir", assigned(script, "dir")}};
}

std::uint32_t answer_lsu_install(std::string_view script) {
    if (!module_imports(script)) return 1;
    const nlohmann::json s = section();
    const std::string dir = assigned(script, "dir");
    std::error_code ec;
    std::filesystem::create_directories(path_from_utf8(dir), ec);  // New-Item -Force
    if (s.contains("error")) {
        write_stdout("ERROR:" + s["error"].get<std::string>() + "\r\n");
        return 0;
    }
    std::vector<std::string> wanted;
    for (const auto& id : wanted_ids(script)) wanted.push_back(ascii_lower(id));
    std::vector<nlohmann::json> kept;
    for (const auto& p : s.value("packages", nlohmann::json::array())) {
        const std::string id = ascii_lower(p.value("ID", std::string()));
        for (const auto& w : wanted) {
            if (w == id) {
                kept.push_back(p);
                break;
            }
        }
    }
    const std::size_t n = kept.size();
    for (std::size_t i = 0; i < n; ++i) {
        const nlohmann::json& p = kept[i];
        const std::string id = p.value("ID", std::string());
        write_stdout("STEP|" + std::to_string(i + 1) + "|" + std::to_string(n) + "|" +
                     p.value("Title", std::string()) + "\r\n");
        take_time("lsu-install");
        if (p.contains("install_error")) {
            write_stdout("RESULT|" + id + "|False|NONE|" + p["install_error"].get<std::string>() + "\r\n");
            continue;
        }
        replace_file(utf8_from_path(path_from_utf8(dir) / path_from_utf8(id + ".exe")), "MZ");
        const nlohmann::json result = p.value("install", nlohmann::json::object());
        write_stdout("RESULT|" + id + "|" + (result.value("success", true) ? "True" : "False") + "|" +
                     result.value("pending", std::string("NONE")) + "|" +
                     result.value("reason", std::string()) + "\r\n");
    }
    return 0;
}
