// Implemented by each platform for environment_common.cpp, and the other way round.
#pragma once

#include <optional>
#include <string>

#include "platform/environment.h"

namespace platform::detail {
// The temporary folder as the system names it, when TEMP is not set.
std::string system_temp_folder();
// TEMP when set and not empty, else system_temp_folder().
std::string temp_folder();
// The test override of `folder`, if one is set.
std::optional<std::string> known_folder_override(KnownFolder folder);
}
