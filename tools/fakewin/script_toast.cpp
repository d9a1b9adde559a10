// The toast notification script: shows nothing, records the title, message, application ID and
// launch address it was given (read back from their literals), and succeeds.
#include "powershell_scripts.h"
#include "ps_literal.h"

bool is_toast_script(std::string_view script) {
  return script.find("CreateToastNotifier(") != std::string_view::npos;
}

nlohmann::json toast_values(std::string_view script) {
  nlohmann::json values = nlohmann::json::object();
  for (const Assignment& a : single_quoted_assignments(script).found) {
    if (a.variable == "title" || a.variable == "message" || a.variable == "appId" ||
        a.variable == "launch") {
      values[a.variable] = a.value;
    }
  }
  return values;
}

std::uint32_t answer_toast(std::string_view /*script*/) { return 0; }
