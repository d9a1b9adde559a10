#include "engine/text.h"
#include "engine/vendor_common.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <random>

#include "engine/errors.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace engine::detail {
namespace {

std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(fs_path(path), ec);
}

std::string make_job_folder(std::string_view prefix) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string temp = platform::known_folder(platform::KnownFolder::Temp);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    const auto value = random();
    for (int i = 0; i < 16; ++i) suffix[i] = "0123456789abcdef"[(value >> (i * 4)) & 15];
    suffix[16] = '\0';
    const std::string path = platform::join_path(temp, std::string(prefix) + suffix);
    std::error_code ec;
    // create_directory says false, without an error, for a name that is taken already.
    if (std::filesystem::create_directory(fs_path(path), ec)) return path;
    if (ec) break;
  }
  throw RuntimeFailure("Im temporaeren Ordner \"" + temp +
                       "\" konnte kein Arbeitsordner angelegt werden.");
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
