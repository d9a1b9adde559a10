// What a shortcut (.lnk) says about the program it starts.
#pragma once

#include <string>

namespace platform {

struct ShortcutAppId {
  bool exists = false;  // a file is there
  bool read = false;    // its properties could be read
  std::string app_id;   // its System.AppUserModel.ID; empty when it carries none
};

// Windows: the shell's own reading of the link (IShellLinkW, IPersistFile, IPropertyStore), in a
// COM apartment of the calling thread's if it has none. POSIX stand-in: the file's existence only.
ShortcutAppId read_shortcut_app_id(const std::string& path);

}  // namespace platform
