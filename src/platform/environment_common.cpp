// What both platforms' known folders share: the temporary folder is the user's TEMP when it is set,
// else the system's own answer.
#include "platform/environment.h"
#include "platform/environment_detail.h"

#include <array>
#include <mutex>

namespace platform::detail {

std::string temp_folder() {
  if (auto v = get_env("TEMP"); v && !v->empty()) return *v;
  return system_temp_folder();
}

namespace {
std::mutex overrides_mutex;
std::array<std::optional<std::string>, static_cast<std::size_t>(KnownFolder::Documents) + 1>
    overrides;
}  // namespace

void override_known_folder(KnownFolder folder, const std::string& path) {
  const std::lock_guard lock(overrides_mutex);
  auto& slot = overrides.at(static_cast<std::size_t>(folder));
  if (path.empty()) {
    slot.reset();
  } else {
    slot = path;
  }
}

std::optional<std::string> known_folder_override(KnownFolder folder) {
  const std::lock_guard lock(overrides_mutex);
  return overrides.at(static_cast<std::size_t>(folder));
}

}  // namespace platform::detail
