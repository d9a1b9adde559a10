#include "engine/install_exclusions.h"

#include "platform/registry.h"
#include "settings_store/settings_store.h"

namespace engine {

bool store_install_exclusions(const std::vector<std::string>& winget_ids,
                              const std::vector<std::string>& winget_sources,
                              const std::vector<std::string>& windows_kbs) {
  const std::string key(INSTALL_EXCLUSIONS_KEY);
  // The run compares KBs by their bare number, as the window does.
  std::vector<std::string> kbs;
  for (const auto& kb : windows_kbs) kbs.push_back(settings_store::normalize_windows_kb(kb));
  bool ok = true;
  for (const auto& [name, list] :
       {std::pair<const char*, const std::vector<std::string>*>{"WingetExcludedIds", &winget_ids},
        {"WingetExcludedSources", &winget_sources},
        {"WindowsExcludedKbs", &kbs}}) {
    try {
      platform::registry_write_string(platform::RegistryRoot::LocalMachine, key, name,
                                      settings_store::encode_json_list(*list));
    } catch (const std::exception&) {
      ok = false;  // the others are still written: a partial copy is better than none
    }
  }
  return ok;
}

}  // namespace engine
