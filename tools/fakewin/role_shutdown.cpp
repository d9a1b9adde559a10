// shutdown.exe. It never ends, restarts or aborts anything: the journal line is the whole effect,
// so a test that reaches a restart cannot restart the machine it runs on. The exit code is the
// scenario's, for the program's handling of a refused restart:
//   "shutdown": {"exit_code": N}   (default 0)

#include "output.h"
#include "roles.h"
#include "scenario.h"

std::uint32_t run_shutdown(const Call& /*call*/) {
    const nlohmann::json& section = scenario_section("shutdown");
    if (section.is_null()) return 0;
    if (!section.is_object()) fail(setup_error_exit, "scenario shutdown must be an object");
    for (const auto& [key, value] : section.items()) {
        if (key != "exit_code") fail(setup_error_exit, "scenario shutdown: unknown key \"" + key + "\"");
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX) {
            fail(setup_error_exit, "scenario shutdown.exit_code must be a whole number from 0 to 4294967295");
        }
    }
    return section.value("exit_code", std::uint32_t{0});
}
