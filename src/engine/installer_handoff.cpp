#include "engine/installer_handoff.h"

#include <algorithm>

#include "engine/errors.h"
#include "engine/policies.h"
#include "installer_handoff_script.h"
#include "engine/work_folders.h"

#include "platform/sha256.h"

#ifndef CORVANE_INSTALLER_PUBLISHER
#define CORVANE_INSTALLER_PUBLISHER "Halvorn IT-Service"
#endif
// No key by default: an unsigned development build accepts no installer at all.
#ifndef CORVANE_PUBLISHER_KEY_SHA256
#define CORVANE_PUBLISHER_KEY_SHA256 ""
#endif

namespace engine {

const AddressSetting INSTALLER_PUBLISHER{policy::INSTALLER_PUBLISHER, CORVANE_INSTALLER_PUBLISHER};

namespace {

// The script file explains itself in comment lines; what runs is its one command line.
std::string_view command_line_of(std::string_view script) {
  std::string_view command;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    command = line;
  }
  return command;
}

}  // namespace

namespace detail {

std::vector<std::string> publisher_keys_from(const std::vector<std::string>& entries) {
  std::vector<std::string> keys;
  for (const std::string& entry : entries) {
    std::string key;
    const auto flush = [&] {
      if (platform::is_sha256_hex(key) && std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(key);
      }
      key.clear();
    };
    for (const char c : entry) {
      if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        flush();
      } else if (c != ':') {
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      }
    }
    flush();
  }
  return keys;
}

std::vector<std::string> built_in_publisher_keys() {
  return publisher_keys_from({CORVANE_PUBLISHER_KEY_SHA256});
}

}  // namespace detail

std::vector<std::string> installer_publisher_keys() {
  static_assert(is_machine_policy(policy::INSTALLER_PUBLISHER_KEY_SHA256, PolicyKind::List));
  std::vector<std::string> managed =
      detail::publisher_keys_from(read_managed_list(policy::INSTALLER_PUBLISHER_KEY_SHA256));
  return managed.empty() ? detail::built_in_publisher_keys() : managed;
}

std::string prepare_update_folder() { return prepare_program_data_folder("Update"); }

std::string installer_handoff_command(const std::string& exe, const std::string& installer,
                                      const HandoffCheck& check) {
  return _fill_placeholders(command_line_of(scripts::INSTALLER_HANDOFF_PS1),
                            {{"__EXE__", _ps_str(exe)},
                             {"__SETUP__", _ps_str(installer)},
                             {"__PUBLISHER__", _ps_str(check.publisher)},
                             {"__KEYS__", _ps_list(check.keys)},
                             {"__SHA256__", _ps_str(check.sha256)}});
}

Command installer_handoff_powershell(const std::string& exe, const std::string& installer,
                                     const HandoffCheck& check) {
  return _powershell_command(installer_handoff_command(exe, installer, check), PsStyle::Hidden);
}

}  // namespace engine
