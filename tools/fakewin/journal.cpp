#include "journal.h"

#include "env.h"
#include "files.h"
#include "output.h"
#include "text.h"

std::optional<std::string> journal_path() { return env_var("FAKEWIN_JOURNAL"); }

nlohmann::json journal_entry(const std::string& tool, const std::vector<std::string>& args) {
    return {{"tool", tool}, {"argv", args}, {"cwd", current_dir()}};
}

void journal_append(const nlohmann::json& entry) {
    const std::optional<std::string> path = journal_path();
    if (!path) return;
    // The line break is part of the one write, so a line is never left open for another call's
    // line to continue.
    if (!append_once(*path, json_text(entry) + "\n")) {
        fail(setup_error_exit, "cannot append to the journal " + *path);
    }
}
