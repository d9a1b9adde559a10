// Small pieces the manufacturer and Office sources share: files, one-job folders, text.
#pragma once

#include "engine/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::detail {

bool is_file(const std::string& path);
// A new folder ProgramData\Corvane\<prefix><random>, admins-only all the way up
// (prepare_program_data_folder); throws RuntimeFailure naming the folder when it cannot be made so.
std::string make_job_folder(std::string_view prefix);
// Removes the folder with everything in it; errors are ignored.
void remove_job_folder(const std::string& path) noexcept;

std::string lower_ascii(std::string_view s);
// A decimal whole number, blanks around it allowed; no value for anything else.
std::optional<std::int64_t> whole_number(std::string_view s);

}  // namespace engine::detail
