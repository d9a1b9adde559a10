#include "engine/installer_handoff.h"

#include "engine/errors.h"
#include "engine/policies.h"
#include "installer_handoff_script.h"
#include "engine/work_folders.h"

#ifndef CORVANE_INSTALLER_PUBLISHER
#define CORVANE_INSTALLER_PUBLISHER "Halvorn IT-Service"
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

std::string prepare_update_folder() { return prepare_program_data_folder("Update"); }

std::string installer_handoff_command(const std::string& exe, const std::string& installer,
                                      const std::string& publisher) {
  return _fill_placeholders(command_line_of(scripts::INSTALLER_HANDOFF_PS1),
                            {{"__EXE__", _ps_str(exe)},
                             {"__SETUP__", _ps_str(installer)},
                             {"__PUBLISHER__", _ps_str(publisher)}});
}

Command installer_handoff_powershell(const std::string& exe, const std::string& installer,
                                     const std::string& publisher) {
  return _powershell_command(installer_handoff_command(exe, installer, publisher),
                             PsStyle::Hidden);
}

}  // namespace engine
