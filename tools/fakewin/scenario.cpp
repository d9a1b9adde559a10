#include "scenario.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "env.h"
#include "json_file.h"
#include "output.h"

namespace {

// Every role that reads a section of its own adds its name here.
constexpr auto known_sections = std::to_array<std::string_view>({
    "name",  "description", "winget",    "windows_update", "dell",   "lenovo",
    "office", "tasks",      "processes", "services",       "faults",
    "restore_point", "shutdown", "feature_update", "win11_requirements", "machine", "timing",
    "signature", "sessions", "restart_answers", "clock",
    "power", "network", "dism",
});

bool is_known_section(const std::string& key) {
    for (const std::string_view known : known_sections) {
        if (key == known) return true;
    }
    return false;
}

nlohmann::json read_scenario() {
    const std::optional<std::string> path = env_var("FAKEWIN_SCENARIO");
    if (!path) return nlohmann::json::object();
    nlohmann::json scenario = read_json_file(*path, "scenario");
    if (!scenario.is_object()) fail(setup_error_exit, "scenario " + *path + " must be a JSON object");
    for (const auto& [key, value] : scenario.items()) {
        if (!is_known_section(key)) fail(setup_error_exit, "scenario " + *path + ": unknown section \"" + key + "\"");
    }
    return scenario;
}

}  // namespace

const nlohmann::json& load_scenario() {
    static const nlohmann::json scenario = read_scenario();
    return scenario;
}

const nlohmann::json& scenario_section(const char* name) {
    static const nlohmann::json none;
    const nlohmann::json& scenario = load_scenario();
    const auto found = scenario.find(name);
    return found == scenario.end() ? none : *found;
}

const nlohmann::json& text_section(const char* name, std::initializer_list<std::string_view> keys) {
    const nlohmann::json& section = scenario_section(name);
    if (section.is_null()) return section;
    const std::string where = std::string("scenario ") + name;
    if (!section.is_object()) fail(setup_error_exit, where + " must be an object");
    for (const auto& [key, value] : section.items()) {
        bool known = false;
        for (const std::string_view k : keys) known = known || key == k;
        if (!known) fail(setup_error_exit, where + ": unknown key \"" + key + "\"");
        if (!value.is_string()) fail(setup_error_exit, where + "." + key + " must be a string");
    }
    return section;
}
