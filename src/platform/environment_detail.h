// Implemented by each platform for environment_common.cpp.
#pragma once

#include <string>

namespace platform::detail {
// The temporary folder as the system names it, when TEMP is not set.
std::string system_temp_folder();
}
