#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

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

namespace {
// The 64-bit view for the machine's keys, as registry_read_values reads them: what Windows and
// Group Policy see.
void write_value(RegistryRoot root, const std::string& key, const std::string& name, DWORD type,
                 const void* data, std::size_t size) {
  HKEY handle = nullptr;
  const REGSAM view = root == RegistryRoot::LocalMachine ? KEY_WOW64_64KEY : 0;
  LSTATUS s = RegCreateKeyExW(root_key(root), widen(key).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | view, nullptr, &handle, nullptr);
  if (s == ERROR_SUCCESS) {
    s = RegSetValueExW(handle, widen(name).c_str(), 0, type, static_cast<const BYTE*>(data),
                       static_cast<DWORD>(size));
    RegCloseKey(handle);
  }
  if (s != ERROR_SUCCESS) {
    throw RegistryError("Der Registrierungswert \"" + name +
                        "\" konnte nicht gespeichert werden (Windows-Fehler " +
                        std::to_string(s) + ").");
  }
}

void write_text(RegistryRoot root, const std::string& key, const std::string& name, DWORD type,
                const std::string& value) {
  const std::wstring wvalue = widen(value);
  write_value(root, key, name, type, wvalue.c_str(), (wvalue.size() + 1) * sizeof(wchar_t));
}
}  // namespace

void registry_write_string(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& value) {
  write_text(root, key, name, REG_SZ, value);
}

void registry_write_expand_string(RegistryRoot root, const std::string& key, const std::string& name,
                                  const std::string& value) {
  write_text(root, key, name, REG_EXPAND_SZ, value);
}

void registry_write_dword(RegistryRoot root, const std::string& key, const std::string& name,
                          std::uint32_t value) {
  const DWORD v = value;
  write_value(root, key, name, REG_DWORD, &v, sizeof v);
}

void registry_write_multi_string(RegistryRoot root, const std::string& key, const std::string& name,
                                 const std::vector<std::string>& items) {
  std::wstring data;
  for (const auto& item : items) {
    data += widen(item);
    data.push_back(L'\0');
  }
  data.push_back(L'\0');
  write_value(root, key, name, REG_MULTI_SZ, data.c_str(), data.size() * sizeof(wchar_t));
}

void registry_write_binary(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& bytes) {
  write_value(root, key, name, REG_BINARY, bytes.data(), bytes.size());
}

void registry_delete_value(RegistryRoot root, const std::string& key, const std::string& name) {
  HKEY handle = nullptr;
  const REGSAM view = root == RegistryRoot::LocalMachine ? KEY_WOW64_64KEY : 0;
  LSTATUS s = RegOpenKeyExW(root_key(root), widen(key).c_str(), 0, KEY_SET_VALUE | view, &handle);
  if (s == ERROR_SUCCESS) {
    s = RegDeleteValueW(handle, widen(name).c_str());
    RegCloseKey(handle);
  }
  if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND && s != ERROR_PATH_NOT_FOUND) {
    throw RegistryError("Der Registrierungswert \"" + name +
                        "\" konnte nicht entfernt werden (Windows-Fehler " + std::to_string(s) +
                        ").");
  }
}

}  // namespace platform

namespace platform {

std::map<std::string, RegistryValue> registry_read_values(RegistryRoot root, const std::string& key,
                                                          const std::vector<std::string>& names) {
  HKEY handle = nullptr;
  const LSTATUS s = RegOpenKeyExW(root_key(root), widen(key).c_str(), 0,
                                  KEY_QUERY_VALUE | KEY_WOW64_64KEY, &handle);
  if (s != ERROR_SUCCESS) {
    throw RegistryError("Der Registrierungsschluessel \"" + key +
                        "\" konnte nicht geoeffnet werden (Windows-Fehler " + std::to_string(s) + ").");
  }
  std::map<std::string, RegistryValue> values;
  for (const auto& name : names) {
    const std::wstring wname = widen(name);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(handle, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
    std::vector<BYTE> data(size + sizeof(wchar_t) * 2, 0);
    DWORD got = size;
    if (RegQueryValueExW(handle, wname.c_str(), nullptr, &type, data.data(), &got) != ERROR_SUCCESS) continue;
    RegistryValue value;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), got / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      value.text = narrow(text);
    } else if (type == REG_MULTI_SZ) {
      // Cut at the size read, whatever terminators the writer left off or added; the buffer's
      // two extra zero characters end an unterminated last string.
      const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
      const std::size_t count = got / sizeof(wchar_t);
      std::vector<std::string> items;
      std::size_t begin = 0;
      for (std::size_t i = 0; i <= count; ++i) {
        if (i == count || chars[i] == L'\0') {
          if (i > begin) items.push_back(narrow(std::wstring(chars + begin, i - begin)));
          begin = i + 1;
        }
      }
      value.list = std::move(items);
    } else if (type == REG_DWORD && got >= 4) {
      DWORD n = 0;
      std::memcpy(&n, data.data(), 4);
      value.number = n;
    } else if (type == REG_QWORD && got >= 8) {
      std::uint64_t n = 0;
      std::memcpy(&n, data.data(), 8);
      value.number = n;
    } else {
      continue;
    }
    values.emplace(name, std::move(value));
  }
  RegCloseKey(handle);
  return values;
}

}  // namespace platform
