#include "timing.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "env.h"
#include "output.h"
#include "process.h"
#include "scenario.h"

namespace {

// Every step that takes time somewhere in the roles; each is named where it waits.
constexpr auto known_steps = std::to_array<std::string_view>({
    "windows-update-search",   // the whole search, before its answer
    "windows-update-history",  // the history script, before its entries
    "windows-update-uninstall",  // the agent's uninstallation, before its result
    "dism",                    // dism.exe /Remove-Package, before its end
    "windows-update-install",  // per update: half before its download line, half before its result
    "feature-update",          // spread over the download and install progress lines
    "office-version-check",    // before the version (or the error) is printed
    "office-update",           // OfficeC2RClient /update, before its lines
    "lsu-list",                // LSUClient's Get-LSUpdate, before the list
    "lsu-install",             // per package, between its STEP and RESULT lines
    "restore-point",           // Checkpoint-Computer, before its answer
    "winget-list",             // winget upgrade (the listing), before the table
    "winget-export",           // winget export, before the file is written
    "winget-show",             // winget show, before its lines
    "winget-pin",              // winget pin add / pin remove, before its answer
    "winget-upgrade",          // winget upgrade --id, per package, before its lines
    "dell-scan",               // dcu-cli /scan, after its log is opened, before the report
    "dell-apply",              // dcu-cli /applyUpdates, spread over its lines
});

bool times_on() {
    const std::optional<std::string> value = env_var("FAKEWIN_TIMING");
    if (!value || *value == "0") return false;
    if (*value != "1") fail(setup_error_exit, "FAKEWIN_TIMING must be 0 or 1, not \"" + *value + "\"");
    return true;
}

std::uint64_t step_time(std::string_view step) {
    const nlohmann::json& section = scenario_section("timing");
    if (!section.is_object()) return 0;
    const auto found = section.find(std::string(step));
    return found == section.end() ? 0 : found->get<std::uint64_t>();
}

}  // namespace

void check_timing() {
    times_on();
    const nlohmann::json& section = scenario_section("timing");
    if (section.is_null()) return;
    if (!section.is_object()) fail(setup_error_exit, "scenario timing must be an object");
    for (const auto& [key, value] : section.items()) {
        bool known = false;
        for (const std::string_view step : known_steps) known = known || key == step;
        if (!known) fail(setup_error_exit, "scenario timing: no step named \"" + key + "\"");
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX) {
            fail(setup_error_exit, "scenario timing." + key + " must be milliseconds from 0 to 4294967295");
        }
    }
}

void take_time(std::string_view step, std::uint64_t parts) {
    if (!times_on() || parts == 0) return;
    const std::uint64_t total = step_time(step);
    if (total > 0) sleep_ms(total / parts);
}
