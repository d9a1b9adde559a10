// schtasks.exe: /Create, /Delete and /Query of tasks by name, kept in the state so that a created
// task is there for the next query. Messages as the English client prints them.
//   "tasks": {"existing": {"NAME": {"tr": "...", "st": "09:00"}},
//             "create_error": {"stdout": "...", "stderr": "...", "exit_code": 1}}
#include <string>

#include "output.h"
#include "roles.h"
#include "scenario.h"
#include "state.h"
#include "text.h"

namespace {

constexpr const char* CRLF = "\r\n";

// Returns the argument after the first one that equals name in any case. The loop ends one short
// of the last argument, so an option without a value gives an empty string, just like a missing
// option.
std::string option(const Call& call, std::string_view name) {
  for (std::size_t i = 0; i + 1 < call.args.size(); ++i) {
    if (ascii_lower(call.args[i]) == ascii_lower(name)) return call.args[i + 1];
  }
  return {};
}

bool flag(const Call& call, std::string_view name) {
  for (const auto& a : call.args) {
    if (ascii_lower(a) == ascii_lower(name)) return true;
  }
  return false;
}

// Once any task list has been saved, it replaces the scenario's "existing" list as a whole. That
// is why a deleted scenario task does not come back. The result is a copy: changes last only if
// passed to store_tasks.
nlohmann::json current_tasks() {
  nlohmann::json state = load_state();
  if (state.contains("tasks")) return state["tasks"];
  const nlohmann::json& section = scenario_section("tasks");
  if (section.is_object() && section.contains("existing")) return section["existing"];
  return nlohmann::json::object();
}

// Loads the state again and replaces only "tasks", so what other tools keep in it, such as the
// services of net.exe, survives.
void store_tasks(const nlohmann::json& tasks) {
  nlohmann::json state = load_state();
  state["tasks"] = tasks;
  save_state(state);
}

std::uint32_t not_found() {
  write_stderr(std::string("ERROR: The system cannot find the file specified.") + CRLF);
  return 1;
}

}  // namespace

// Options that were not given appear in the journal as empty strings.
nlohmann::json schtasks_journal_fields(const Call& call) {
  return {{"task", option(call, "/TN")}, {"action", option(call, "/TR")}, {"start", option(call, "/ST")}};
}

std::uint32_t run_schtasks(const Call& call) {
  if (call.args.empty()) fail(1, "schtasks: no operation");
  const std::string op = ascii_lower(call.args[0]);
  const std::string name = option(call, "/TN");
  nlohmann::json tasks = current_tasks();
  if (op == "/create") {
    const nlohmann::json& section = scenario_section("tasks");
    // A configured error comes before the check for an existing name and applies to every /Create.
    // No task is stored, and the exit code is 1 unless the scenario gives another.
    if (section.is_object() && section.contains("create_error")) {
      const auto& e = section["create_error"];
      write_stdout(e.value("stdout", std::string()));
      write_stderr(e.value("stderr", std::string()));
      return e.value("exit_code", std::uint32_t{1});
    }
    // Without /F the existing task stays as it was; with /F the assignment below replaces its
    // whole entry, not just the options given.
    if (tasks.contains(name) && !flag(call, "/F")) {
      write_stderr(std::string("ERROR: Cannot create a file when that file already exists.") + CRLF);
      return 1;
    }
    tasks[name] = {{"tr", option(call, "/TR")}, {"sc", option(call, "/SC")},
                   {"st", option(call, "/ST")}, {"rl", option(call, "/RL")}};
    store_tasks(tasks);
    write_stdout("SUCCESS: The scheduled task \"" + name + "\" has successfully been created." + CRLF);
    return 0;
  }
  if (op == "/delete") {
    if (!tasks.contains(name)) return not_found();
    tasks.erase(name);
    store_tasks(tasks);
    write_stdout("SUCCESS: The scheduled task \"" + name + "\" was successfully deleted." + CRLF);
    return 0;
  }
  if (op == "/query") {
    if (!tasks.contains(name)) return not_found();
    // The name column is 40 wide plus one space: a name of 12 characters gets 29 spaces. The min
    // keeps the subtraction from going below 1, so a name of 50 is printed in full with one space
    // after it.
    write_stdout(std::string(CRLF) + "Folder: \\" + CRLF +
                 "TaskName                                 Next Run Time          Status" + CRLF +
                 "======================================== ====================== ===============" +
                 CRLF + name + std::string(41 - std::min<std::size_t>(40, name.size()), ' ') +
                 "N/A                    Ready" + CRLF);
    return 0;
  }
  // No return follows, as the function counts on fail not coming back.
  fail(1, "schtasks: unknown operation " + call.args[0]);
}
