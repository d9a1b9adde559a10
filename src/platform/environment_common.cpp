// The known folders, alike on both platforms: the environment first, the standard paths of a
// Windows installation on C: after; only the temporary folder's last resort is the system's own.
#include "platform/environment.h"
#include "platform/environment_detail.h"

namespace platform {

std::string known_folder(KnownFolder folder) {
  struct Entry {
    const char* variable;
    const char* fallback;
  };
  static const Entry entries[] = {
      {"SystemRoot", "C:\\Windows"},
      {"ProgramFiles", "C:\\Program Files"},
      {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
      {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
      {"ProgramData", "C:\\ProgramData"},
      {"LOCALAPPDATA", ""},
      {"TEMP", nullptr},
      {"SystemDrive", "C:"},
  };
  const Entry& e = entries[static_cast<int>(folder)];
  if (auto v = get_env(e.variable); v && !v->empty()) return *v;
  if (e.fallback) return e.fallback;
  return detail::system_temp_folder();
}

}  // namespace platform
