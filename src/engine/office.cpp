#include "engine/office.h"

#include <exception>

#include "engine/addresses.h"
#include "engine/errors.h"
#include "engine/system_tools.h"
#include "engine/text.h"
#include "engine/vendor_common.h"
#include "engine/work_folders.h"
#include "office_scripts.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace engine {

namespace detail {

std::vector<std::string> OFFICE_C2R_CLIENT_PATHS() {
  const std::string rest = platform::join_path(
      platform::join_path("Microsoft Shared", "ClickToRun"), "OfficeC2RClient.exe");
  using platform::KnownFolder;
  return {platform::join_path(platform::known_folder(KnownFolder::CommonProgramFiles), rest),
          platform::join_path(platform::known_folder(KnownFolder::CommonProgramFilesX86), rest)};
}

std::optional<std::string> office_channel_guid(std::string_view channel) {
  // The first "/pr/" that a GUID follows, as OFFICE_C2R_CHANNEL_GUID_RE has it.
  constexpr std::string_view prefix = "/pr/";
  for (std::size_t at = channel.find(prefix); at != std::string_view::npos;
       at = channel.find(prefix, at + 1)) {
    const std::string_view rest = channel.substr(at + prefix.size());
    if (starts_with_guid(rest)) return std::string(rest.substr(0, 36));
  }
  return std::nullopt;
}

std::string office_version_check_script(const std::string& channel_guid,
                                       const std::string& work_root) {
  // The host is a setting a machine policy may change, so it is read for each check; it reaches
  // the script as a literal like every value.
  return std::string(PS_UTF8_PREAMBLE) +
         _fill_placeholders(scripts::OFFICE_C2R_VERSION_CHECK_PS1,
                            {{"__OFFICE_CDN_HOST__", _ps_str(OFFICE_CDN_HOST.value())},
                             {"__EXPAND_EXE__", _ps_str(system_tool("expand"))},
                             {"__CHANNEL_GUID__", channel_guid},
                             {"__WORK_ROOT__", _ps_str(work_root)}});
}

std::optional<std::string> read_office_version_output(std::string_view output) {
  const std::string text = trim_string(output);
  if (text.empty() || text.rfind("ERROR:", 0) == 0) return std::nullopt;
  return text;
}

bool office_version_newer(std::string_view newest, std::string_view installed) {
  const auto a = _office_version_tuple(newest);
  const auto b = _office_version_tuple(installed);
  if (!a || !b) return false;
  // Element by element; when one is the beginning of the other, the longer is the greater.
  return *a > *b;
}

}  // namespace detail

std::optional<std::string> find_office_c2r_client() {
  for (const std::string& path : detail::OFFICE_C2R_CLIENT_PATHS()) {
    if (detail::is_file(path)) return path;
  }
  return std::nullopt;
}

std::optional<OfficeC2RInfo> office_c2r_info() {
  try {
    auto read = [](const char* name) {
      return platform::registry_read_string(platform::RegistryRoot::LocalMachine,
                                            detail::OFFICE_C2R_REG_KEY, name)
          .value_or("");
    };
    OfficeC2RInfo info;
    info.version = read("VersionToReport");
    if (info.version.empty()) return std::nullopt;
    info.product = read("ProductReleaseIds");
    if (info.product.empty()) info.product = detail::OFFICE_C2R_PRODUCT_FALLBACK;
    info.channel = read("CDNBaseUrl");
    return info;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace detail {

std::string office_check_failure_text(std::string_view output) {
  const std::string text = trim_string(output);
  if (text.rfind("ERROR:", 0) == 0) {
    const std::string reason = trim_string(std::string_view(text).substr(6));
    if (!reason.empty()) return reason;
  }
  return "Die Versionspruefung lieferte keine Versionsangabe.";
}

}  // namespace detail

OfficeC2RCheck office_c2r_check(const OfficeC2RInfo& info, double timeout) {
  OfficeC2RCheck check;
  try {
    const auto guid = detail::office_channel_guid(info.channel);
    if (!guid) {
      check.failure = info.channel.empty()
                          ? "Office nennt keinen Update-Kanal (CDNBaseUrl fehlt)."
                          : "Der Update-Kanal von Office ist unbekannt (CDNBaseUrl \"" +
                                info.channel + "\" ohne Kanal-Kennung).";
      return check;
    }
    const std::string work_root = prepare_program_data_folder(detail::OFFICE_WORK_FOLDER);
    try {
      const CompletedProcess result = _run(
          _powershell_command(detail::office_version_check_script(*guid, work_root)), timeout,
          "utf-8");
      check.newest = detail::read_office_version_output(result.stdout_text);
      if (!check.newest) check.failure = detail::office_check_failure_text(result.stdout_text);
    } catch (const TimeoutFailure&) {
      check.failure = "Keine Antwort innerhalb von " + std::to_string(static_cast<int>(timeout)) +
                      " Sekunden.";
    } catch (const std::exception& e) {
      check.failure = e.what();
    }
    // Also after a time-out, when the script had no chance to clean up after itself.
    platform::remove_tree(work_root);
  } catch (const std::exception& e) {
    check.failure = e.what();
  }
  if (check.newest && detail::office_version_newer(*check.newest, info.version)) {
    check.newer = check.newest;
  }
  return check;
}

std::optional<std::string> office_c2r_latest_version(const OfficeC2RInfo& info, double timeout) {
  return office_c2r_check(info, timeout).newest;
}

std::optional<std::vector<std::uint64_t>> _office_version_tuple(std::string_view version) {
  std::vector<std::uint64_t> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t dot = version.find('.', at);
    const std::string_view part =
        version.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    at = dot + 1;
  }
}

std::optional<std::string> office_c2r_update_available(const OfficeC2RInfo& info, double timeout) {
  return office_c2r_check(info, timeout).newer;
}

std::uint32_t run_office_c2r_update(const LogCallback& log_cb) {
  const auto client = find_office_c2r_client();
  if (!client) throw RuntimeFailure(detail::OFFICE_C2R_MISSING);
  return _run_streaming({*client, "/update", "user", "displaylevel=False",
                         "updatepromptuser=False", "forceappshutdown=False"},
                        [&](const std::string& line) {
                          if (log_cb) log_cb(line);
                        },
                        detail::CONSOLE_OEM_ENCODING);
}

}  // namespace engine
