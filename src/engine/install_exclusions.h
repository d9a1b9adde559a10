// The user's exclusion lists as the maintenance task reads them. The task runs as SYSTEM, whose
// HKCU is not the user's, so the settings tab copies the lists of the user who set the task up to
// HKLM\SOFTWARE\Halvorn\Corvane\Install, where only administrators can change them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::string_view INSTALL_EXCLUSIONS_KEY = "SOFTWARE\\Halvorn\\Corvane\\Install";

// Writes `WingetExcludedIds`, `WingetExcludedSources` and `WindowsExcludedKbs` there as REG_SZ, in
// the settings store's JSON. False when any of them could not be written.
bool store_install_exclusions(const std::vector<std::string>& winget_ids,
                              const std::vector<std::string>& winget_sources,
                              const std::vector<std::string>& windows_kbs);

}  // namespace engine
