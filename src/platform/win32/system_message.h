// The system's own text for a Windows error code, for the German messages that quote it.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {
// Without the trailing line break and full stop; empty when the system has no text.
std::string system_message(DWORD code);
}  // namespace platform::win32
