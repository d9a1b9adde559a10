// The program's own folders under ProgramData\Corvane, for what it downloads and then runs
// elevated: the installer of a self-update, Lenovo's packages, the Windows 11 Installation
// Assistant.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// ProgramData\Corvane\<name>.
std::string program_data_folder(std::string_view name);

// Makes ProgramData\Corvane\<name> anew for one job, every folder from ProgramData\Corvane down to
// it owned by Administrators and changeable by nobody else (platform::prepare_admin_only_folder).
// Returns its path. Throws RuntimeFailure naming the folder that could not be made so; the caller
// then downloads and starts nothing.
std::string prepare_program_data_folder(std::string_view name);
// The same for a folder of the caller's below ProgramData; `label` begins the failure text.
void prepare_admin_only_folder(const std::string& folder, std::string_view label);
// ProgramData\Corvane\<name> (or ProgramData\Corvane itself for an empty name) made or kept
// with what it holds, for what lasts from one run to the next, with the same rules on the way and
// for the folder itself (platform::keep_admin_only_folder). Returns its path; throws as above.
std::string keep_program_data_folder(std::string_view name);

}  // namespace engine
