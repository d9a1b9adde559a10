#include "engine/text.h"

namespace engine::detail {

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto begin = s.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

std::vector<std::string> trimmed_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim_string(text.substr(start, end - start));
    if (!line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool hex_run(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_hex(text[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view find_hresult(std::string_view text) {
  for (std::size_t at = text.find("0x"); at != std::string_view::npos; at = text.find("0x", at + 1)) {
    if (hex_run(text, at + 2, 8)) return text.substr(at, 10);
  }
  return {};
}

bool starts_with_guid(std::string_view text) {
  if (text.size() < 36) return false;
  std::size_t at = 0;
  for (const std::size_t run : {8, 4, 4, 4, 12}) {
    if (at > 0 && text[at++] != '-') return false;
    if (!hex_run(text, at, run)) return false;
    at += run;
  }
  return true;
}

}  // namespace engine::detail
