// The hand-off of the self-update to the program's installer: the hidden PowerShell command that
// waits for the program to end and then starts the installer, the setting naming the publisher
// whose signature the installer must carry, and the folder the installer is downloaded into.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/addresses.h"
#include "engine/runner.h"

namespace engine {

// The name the installer's Authenticode signer must have, exactly. Set by the build (CMake option
// CORVANE_INSTALLER_PUBLISHER); a machine policy InstallerPublisher under ADDRESS_POLICY_KEY
// overrides it, for a company that signs its own builds.
extern const AddressSetting INSTALLER_PUBLISHER;

// The keys the installer's signer may sign with: the SHA-256 of each certificate's
// SubjectPublicKeyInfo (platform::certificate_key_sha256), 64 lower-case hex digits. The machine
// policy InstallerPublisherKeySha256 (REG_MULTI_SZ), when it holds at least one such value,
// replaces the build's (CMake option CORVANE_PUBLISHER_KEY_SHA256, which scripts/release computes
// from the signing certificate): a company that re-signs names its own key beside its own
// InstallerPublisher. Empty when neither names one: then no installer is accepted.
std::vector<std::string> installer_publisher_keys();

namespace detail {
// The keys built in, from CORVANE_PUBLISHER_KEY_SHA256.
std::vector<std::string> built_in_publisher_keys();
// Each entry that is a SHA-256 once blanks and colons are dropped (as `openssl x509 -fingerprint`
// writes one), in lower case, each once; entries separated by ',' ';' or blanks within one text.
std::vector<std::string> publisher_keys_from(const std::vector<std::string>& entries);
}  // namespace detail

inline constexpr std::string_view INSTALLER_FILE_NAME = "Corvane_Setup.exe";
// Inno Setup's switches, which Corvane_Setup.exe (installer/corvane.nsi) accepts: no window, no
// message boxes, no restart, no opening prompt.
inline constexpr std::array<std::string_view, 4> INSTALLER_SWITCHES = {
    "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-"};
// After INSTALLER_SWITCHES: the setup starts the new corvane.exe when it has finished, so that the
// user is not left without the program; a silent installation by an administrator or a deployment
// tool, which does not pass it, starts nothing. The hand-off never passes /ALLOWDOWNGRADE.
inline constexpr std::string_view RESTART_APP_SWITCH = "/RESTARTAPP";
inline constexpr int HANDOFF_WAIT_SECONDS = 30;

// The folder the installer goes into: ProgramData\Corvane\Update. The elevated hand-off runs what
// lies there after this program has ended, so the folder is made anew for each download, and it
// and ProgramData\Corvane above it can be changed by Administrators and SYSTEM only
// (prepare_program_data_folder). Throws RuntimeFailure naming the folder when it cannot be made so.
std::string prepare_update_folder();

// What the hand-off checks once more right before the start, after this program has ended.
struct HandoffCheck {
  std::string publisher;          // the signer's simple name, exactly
  std::vector<std::string> keys;  // the signer's key must be one of them; none: nothing starts
  std::string sha256;             // the installer file's SHA-256 as this program verified it
};

// The one-line command (no preamble, no frame): $exe, $setup, $publisher, $keys and $sha256 as
// single-quoted literals; waits until $exe can be opened exclusively or 30 seconds have passed,
// checks the installer once more (its SHA-256; signature status Valid; the signer's simple name
// equal to $publisher; the SHA-256 of the signer certificate's SubjectPublicKeyInfo, walked out
// of its DER bytes as platform::certificate_key_sha256 does, one of $keys) and only then starts
// it with INSTALLER_SWITCHES and RESTART_APP_SWITCH.
std::string installer_handoff_command(const std::string& exe, const std::string& installer,
                                      const HandoffCheck& check);

// The whole command line of the hidden PowerShell child.
Command installer_handoff_powershell(const std::string& exe, const std::string& installer,
                                     const HandoffCheck& check);

}  // namespace engine
