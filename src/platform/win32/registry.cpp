#include <windows.h>

#include <string>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform {
namespace {
HKEY root_key(RegistryRoot root) {
  return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Missing and of another type count as no value; everything else is a failure of the caller's.
std::optional<std::string> not_found_or_throw(LSTATUS s, const std::string& name) {
  if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND || s == ERROR_UNSUPPORTED_TYPE) {
    return std::nullopt;
  }
  throw RegistryError("Der Registrierungswert \"" + name +
                      "\" konnte nicht gelesen werden (Windows-Fehler " + std::to_string(s) + ").");
}
}  // namespace

std::optional<std::string> registry_read_string(RegistryRoot root, const std::string& key,
                                                const std::string& name) {
  const std::wstring wkey = widen(key), wname = widen(name);
  DWORD type = 0, size = 0;
  // RRF_NOEXPAND: an expandable value is returned as stored.
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  for (int attempt = 0; attempt < 4; ++attempt) {
    LSTATUS s = RegGetValueW(root_key(root), wkey.c_str(), wname.c_str(), flags, &type, nullptr, &size);
    if (s != ERROR_SUCCESS) return not_found_or_throw(s, name);
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    s = RegGetValueW(root_key(root), wkey.c_str(), wname.c_str(), flags, &type, value.data(), &got);
    if (s == ERROR_MORE_DATA) continue;  // the value grew between the two calls
    if (s != ERROR_SUCCESS) return not_found_or_throw(s, name);
    value.resize(got / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return narrow(value);
  }
  return std::nullopt;
}

void registry_write_string(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& value) {
  HKEY handle = nullptr;
  LSTATUS s = RegCreateKeyExW(root_key(root), widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &handle, nullptr);
  if (s == ERROR_SUCCESS) {
    const std::wstring wvalue = widen(value);
    s = RegSetValueExW(handle, widen(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(wvalue.c_str()),
                       static_cast<DWORD>((wvalue.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
  }
  if (s != ERROR_SUCCESS) {
    throw RegistryError("Der Registrierungswert \"" + name +
                        "\" konnte nicht gespeichert werden (Windows-Fehler " +
                        std::to_string(s) + ").");
  }
}

}  // namespace platform
