// The restore-point script: recognised by its Checkpoint-Computer call. The journal gets the
// description as PowerShell would hand it to the cmdlet, so a test sees whether a value with
// apostrophes arrived intact; the answer is what the scenario says System Restore does.
//
// Scenario shape (no section: the restore point is made):
//   "restore_point": {"outcome": "ok" | "error" | "warning" | "hang" | "stderr" | "empty",
//                     "message": "..."}
//   ok       "OK"
//   error    "ERROR:" and the message, as the script's catch writes it
//   warning  "WARNING: " and the message, then "OK": how Windows refuses a second restore point
//            within 24 hours (a warning, not an exception)
//   hang     nothing, for ever
//   stderr   the message on stderr, nothing on stdout, exit 1
//   empty    nothing at all

#include <optional>
#include <string>

#include "output.h"
#include "powershell_scripts.h"
#include "process.h"
#include "ps_literal.h"
#include "scenario.h"
#include "text.h"
#include "timing.h"

namespace {

constexpr std::string_view CALL = "checkpoint-computer";

struct Description {
    std::optional<std::string> value;  // none when the argument is no literal fakewin can read
    bool unterminated = false;         // PowerShell would reject the whole script
};

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The -Description argument of the call: a single-quoted literal in place, or a variable whose
// single-quoted assignment stands before the call.
Description read_description(std::string_view script) {
    Description found;
    const Assignments assignments = single_quoted_assignments(script);
    found.unterminated = assignments.unterminated;
    const std::string lower = ascii_lower(script);
    const std::size_t call = lower.find(CALL);
    if (call == std::string::npos) return found;
    const std::size_t line_end = lower.find('\n', call);
    const std::size_t parameter = lower.find("-description", call);
    if (parameter == std::string::npos || parameter > line_end) return found;
    std::size_t at = parameter + std::string_view("-description").size();
    if (at < script.size() && script[at] == ':') ++at;
    while (at < script.size() && (script[at] == ' ' || script[at] == '\t')) ++at;
    if (single_quote_length(script, at) != 0) {
        const std::optional<SingleQuoted> literal = read_single_quoted(script, at);
        if (literal) found.value = literal->value;
        else found.unterminated = true;
    } else if (at < script.size() && script[at] == '$') {
        std::size_t end = at + 1;
        while (end < script.size() && is_name_char(script[end])) ++end;
        const std::string variable = ascii_lower(script.substr(at + 1, end - at - 1));
        // The value assigned last before the call is the one the cmdlet receives.
        const std::string_view before = script.substr(0, call);
        for (const Assignment& a : single_quoted_assignments(before).found) {
            if (ascii_lower(a.variable) == variable) found.value = a.value;
        }
    }
    return found;
}

struct Outcome {
    std::string kind = "ok";
    std::string message;
};

Outcome scenario_outcome() {
    const nlohmann::json& section = text_section("restore_point", {"outcome", "message"});
    Outcome outcome;
    if (section.is_null()) return outcome;
    outcome.kind = section.value("outcome", "ok");
    outcome.message = section.value("message", "");
    for (const char* known : {"ok", "error", "warning", "hang", "stderr", "empty"}) {
        if (outcome.kind == known) return outcome;
    }
    fail(setup_error_exit, "scenario restore_point.outcome: unknown outcome \"" + outcome.kind + "\"");
}

}  // namespace

bool is_restore_point_script(std::string_view script) {
    return ascii_lower(script).find(CALL) != std::string::npos;
}

nlohmann::json restore_point_values(std::string_view script) {
    const Description d = read_description(script);
    return {{"description", d.value ? nlohmann::json(*d.value) : nlohmann::json(nullptr)}};
}

std::uint32_t answer_restore_point(std::string_view script) {
    if (read_description(script).unterminated) {
        // What PowerShell says before running anything of such a script.
        write_stderr("The string is missing the terminator: '.\r\n");
        return 1;
    }
    const Outcome outcome = scenario_outcome();
    take_time("restore-point");
    if (outcome.kind == "ok") {
        write_stdout("OK\r\n");
    } else if (outcome.kind == "error") {
        write_stdout("ERROR:" + outcome.message + "\r\n");
    } else if (outcome.kind == "warning") {
        write_stdout("WARNING: " + outcome.message + "\r\nOK\r\n");
    } else if (outcome.kind == "hang") {
        hang_forever();
    } else if (outcome.kind == "stderr") {
        write_stderr(outcome.message);
        return 1;
    }
    return 0;
}
