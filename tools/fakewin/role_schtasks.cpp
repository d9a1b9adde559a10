// schtasks.exe: /Create, /Delete and /Query of tasks by name, kept in the state so that a created
// task is there for the next query. Messages as the English client prints them. A task made from an
// XML file (/Create /XML FILE) keeps that definition, which /Query /XML prints back the way the real
// client does: in the console's code page, under a declaration that names UTF-16.
//   "tasks": {"existing": {"NAME": {"tr": "...", "st": "09:00"} or {"xml": "..."}},
//             "create_error": {"stdout": "...", "stderr": "...", "exit_code": 1}}
#include <optional>
#include <string>

#include "files.h"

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

// The definition file as schtasks reads it: UTF-16 LE with its byte order mark (or UTF-8, which
// it takes as well). No value when the file is missing or is neither.
std::optional<std::string> definition_text(const std::string& path) {
  std::string bytes;
  if (path.empty() || !read_file(path, bytes)) return std::nullopt;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE && bytes.size() % 2 == 0) {
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
      std::uint32_t cp = units[i];
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
      }
      if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
      } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      }
    }
    return out;
  }
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return bytes;
}

}  // namespace

nlohmann::json schtasks_journal_fields(const Call& call) {
  nlohmann::json fields = {{"task", option(call, "/TN")}, {"action", option(call, "/TR")},
                           {"start", option(call, "/ST")}};
  // What the definition file held when schtasks read it: the program removes it right after.
  const std::string xml_file = option(call, "/XML");
  if (!xml_file.empty()) {
    fields["xml_file"] = xml_file;
    if (const auto text = definition_text(xml_file)) fields["xml"] = *text;
  }
  return fields;
}

std::uint32_t run_schtasks(const Call& call) {
  if (call.args.empty()) fail(1, "schtasks: no operation");
  const std::string op = ascii_lower(call.args[0]);
  const std::string name = option(call, "/TN");
  nlohmann::json tasks = current_tasks();
  if (op == "/create") {
    const nlohmann::json& section = scenario_section("tasks");
    if (section.is_object() && section.contains("create_error")) {
      const auto& e = section["create_error"];
      write_stdout(e.value("stdout", std::string()));
      write_stderr(e.value("stderr", std::string()));
      return e.value("exit_code", std::uint32_t{1});
    }
    if (tasks.contains(name) && !flag(call, "/F")) {
      write_stderr(std::string("ERROR: Cannot create a file when that file already exists.") + CRLF);
      return 1;
    }
    const std::string xml_file = option(call, "/XML");
    if (!xml_file.empty()) {
      const auto text = definition_text(xml_file);
      if (!text) {
        write_stderr(std::string("ERROR: The system cannot find the file specified.") + CRLF);
        return 1;
      }
      if (text->find("<Task") == std::string::npos) {
        write_stderr(std::string("ERROR: The task XML is malformed.") + CRLF);
        return 1;
      }
      tasks[name] = {{"xml", *text}};
    } else {
      tasks[name] = {{"tr", option(call, "/TR")}, {"sc", option(call, "/SC")},
                     {"st", option(call, "/ST")}, {"rl", option(call, "/RL")}};
    }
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
    if (flag(call, "/XML")) {
      std::string xml = tasks[name].value("xml", std::string());
      if (xml.empty()) {
        // A task made by command line: the definition schtasks would have written for it.
        xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task version=\"1.2\" "
              "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Actions "
              "Context=\"Author\"><Exec><Command>" +
              tasks[name].value("tr", std::string()) + "</Command></Exec></Actions></Task>\r\n";
      }
      // Printed in the console's code page (here: as the bytes it holds), under whatever
      // declaration the definition had; the program must not believe that declaration.
      const auto decl_end = xml.rfind("?>", xml.find("<Task"));
      const std::string body = decl_end == std::string::npos ? xml : xml.substr(decl_end + 2);
      write_stdout("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body);
      return 0;
    }
    write_stdout(std::string(CRLF) + "Folder: \\" + CRLF +
                 "TaskName                                 Next Run Time          Status" + CRLF +
                 "======================================== ====================== ===============" +
                 CRLF + name + std::string(41 - std::min<std::size_t>(40, name.size()), ' ') +
                 "N/A                    Ready" + CRLF);
    return 0;
  }
  fail(1, "schtasks: unknown operation " + call.args[0]);
}
