#include "platform/shell_link.h"

#include <sys/stat.h>

namespace platform {

ShortcutAppId read_shortcut_app_id(const std::string& path) {
  struct stat st {};
  ShortcutAppId r;
  r.exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return r;
}

}  // namespace platform
