#include <windows.h>
// The FOLDERID_ values are defined here rather than taken from a library.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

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

namespace {

std::string from_system(REFKNOWNFOLDERID id, const char* standard) {
  // KF_FLAG_DONT_VERIFY: the path even when the folder does not exist (yet); whether something is
  // in it is the caller's question.
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::string result;
  if (SUCCEEDED(hr) && path && *path) result = narrow(path);
  CoTaskMemFree(path);
  // The standard place is no guess a user could steer: the system only fails to answer for a
  // folder it does not know.
  return result.empty() ? std::string(standard) : result;
}

std::string system_directory() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) {
    return from_system(FOLDERID_Windows, "C:\\Windows") + "\\System32";
  }
  return narrow(std::wstring_view(buffer, n));
}

}  // namespace

std::string known_folder(KnownFolder folder) {
  if (auto overridden = detail::known_folder_override(folder)) return *overridden;
  switch (folder) {
    case KnownFolder::SystemRoot:
      return from_system(FOLDERID_Windows, "C:\\Windows");
    case KnownFolder::System32:
      return system_directory();
    case KnownFolder::ProgramFiles:
      return from_system(FOLDERID_ProgramFiles, "C:\\Program Files");
    case KnownFolder::ProgramFilesX86:
      return from_system(FOLDERID_ProgramFilesX86, "C:\\Program Files (x86)");
    case KnownFolder::CommonProgramFiles:
      return from_system(FOLDERID_ProgramFilesCommon, "C:\\Program Files\\Common Files");
    case KnownFolder::CommonProgramFilesX86:
      return from_system(FOLDERID_ProgramFilesCommonX86, "C:\\Program Files (x86)\\Common Files");
    case KnownFolder::ProgramData:
      return from_system(FOLDERID_ProgramData, "C:\\ProgramData");
    case KnownFolder::LocalAppData:
      return from_system(FOLDERID_LocalAppData, "");
    case KnownFolder::Temp:
      return detail::temp_folder();
    case KnownFolder::Profile:
      // From the machine's profile list, which only administrators change.
      return from_system(FOLDERID_Profile, "");
    case KnownFolder::Documents:
      return from_system(FOLDERID_Documents, "");
    case KnownFolder::SystemDrive: {
      const std::string windows = known_folder(KnownFolder::SystemRoot);
      if (windows.size() >= 2 && windows[1] == ':') return windows.substr(0, 2);
      return "C:";
    }
  }
  return {};
}

std::string own_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

Architecture native_architecture() {
  // Looked up rather than linked, so that a system without it still starts the program.
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto query = kernel32 ? reinterpret_cast<IsWow64Process2Fn>(
                                    reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process2")))
                              : nullptr;
  USHORT process = 0, native = 0;
  if (!query || !query(GetCurrentProcess(), &process, &native)) return Architecture::X64;
  switch (native) {
    case IMAGE_FILE_MACHINE_AMD64:
      return Architecture::X64;
    case 0xAA64:  // IMAGE_FILE_MACHINE_ARM64
      return Architecture::Arm64;
    default:
      return Architecture::Other;
  }
}

}  // namespace platform
