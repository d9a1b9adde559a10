// Where the Windows tools the program starts are: always their full path in the system's own
// System32 folder, never a lookup on the search path, which the user can change for this elevated
// process.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The full path of the system tool `name`, given as its path below System32 without ".exe" and with
// "/" between folders: system_tool("schtasks"), system_tool("WindowsPowerShell/v1.0/powershell").
// The POSIX stand-in's files carry no ".exe".
std::string system_tool(std::string_view name);

}  // namespace engine
