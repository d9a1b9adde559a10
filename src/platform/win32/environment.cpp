#include <windows.h>

#include <string>

#include "platform/environment.h"
#include "platform/environment_detail.h"
#include "platform/text.h"

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wname = widen(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  const DWORD m = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(m < n ? m : n - 1);
  return narrow(value);
}

void set_env(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

namespace detail {
std::string system_temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  std::string temp = n ? narrow(std::wstring_view(buffer, n)) : "C:\\Windows\\Temp\\";
  if (temp.size() > 3 && temp.back() == '\\') temp.pop_back();
  return temp;
}
}  // namespace detail

std::string own_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
