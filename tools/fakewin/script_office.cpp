// The Office version check: the channel's v32.cab fetched, unpacked with expand.exe, and the build
// read from VersionDescriptor.xml. The simulated network knows the channels of the scenario:
//   "office": {"channels": {"<GUID>": {"I640Version": "...", "I320Version": "...", "Build": "..."}},
//              "descriptor_missing": true,   the cabinet holds no VersionDescriptor.xml
//              "check_error": "...",         Invoke-WebRequest throws this
//              "check_hang": true}           the download never ends
// A channel that is not listed answers as the CDN does for an unknown path (404).

#include <string>

#include "output.h"
#include "powershell_scripts.h"
#include "process.h"
#include "ps_literal.h"
#include "scenario.h"
#include "text.h"
#include "timing.h"

namespace {

std::string channel_guid(std::string_view script) {
    const std::size_t at = script.find("/pr/");
    if (at == std::string_view::npos) return {};
    const std::size_t end = script.find('/', at + 4);
    return std::string(script.substr(at + 4, end == std::string_view::npos ? end : end - at - 4));
}

std::string assigned(std::string_view script, std::string_view variable) {
    for (const Assignment& a : single_quoted_assignments(script).found) {
        if (a.variable == variable) return a.value;
    }
    return {};
}

// expand.exe named by a full path (on Windows System32's, natively the stand-in's "expand"), not
// by a lookup on the search path.
bool expand_by_full_path(std::string_view script) {
    const std::size_t at = script.find("$expand = ");
    if (at == std::string_view::npos) return false;
    const auto literal = read_single_quoted(script, at + 10);
    if (!literal) return false;
    const std::string path = ascii_lower(literal->value);
    const bool absolute = path.rfind("/", 0) == 0 || (path.size() > 2 && path[1] == ':');
    const std::string name = path.substr(path.find_last_of("\\/") + 1);
    return absolute && (name == "expand.exe" || name == "expand");
}

}  // namespace

bool is_office_version_check(std::string_view script) {
    return script.find("VersionDescriptor.xml") != std::string_view::npos &&
           script.find("v32.cab") != std::string_view::npos;
}

nlohmann::json office_version_check_values(std::string_view script) {
    return {{"guid", channel_guid(script)},
            {"host", assigned(script, "cdnHost")},
            {"expand_by_full_path", expand_by_full_path(script)},
            {"expand", assigned(script, "expand")}};
}

std::uint32_t answer_office_version_check(std::string_view script) {
    const nlohmann::json& found = scenario_section("office");
    const nlohmann::json s = found.is_object() ? found : nlohmann::json::object();
    if (s.value("check_hang", false)) hang_forever();
    take_time("office-version-check");
    if (s.contains("check_error")) {
        write_stdout("ERROR:" + s["check_error"].get<std::string>() + "\r\n");
        return 0;
    }
    const std::string guid = ascii_lower(channel_guid(script));
    const nlohmann::json channels = s.value("channels", nlohmann::json::object());
    for (const auto& [key, value] : channels.items()) {
        if (ascii_lower(key) == guid) {
            if (s.value("descriptor_missing", false)) {
                write_stdout("ERROR:VersionDescriptor.xml nicht gefunden\r\n");
                return 0;
            }
            for (const char* name : {"I640Version", "I320Version", "Build"}) {
                const std::string v = value.value(name, std::string());
                if (!v.empty()) {
                    write_stdout(v + "\r\n");
                    return 0;
                }
            }
            write_stdout("ERROR:Keine Versionsangabe im Manifest gefunden\r\n");
            return 0;
        }
    }
    write_stdout("ERROR:Der Remoteserver hat einen Fehler zurueckgegeben: (404) Nicht gefunden.\r\n");
    return 0;
}
