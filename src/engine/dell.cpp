#include "engine/dell.h"

#include "engine/vendor_common.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/xml.h"

namespace engine {

namespace detail {

std::vector<std::string> DCU_CLI_PATHS() {
  using platform::KnownFolder;
  const std::string rest = platform::join_path(
      platform::join_path("Dell", "CommandUpdate"), "dcu-cli.exe");
  return {platform::join_path(platform::known_folder(KnownFolder::ProgramFiles), rest),
          platform::join_path(platform::known_folder(KnownFolder::ProgramFilesX86), rest)};
}

namespace {

std::vector<DellUpdate> updates_of(const platform::XmlElement& root) {
  std::vector<DellUpdate> updates;
  for (const platform::XmlElement& element : root.children) {
    if (element.name != "update") continue;
    auto text = [&](std::string_view name) {
      const platform::XmlElement* field = element.child(name);
      return field ? field->text : std::string();
    };
    DellUpdate u;
    u.release = text("release");
    u.name = text("name");
    u.version = text("version");
    u.date = text("date");
    u.urgency = text("urgency");
    u.type = text("type");
    u.category = text("category");
    u.size_bytes = whole_number(text("bytes")).value_or(0);
    updates.push_back(std::move(u));
  }
  return updates;
}

}  // namespace

std::vector<DellUpdate> parse_dcu_report(std::string_view xml) {
  return updates_of(platform::parse_xml(xml));
}

}  // namespace detail

std::optional<std::string> find_dcu_cli() {
  for (const std::string& path : detail::DCU_CLI_PATHS()) {
    if (detail::is_file(path)) return path;
  }
  return std::nullopt;
}

bool dell_command_update_available() { return find_dcu_cli().has_value(); }

std::vector<DellUpdate> list_dell_updates(const CancelEvent& cancel_event) {
  const auto client = find_dcu_cli();
  if (!client) throw RuntimeFailure(detail::DCU_MISSING);
  const std::string folder = detail::make_job_folder(detail::DCU_FOLDER_PREFIX);
  struct Removal {
    const std::string& folder;
    ~Removal() { detail::remove_job_folder(folder); }
  } removal{folder};
  _run_cancelable({*client, "/scan", "-report=" + folder,
                   "-outputLog=" + platform::join_path(folder, "scan.log")},
                  cancel_event, detail::DCU_SCAN_TIMEOUT, detail::CONSOLE_OEM_ENCODING);
  const std::string report = platform::join_path(folder, detail::DCU_REPORT_FILE);
  // A scan that failed before writing its report has found nothing to offer.
  if (!detail::is_file(report)) return {};
  return detail::updates_of(platform::parse_xml_file(report));
}

std::pair<std::uint32_t, bool> run_dcu_apply_updates(const LogCallback& log_cb) {
  return run_dcu_apply_updates(log_cb, {});
}

std::pair<std::uint32_t, bool> run_dcu_apply_updates(const LogCallback& log_cb,
                                                     const std::vector<std::string>& update_types) {
  const auto client = find_dcu_cli();
  if (!client) throw RuntimeFailure(detail::DCU_MISSING);
  bool restart = false;
  Command command{*client, "/applyUpdates", "-reboot=disable", "-autoSuspendBitLocker=enable"};
  if (!update_types.empty()) {
    std::string types;
    for (const std::string& t : update_types) types += (types.empty() ? "" : ",") + t;
    command.push_back("-updateType=" + types);
  }
  const std::uint32_t code = _run_streaming(
      command,
      [&](const std::string& line) {
        // Also a line saying that no reboot is needed: the client's wording varies with its
        // language and version, and an unneeded notice costs less than a missed restart.
        if (detail::lower_ascii(line).find("reboot") != std::string::npos) restart = true;
        if (log_cb) log_cb(line);
      },
      detail::CONSOLE_OEM_ENCODING);
  return {code, restart};
}

}  // namespace engine
