// The hand-off of the self-update to the program's installer: the hidden PowerShell command that
// waits for the program to end and then starts the installer, the setting naming the publisher
// whose signature the installer must carry, and the folder the installer is downloaded into.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/addresses.h"
#include "engine/runner.h"

namespace engine {

// The name the installer's Authenticode signer must have, exactly. Set by the build (CMake option
// CORVANE_INSTALLER_PUBLISHER); a machine policy InstallerPublisher under ADDRESS_POLICY_KEY
// overrides it, for a company that signs its own builds.
extern const AddressSetting INSTALLER_PUBLISHER;

inline constexpr std::string_view INSTALLER_FILE_NAME = "Corvane_Setup.exe";
// Inno Setup's switches, which Corvane_Setup.exe (installer/corvane.nsi) accepts: no window, no
// message boxes, no restart, no opening prompt.
inline constexpr std::array<std::string_view, 4> INSTALLER_SWITCHES = {
    "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-"};
inline constexpr int HANDOFF_WAIT_SECONDS = 30;

// The folder the installer goes into: ProgramData\Corvane\Update. The elevated hand-off runs what
// lies there after this program has ended, so the folder is made anew for each download, and it
// and ProgramData\Corvane above it can be changed by Administrators and SYSTEM only
// (prepare_program_data_folder). Throws RuntimeFailure naming the folder when it cannot be made so.
std::string prepare_update_folder();

// The one-line command (no preamble, no frame): $exe, $setup and $publisher as single-quoted
// literals; waits until $exe can be opened exclusively or 30 seconds have passed, checks the
// installer's signature again (status Valid, signer's simple name equal to $publisher) and only
// then starts it with INSTALLER_SWITCHES.
std::string installer_handoff_command(const std::string& exe, const std::string& installer,
                                      const std::string& publisher);

// The whole command line of the hidden PowerShell child.
Command installer_handoff_powershell(const std::string& exe, const std::string& installer,
                                     const std::string& publisher);

}  // namespace engine
