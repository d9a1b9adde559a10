// A probe script for the tests of script rendering: it carries values as `$name = '...'` lines, and
// the answer is those values as decoded by PowerShell's rules, so a test sees whether a value placed
// into a script arrives unchanged.

#include "output.h"
#include "powershell_scripts.h"
#include "ps_literal.h"
#include "text.h"

bool is_echo_values_probe(std::string_view script) {
    return has_line(script, "# corvane-probe: echo-values");
}

nlohmann::json echo_values(std::string_view script) {
    nlohmann::json values = nlohmann::json::array();
    for (const Assignment& assignment : single_quoted_assignments(script).found) values.push_back(assignment.value);
    return values;
}

std::uint32_t answer_echo_values(std::string_view script) {
    if (single_quoted_assignments(script).unterminated) {
        // What PowerShell says before running anything of such a script.
        write_stderr("The string is missing the terminator: '.\r\n");
        return 1;
    }
    write_stdout(json_text(echo_values(script)) + "\n");
    return 0;
}
