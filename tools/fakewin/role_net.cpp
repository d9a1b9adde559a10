// net.exe, for "net stop <service> /y" and "net start <service>". Services keep their state between
// calls (a stopped service reports so when stopped again); the scenario gives their first state
// and, per service and command, an answer of its own:
//   "services": {"wuauserv": {"state": "running", "display_name": "Windows Update",
//                             "stop": {"stdout": "...", "stderr": "...", "exit_code": 2,
//                                      "delay_ms": 100, "hang": true},
//                             "start": {...}}}
// A service the scenario does not name is a running one whose display name is its name.

#include <string>

#include "output.h"
#include "process.h"
#include "roles.h"
#include "scenario.h"
#include "state.h"
#include "text.h"

namespace {

// Does not return, so the checks in service_entry can be plain ifs: the code after each one may
// rely on the value having the type just tested.
[[noreturn]] void bad_scenario(const std::string& problem) {
    fail(setup_error_exit, "scenario services: " + problem);
}

// Finds the scenario's entry for one service and checks it before handing it out, so run_net can
// read its fields without testing types again. The result is a reference, either to the entry
// inside the scenario or to the static empty object, which is why that object must outlive the
// call.
const nlohmann::json& service_entry(const std::string& name) {
    static const nlohmann::json none = nlohmann::json::object();
    const nlohmann::json& services = scenario_section("services");
    if (services.is_null()) return none;
    if (!services.is_object()) bad_scenario("must be an object");
    // Windows compares service names without regard to case.
    for (const auto& [key, value] : services.items()) {
        // Entries for other services are skipped before the checks below, so a mistake in one of
        // them only shows when a call names that service.
        if (ascii_lower(key) != ascii_lower(name)) continue;
        if (!value.is_object()) bad_scenario(key + " must be an object");
        for (const auto& [field, v] : value.items()) {
            if (field == "state") {
                if (!v.is_string() || (v != "running" && v != "stopped")) bad_scenario(key + ".state must be \"running\" or \"stopped\"");
            } else if (field == "display_name") {
                if (!v.is_string()) bad_scenario(key + ".display_name must be a string");
            } else if (field == "stop" || field == "start") {
                if (!v.is_object()) bad_scenario(key + "." + field + " must be an object");
                for (const auto& [k, x] : v.items()) {
                    const bool text = k == "stdout" || k == "stderr";
                    const bool number = k == "exit_code" || k == "delay_ms";
                    if (!text && !number && k != "hang") bad_scenario(key + "." + field + ": unknown key \"" + k + "\"");
                    if (text && !x.is_string()) bad_scenario(key + "." + field + "." + k + " must be a string");
                    // A negative or fractional number fails the first test. The upper bound
                    // matters because run_net reads exit_code into 32 bits, where 4294967296 would
                    // turn into 0 and count as success.
                    if (number && (!x.is_number_unsigned() || x.get<std::uint64_t>() > UINT32_MAX)) {
                        bad_scenario(key + "." + field + "." + k + " must be a whole number from 0 to 4294967295");
                    }
                    if (k == "hang" && !x.is_boolean()) bad_scenario(key + "." + field + ".hang must be true or false");
                }
            } else {
                bad_scenario(key + ": unknown key \"" + field + "\"");
            }
        }
        return value;
    }
    // With an empty object every lookup in run_net falls back to its default: running, no scripted
    // answer, and the name as typed for display.
    return none;
}

std::uint32_t syntax_error() {
    write_stderr("The syntax of this command is:\r\n\r\nNET\r\n    [ ACCOUNTS | COMPUTER | CONFIG | CONTINUE | FILE | GROUP | HELP |\r\n"
                 "      HELPMSG | LOCALGROUP | PAUSE | SESSION | SHARE | START |\r\n"
                 "      STATISTICS | STOP | TIME | USE | USER | VIEW ]\r\n\r\n");
    return 1;
}

}  // namespace

// Works out the service's present state, then lets a scripted answer from the scenario decide, and
// only without one plays the usual stop or start. The new state is saved on success alone.
std::uint32_t run_net(const Call& call) {
    std::vector<std::string> words;
    for (const std::string& arg : call.args) {
        // "/y" is dropped wherever it stands and for both verbs, so "stop wuauserv /y" leaves the
        // two words the next check asks for.
        if (ascii_lower(arg) != "/y") words.push_back(arg);
    }
    if (words.size() != 2) return syntax_error();
    const std::string verb = ascii_lower(words[0]);
    if (verb != "stop" && verb != "start") return syntax_error();
    const std::string& name = words[1];
    const nlohmann::json& entry = service_entry(name);
    const std::string display = entry.value("display_name", name);
    // The state is keyed by the lower-case name, so "Wuauserv" and "wuauserv" share one saved
    // state.
    const std::string key = ascii_lower(name);

    nlohmann::json state = load_state();
    // A reference into state, so that writing services[key] below changes the document that
    // save_state stores. A missing entry is created as null here and turned into an object on the
    // next line.
    nlohmann::json& services = state["services"];
    if (!services.is_object()) services = nlohmann::json::object();
    // A saved state wins over the scenario's "state", which therefore counts only until the first
    // successful stop or start of that service.
    const std::string now = services.contains(key) ? services[key].get<std::string>()
                                                   : entry.value("state", std::string("running"));
    const std::string after = verb == "stop" ? "stopped" : "running";

    // A scripted answer is taken before the present state is looked at, so it also applies to
    // stopping a service that is already stopped.
    if (const auto answer = entry.find(verb); answer != entry.end()) {
        if (answer->contains("delay_ms")) sleep_ms(answer->at("delay_ms").get<std::uint64_t>());
        if (answer->contains("stdout")) write_stdout(answer->at("stdout").get<std::string>());
        if (answer->contains("stderr")) write_stderr(answer->at("stderr").get<std::string>());
        // Comes after the delay and the output, so a call that hangs has already written its text.
        if (answer->value("hang", false)) hang_forever();
        const std::uint32_t code = answer->value("exit_code", std::uint32_t{0});
        // A scripted failure leaves the state alone: after a "stop" with exit_code 2 a running
        // service still counts as running in the next call.
        if (code == 0) {
            services[key] = after;
            save_state(state);
        }
        return code;
    }

    // Nothing changes in this case, so nothing is saved.
    if (now == after) {
        write_stderr(verb == "stop"
                         ? "The " + display + " service is not started.\r\n\r\nMore help is available by typing NET HELPMSG 3521.\r\n\r\n"
                         : std::string("The requested service has already been started.\r\n\r\nMore help is available by typing NET HELPMSG 2182.\r\n\r\n"));
        return 2;
    }
    write_stdout(verb == "stop" ? "The " + display + " service is stopping.\r\nThe " + display + " service was stopped successfully.\r\n\r\n"
                                : "The " + display + " service is starting.\r\nThe " + display + " service was started successfully.\r\n\r\n");
    services[key] = after;
    save_state(state);
    return 0;
}
