// Dell Command | Update's command-line client (dcu-cli.exe), from the scenario's "dell" section:
//   "dell": {"report": "<updates>...</updates>",   the report /scan writes, as given (broken XML is
//                                                   fine); absent: the scan writes no report
//            "scan_hang": true,                     /scan never ends (after writing its log)
//            "scan_exit_code": 500,                 500 no updates, 501/503 scan/download errors
//            "apply_lines": ["..."],                what /applyUpdates prints, one line each
//            "apply_exit_code": 1}                  0, 1 restart required, 5 restart pending
// The client writes DCUApplicableUpdates.xml into the folder of -report= and its log to
// -outputLog=, as the real one does.

#include <string>

#include "files.h"
#include "output.h"
#include "process.h"
#include "roles.h"
#include "scenario.h"
#include "text.h"
#include "timing.h"

namespace {

constexpr std::uint32_t bad_command_line_exit = 2;

std::string value_after(const std::vector<std::string>& args, std::string_view prefix) {
    for (const std::string& a : args) {
        if (ascii_lower(a).rfind(prefix, 0) == 0) return a.substr(prefix.size());
    }
    return {};
}

std::uint32_t exit_code_of(const nlohmann::json& section, const char* key) {
    const auto it = section.find(key);
    if (it == section.end()) return 0;
    if (!it->is_number_unsigned()) fail(setup_error_exit, std::string("scenario dell.") + key + " must be a number");
    return it->get<std::uint32_t>();
}

}  // namespace

std::uint32_t run_dcu_cli(const Call& call) {
    const nlohmann::json& found = scenario_section("dell");
    const nlohmann::json section = found.is_null() ? nlohmann::json::object() : found;
    if (!section.is_object()) fail(setup_error_exit, "scenario dell must be an object");
    const std::string verb = call.args.empty() ? std::string() : ascii_lower(call.args[0]);
    if (verb == "/scan") {
        const std::string folder = value_after(call.args, "-report=");
        const std::string log = value_after(call.args, "-outputlog=");
        if (!log.empty()) replace_file(log, "Scan started.\r\n");
        if (section.value("scan_hang", false)) hang_forever();
        take_time("dell-scan");
        const auto report = section.find("report");
        if (report != section.end() && report->is_string() && !folder.empty()) {
#ifdef _WIN32
            const std::string file = folder + "\\DCUApplicableUpdates.xml";
#else
            const std::string file = folder + "/DCUApplicableUpdates.xml";
#endif
            replace_file(file, report->get<std::string>());
        }
        write_stdout("Checking for application updates...\r\nScan complete.\r\n");
        return exit_code_of(section, "scan_exit_code");
    }
    if (verb == "/applyupdates") {
        const nlohmann::json lines = section.value("apply_lines", nlohmann::json::array());
        take_time("dell-apply", lines.size() + 1);
        for (const auto& line : lines) {
            take_time("dell-apply", lines.size() + 1);
            write_stdout(line.get<std::string>() + "\r\n");
        }
        return exit_code_of(section, "apply_exit_code");
    }
    write_stderr("Invalid command line.\r\n");
    return bad_command_line_exit;
}
