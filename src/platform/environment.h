// Environment variables and the system's known folders.
#pragma once

#include <optional>
#include <string>

namespace platform {

// No value when the variable is not set. An empty value is a value.
std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);

enum class KnownFolder {
  SystemRoot,          // C:\Windows
  ProgramFiles,        // C:\Program Files
  ProgramFilesX86,     // C:\Program Files (x86)
  CommonProgramFiles,  // C:\Program Files\Common Files
  ProgramData,         // C:\ProgramData
  LocalAppData,        // the user's AppData\Local
  Temp,                // the user's temporary folder
  SystemDrive,         // C:
};

// From the environment variable of that name when it is set and not empty, else the standard
// path of a Windows installation on C: (the temporary folder: the system's own answer). On another
// drive this is the right path; in tests it points into a sandbox.
std::string known_folder(KnownFolder folder);

// The full path of the running program.
std::string own_executable_path();

}  // namespace platform
