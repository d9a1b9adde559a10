#include "engine/text.h"
#include "engine/restore_point.h"

#include <exception>
#include <string_view>

#include "engine/runner.h"
#include "engine/system_tools.h"
#include "restore_point_script.h"

namespace engine {

namespace detail {
// The restore-point script with its one placeholder, __DESCRIPTION__; it runs inside the frame.
constexpr std::string_view RESTORE_POINT_PS = scripts::RESTORE_POINT_PS1;
}  // namespace detail

namespace {


constexpr const char* UNKNOWN_ERROR = "unbekannter Fehler";

}  // namespace

namespace detail {

std::pair<bool, std::string> read_restore_point_output(const CompletedProcess& result) {
  const std::string out = detail::trim_string(result.stdout_text);
  if (out == "OK") return {true, "Wiederherstellungspunkt erstellt."};
  if (out.rfind("ERROR:", 0) == 0) {
    std::string message = detail::trim_string(std::string_view(out).substr(6));
    // An exception without a message must still leave the log line something to say.
    return {false, message.empty() ? UNKNOWN_ERROR : std::move(message)};
  }
  if (!out.empty()) return {false, out};
  // Emptiness is judged after trimming: a stderr of blank lines says nothing either.
  std::string err = detail::trim_string(result.stderr_text);
  return {false, err.empty() ? UNKNOWN_ERROR : std::move(err)};
}

std::string restore_point_script(const std::string& description) {
  return _ps_script_frame(
      _fill_placeholders(RESTORE_POINT_PS, {{"__DESCRIPTION__", _ps_str(description)}}));
}

std::pair<bool, std::string> create_restore_point(const std::string& description, double timeout) {
  CompletedProcess result;
  try {
    result = _run(_powershell_command(restore_point_script(description)), timeout, "utf-8");
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  return read_restore_point_output(result);
}

}  // namespace detail

std::pair<bool, std::string> create_restore_point(const std::string& description) {
  return detail::create_restore_point(description, detail::RESTORE_POINT_TIMEOUT);
}

void restart_windows(int delay_seconds) {
  const std::uint32_t code = _run_unread(
      {system_tool("shutdown"), "/r", "/t", std::to_string(delay_seconds), "/c", detail::RESTART_COMMENT});
  if (code != 0) {
    throw RuntimeFailure("shutdown wurde mit dem Code " + std::to_string(code) + " beendet.");
  }
}

}  // namespace engine
