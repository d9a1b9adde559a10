// Windows PowerShell (powershell.exe). The program hands every script over as the single argument
// after -Command; the script is recognised by its content and answered in its own protocol.

#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "powershell_scripts.h"
#include "roles.h"
#include "text.h"

namespace {

struct CommandLine {
    nlohmann::json switches = nlohmann::json::object();
    std::optional<std::string> script;
    std::string error;  // empty when the command line is one the program may use
};

// Only the switches the program has reason to pass are known, under their full names (any case).
CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string word = ascii_lower(args[i]);
        if (word == "-noprofile") {
            parsed.switches["NoProfile"] = true;
        } else if (word == "-noninteractive") {
            parsed.switches["NonInteractive"] = true;
        } else if (word == "-executionpolicy" || word == "-windowstyle") {
            const char* name = word == "-executionpolicy" ? "ExecutionPolicy" : "WindowStyle";
            if (i + 1 == args.size()) {
                parsed.error = args[i] + " needs a value";
                return parsed;
            }
            parsed.switches[name] = args[++i];
        } else if (word == "-command") {
            if (i + 1 == args.size()) {
                parsed.error = "-Command needs the script";
                return parsed;
            }
            parsed.script = args[i + 1];
            // powershell.exe would join whatever follows onto the script; a program that lets that
            // happen has split its own script into pieces.
            if (i + 2 != args.size()) parsed.error = "arguments after the -Command script";
            return parsed;
        } else {
            parsed.error = "unknown argument " + args[i];
            return parsed;
        }
    }
    parsed.error = "no -Command";
    return parsed;
}

}  // namespace

nlohmann::json powershell_journal_fields(const Call& call) {
    const CommandLine parsed = parse_command_line(call.args);
    nlohmann::json fields = {{"switches", parsed.switches}, {"script", nullptr}, {"recogniser", nullptr}};
    if (!parsed.error.empty()) fields["error"] = parsed.error;
    if (parsed.script) {
        fields["script"] = *parsed.script;
        if (const PowerShellScript* script = recognise_script(*parsed.script)) {
            fields["recogniser"] = script->name;
            if (script->values != nullptr) fields["values"] = script->values(*parsed.script);
        }
    }
    return fields;
}

std::uint32_t run_powershell(const Call& call) {
    const CommandLine parsed = parse_command_line(call.args);
    if (!parsed.error.empty()) {
        write_stderr("powershell: " + parsed.error + "\r\n");
        return 1;
    }
    const PowerShellScript* script = recognise_script(*parsed.script);
    return script == nullptr ? 0 : script->answer(*parsed.script);
}
