#include "engine/elevation.h"

#include "engine/errors.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/session.h"

namespace engine {

bool is_admin() { return platform::is_user_an_admin(); }

std::string _elevated_parameters(const std::vector<std::string>& arguments) {
  std::string parameters;
  for (const auto& a : arguments) {
    if (!parameters.empty()) parameters += ' ';
    parameters += platform::quote_windows_argument(a);
  }
  return parameters;
}

void relaunch_as_admin(const std::vector<std::string>& arguments) {
  const long long result =
      platform::shell_execute_runas(platform::own_executable_path(), _elevated_parameters(arguments));
  if (result <= 32) {
    throw RuntimeFailure(
        "Start mit Administratorrechten wurde abgebrochen oder ist fehlgeschlagen "
        "(ShellExecuteW-Code " +
        std::to_string(result) + ").");
  }
}

}  // namespace engine
