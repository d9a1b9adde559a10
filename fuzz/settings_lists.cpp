// The settings lists as they stand in the registry (here the stand-in's value file), whatever a
// user or another program wrote there: reading gives a list, and writing that list and reading it
// again gives it back sorted and without repeats.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "settings_store/settings_store.h"

namespace {

// The stand-in registry in the working folder of the run (scripts/fuzz gives each target its own).
void use_registry_in_working_folder() {
  static const bool done = [] {
    platform::set_env("CORVANE_REGISTRY_DIR", (std::filesystem::current_path() / "registry").string());
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  use_registry_in_working_folder();
  const std::string name = "WingetExcludedIds";
  platform::registry_write_string(platform::RegistryRoot::CurrentUser, settings_store::REG_PATH,
                                  name, std::string(fuzz::text(data, size)));
  std::vector<std::string> items = settings_store::_read_json_list(name);
  if (platform::registry_read_string(platform::RegistryRoot::CurrentUser, settings_store::REG_PATH,
                                     name) != std::string(fuzz::text(data, size))) {
    fuzz::broken("reading changed the stored value");
  }
  settings_store::_write_json_list(name, items);
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  if (settings_store::_read_json_list(name) != items) fuzz::broken("a list did not come back");
  return 0;
}
