/*
 * Reads environment variables and the working directory as UTF-8, using the wide calls on Windows.
 */
#include "env.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "text.h"

#ifdef _WIN32
#include <windows.h>
#endif

std::optional<std::string> env_var(const char* name) {
#ifdef _WIN32
    const std::wstring wide_name = wide_from_utf8(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // The size counts the terminating null, so 0 means unset and 1 an empty value.
    if (size <= 1) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    // On success the length leaves out the null; a length of `size` or more means the value grew
    // between the two calls.
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return utf8_from_wide(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
#endif
}

std::string current_dir() {
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::current_path(error);
    return error ? std::string() : utf8_from_path(dir);
}
