// Office's Click-to-Run updater (OfficeC2RClient.exe), from the scenario's "office" section:
//   "office": {"client_lines": ["..."], "client_exit_code": N}
// "/update user ..." prints the lines and exits with the code; the job would go on in the
// Click-to-Run service, which the simulated PC does not have.

#include <string>

#include "output.h"
#include "roles.h"
#include "scenario.h"
#include "text.h"
#include "timing.h"

std::uint32_t run_office_c2r_client(const Call& call) {
    const nlohmann::json& found = scenario_section("office");
    const nlohmann::json section = found.is_null() ? nlohmann::json::object() : found;
    if (!section.is_object()) fail(setup_error_exit, "scenario office must be an object");
    if (call.args.empty() || ascii_lower(call.args[0]) != "/update") {
        write_stderr("Unknown command.\r\n");
        return 2;
    }
    take_time("office-update");
    for (const auto& line : section.value("client_lines", nlohmann::json::array())) {
        write_stdout(line.get<std::string>() + "\r\n");
    }
    return section.value("client_exit_code", 0u);
}
