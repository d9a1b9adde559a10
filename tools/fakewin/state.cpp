#include "state.h"

#include "env.h"
#include "files.h"
#include "journal.h"
#include "json_file.h"
#include "output.h"
#include "text.h"

std::optional<std::string> state_path() {
    if (std::optional<std::string> path = env_var("FAKEWIN_STATE")) return path;
    if (const std::optional<std::string> journal = journal_path()) {
        return utf8_from_path(path_from_utf8(*journal).parent_path() / "fakewin-state.json");
    }
    return std::nullopt;
}

nlohmann::json load_state() {
    const std::optional<std::string> path = state_path();
    if (!path || !file_exists(*path)) return nlohmann::json::object();
    nlohmann::json state = read_json_file(*path, "state");
    if (!state.is_object()) fail(setup_error_exit, "state " + *path + " must be a JSON object");
    return state;
}

void save_state(const nlohmann::json& state) {
    const std::optional<std::string> path = state_path();
    if (!path) return;
    if (!replace_file(*path, json_text(state) + "\n")) fail(setup_error_exit, "cannot write the state " + *path);
}
