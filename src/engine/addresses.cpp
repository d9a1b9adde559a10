#include "engine/addresses.h"

#include "platform/registry.h"

#ifndef CORVANE_DOWNLOAD_HOST
#define CORVANE_DOWNLOAD_HOST "downloads.corvane.example"
#endif

namespace engine {

std::string AddressSetting::value() const {
  try {
    auto policy = platform::registry_read_string(platform::RegistryRoot::LocalMachine,
                                                 std::string(ADDRESS_POLICY_KEY),
                                                 std::string(policy_value));
    if (policy && !policy->empty()) return *policy;
  } catch (const platform::RegistryError&) {
  }
  return std::string(default_value);
}

const AddressSetting VERSION_URL{"VersionUrl",
                                 "https://" CORVANE_DOWNLOAD_HOST "/Software/Corvane/version.json"};
const AddressSetting DEFAULT_INSTALLER_URL{
    "InstallerUrl", "https://" CORVANE_DOWNLOAD_HOST "/Software/Corvane/Corvane_Setup.exe"};

namespace detail {
const AddressSetting WIN11_RELEASE_INFO_URL{
    "Win11ReleaseInfoUrl",
    "https://learn.microsoft.com/en-us/windows/release-health/windows11-release-information"};
const AddressSetting WIN11_ASSISTANT_URL{"Win11AssistantUrl",
                                         "https://go.microsoft.com/fwlink/?linkid=2171764"};
}  // namespace detail

const AddressSetting OFFICE_CDN_HOST{"OfficeCdnHost", "officecdn.microsoft.com"};

}  // namespace engine
