// Environment variables and the system's known folders.
#pragma once

#include <optional>
#include <string>

namespace platform {

// No value when the variable is not set. An empty value is a value.
std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);

enum class KnownFolder {
  SystemRoot,             // C:\Windows
  System32,               // C:\Windows\System32
  ProgramFiles,           // C:\Program Files (the native one: this is a 64-bit program)
  ProgramFilesX86,        // C:\Program Files (x86)
  CommonProgramFiles,     // C:\Program Files\Common Files
  CommonProgramFilesX86,  // C:\Program Files (x86)\Common Files
  ProgramData,            // C:\ProgramData
  LocalAppData,           // the user's AppData\Local
  Temp,                   // the user's temporary folder
  Profile,                // the running account's profile folder, C:\Users\<name>
  Documents,              // the user's Documents folder (where a user saves what he keeps)
  SystemDrive,            // C:
};

// Windows: the machine's folders as the system keeps them (SHGetKnownFolderPath,
// GetSystemDirectoryW), never from environment variables, which the user can set for this elevated
// process (HKCU\Environment); SystemDrive is the Windows folder's drive. The temporary folder is
// the user's TEMP, the thing itself the program cleans and works in, else the system's answer.
// POSIX stand-in: its "system" is the environment: the variable of the Windows name (System32:
// CORVANE_SYSTEM32, else SystemRoot's System32), else the standard path of a Windows installation
// on C:; tests point them into a sandbox.
std::string known_folder(KnownFolder folder);

namespace detail {
// For tests only: `folder` answers `path` in this process until it is cleared (an empty path), so
// that a test can point the machine's folders into a sandbox where the system offers no way to
// (Wine keeps the Windows folder fixed). Only code inside the process can set it; the program never
// does.
void override_known_folder(KnownFolder folder, const std::string& path);
}  // namespace detail

// The full path of the running program.
std::string own_executable_path();

// The processor architecture Windows itself runs on, which is not the program's own where an x64
// program runs emulated (ARM64 Windows): the native machine of IsWow64Process2. A Windows without
// that call (before Windows 10 1709) runs no x64 program emulated, so it answers X64. POSIX
// stand-in: uname's machine.
enum class Architecture { X64, Arm64, Other };
Architecture native_architecture();

}  // namespace platform
