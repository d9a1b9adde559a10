/*
 * Reduces one command run, whether it succeeds, exits with an error or throws, to a flag and a
 * displayable text, so that callers branch on a single pair.
 */
#include "engine/task_scheduler.h"

#include <exception>

#include "engine/text.h"

namespace engine {

std::pair<bool, std::string> judge_schtasks(const Command& cmd, const std::string& success) {
  CompletedProcess r;
  try {
    r = _run(cmd, 30, detail::CONSOLE_OEM_ENCODING);
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  if (r.returncode == 0) return {true, success};
  std::string text = detail::trim_string(r.stderr_text);
  if (text.empty()) text = detail::trim_string(r.stdout_text);
  if (text.empty()) text = "unbekannter Fehler";
  return {false, text};
}

}  // namespace engine
