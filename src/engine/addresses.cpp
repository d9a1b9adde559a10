#include "engine/addresses.h"

#include "engine/policies.h"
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

const AddressSetting VERSION_URL{policy::VERSION_URL,
                                 "https://" CORVANE_DOWNLOAD_HOST "/Software/Corvane/version.json"};
const AddressSetting DEFAULT_INSTALLER_URL{
    policy::INSTALLER_URL, "https://" CORVANE_DOWNLOAD_HOST "/Software/Corvane/Corvane_Setup.exe"};

namespace detail {
const AddressSetting WIN11_RELEASE_INFO_URL{
    policy::WIN11_RELEASE_INFO_URL,
    "https://learn.microsoft.com/en-us/windows/release-health/windows11-release-information"};
const AddressSetting WIN11_ASSISTANT_URL{policy::WIN11_ASSISTANT_URL,
                                         "https://go.microsoft.com/fwlink/?linkid=2171764"};
}  // namespace detail

const AddressSetting OFFICE_CDN_HOST{policy::OFFICE_CDN_HOST, "officecdn.microsoft.com"};

}  // namespace engine
