#include "engine/text.h"
#include "engine/vendor_common.h"

#include <charconv>
#include <cstdint>
#include <random>

#include "engine/errors.h"
#include "engine/work_folders.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace engine::detail {

bool is_file(const std::string& path) {
  return platform::is_regular_file(path);
}

std::string make_job_folder(std::string_view prefix) {
  // Below the program's admins-only folder, not the user's TEMP: the elevated outside programs
  // write their reports here, and a folder of the user's could be swapped for a link under them.
  // A name of its own per job, since the silent check may work beside the window.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[17];
  const auto value = random();
  for (int i = 0; i < 16; ++i) suffix[i] = "0123456789abcdef"[(value >> (i * 4)) & 15];
  suffix[16] = '\0';
  return prepare_program_data_folder(std::string(prefix) + suffix);
}

void remove_job_folder(const std::string& path) noexcept {
  try {
    (void)platform::remove_tree(path);
  } catch (...) {
  }
}


std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::int64_t> whole_number(std::string_view s) {
  const std::string t = trim_string(s);
  if (t.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

}  // namespace engine::detail
