// Every web address the program asks, in one place. Each is a setting: a machine policy (one REG_SZ
// under HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Halvorn\Corvane) overrides its default, so that a
// company can point Corvane at a mirror and the tests at a loopback server. The policy is read at
// each use, never cached: a changed policy holds from the next request on.
#pragma once

#include <string>
#include <string_view>

#include "engine/policies.h"

namespace engine {

inline constexpr std::string_view ADDRESS_POLICY_KEY = POLICY_KEY;

struct AddressSetting {
  // Only a text value of MACHINE_POLICY_VALUES compiles: the policy template is checked against
  // that table, so no address can be read that the template does not offer.
  consteval AddressSetting(std::string_view policy, std::string_view fallback)
      : policy_value(policy), default_value(fallback) {
    if (!is_machine_policy(policy, PolicyKind::Text)) throw "not in MACHINE_POLICY_VALUES";
  }

  std::string_view policy_value;  // the REG_SZ's name under ADDRESS_POLICY_KEY
  std::string_view default_value;
  // The policy's text when it is set and not empty, else the default. A policy that cannot be read
  // (a denied access) counts as unset: no address is ever left empty.
  std::string value() const;
};

// The maker's download site. Its host is set by the build (CMake option CORVANE_DOWNLOAD_HOST); the
// default lies under the reserved .example domain, so that no stranger's server is ever asked.
extern const AddressSetting VERSION_URL;            // policy VersionUrl
extern const AddressSetting DEFAULT_INSTALLER_URL;  // policy InstallerUrl

namespace detail {
// Microsoft's Windows 11 release-information page, English edition.
extern const AddressSetting WIN11_RELEASE_INFO_URL;  // policy Win11ReleaseInfoUrl
// Microsoft's redirect link to the current Windows 11 Installation Assistant.
extern const AddressSetting WIN11_ASSISTANT_URL;  // policy Win11AssistantUrl
}  // namespace detail

// The host of Office's content delivery network, from which the Click-to-Run channel's version
// manifest is fetched; the path after it is Microsoft's and fixed.
extern const AddressSetting OFFICE_CDN_HOST;  // policy OfficeCdnHost

}  // namespace engine
