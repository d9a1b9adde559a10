#pragma once
// Text conversions shared by every role. Inside fakewin all text is UTF-8 in std::string; UTF-16
// appears only at the Win32 boundary.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#ifdef _WIN32
std::string utf8_from_wide(std::wstring_view text);
std::wstring wide_from_utf8(std::string_view text);
#endif

std::string ascii_lower(std::string_view text);

// "610d0a" -> "a\r\n"; nullopt unless the text is an even number of hex digits.
std::optional<std::string> decode_hex(std::string_view hex);

// A decimal number without sign or spaces that fits MAX; nullopt otherwise.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max);

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

// One line of JSON without the line break. Bytes that are not UTF-8 (possible in POSIX arguments)
// become U+FFFD instead of aborting the call: the journal must be written whatever arrives.
std::string json_text(const nlohmann::json& value);
