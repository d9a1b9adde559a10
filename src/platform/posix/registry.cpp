// POSIX stand-in for the registry: each value is a file holding its UTF-8 text, under
// CORVANE_REGISTRY_DIR (default: $XDG_CONFIG_HOME/corvane-registry), in folders named after the
// root and the key's path. Names are escaped so that no key or value can leave that folder.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/environment.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string escape_component(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '(' || c == ')' ||
        (c == '.' && !out.empty())) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out.empty() ? "%40" : out;  // the default value has the empty name
}

fs::path registry_base() {
  if (auto dir = get_env("CORVANE_REGISTRY_DIR"); dir && !dir->empty()) return *dir;
  if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return fs::path(*xdg) / "corvane-registry";
  }
  return fs::path(get_env("HOME").value_or("/tmp")) / ".config" / "corvane-registry";
}

fs::path value_path(RegistryRoot root, const std::string& key, const std::string& name) {
  fs::path p = registry_base() / (root == RegistryRoot::CurrentUser ? "HKCU" : "HKLM");
  std::string part;
  std::stringstream ss(key);
  while (std::getline(ss, part, '\\')) {
    if (!part.empty()) p /= escape_component(part);
  }
  return p / ("value." + escape_component(name));
}

// Beside a value written with a typed write: its type's name ("REG_DWORD", ...). A value without
// one is text, as every value of the untyped writes.
fs::path type_path(RegistryRoot root, const std::string& key, const std::string& name) {
  fs::path p = value_path(root, key, name);
  return p.parent_path() / ("type." + escape_component(name));
}

std::string stored_type(RegistryRoot root, const std::string& key, const std::string& name) {
  std::ifstream in(type_path(root, key, name), std::ios::binary);
  std::string type;
  if (in) std::getline(in, type);
  return type;
}

void write_file(const fs::path& path, const std::string& name, const std::string& data) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out.flush()) {
      throw RegistryError("Der Registrierungswert \"" + name + "\" konnte nicht gespeichert werden.");
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    throw RegistryError("Der Registrierungswert \"" + name +
                        "\" konnte nicht gespeichert werden: " + ec.message());
  }
}

void write_typed(RegistryRoot root, const std::string& key, const std::string& name,
                 const std::string& type, const std::string& data) {
  write_file(value_path(root, key, name), name, data);
  write_file(type_path(root, key, name), name, type);
}

}  // namespace

std::optional<std::string> registry_read_string(RegistryRoot root, const std::string& key,
                                                const std::string& name) {
  const fs::path path = value_path(root, key, name);
  if (const std::string type = stored_type(root, key, name);
      !type.empty() && type != "REG_EXPAND_SZ") {
    return std::nullopt;  // another type, as RegGetValueW restricted to text answers it
  }
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    // A key folder that may not be searched hides whether the value is there: that is a denied
    // access, not a missing value, or a later save would overwrite a value nobody has seen.
    if (ec) throw RegistryError("Der Registrierungswert \"" + name + "\" konnte nicht gelesen werden.");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  // A value that exists but cannot be read stands for a denied access.
  if (!in) throw RegistryError("Der Registrierungswert \"" + name + "\" konnte nicht gelesen werden.");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw RegistryError("Der Registrierungswert \"" + name + "\" konnte nicht gelesen werden.");
  return text.str();
}

void registry_write_string(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& value) {
  write_file(value_path(root, key, name), name, value);
  std::error_code ec;
  fs::remove(type_path(root, key, name), ec);
}

void registry_write_expand_string(RegistryRoot root, const std::string& key, const std::string& name,
                                  const std::string& value) {
  write_typed(root, key, name, "REG_EXPAND_SZ", value);
}

void registry_write_dword(RegistryRoot root, const std::string& key, const std::string& name,
                          std::uint32_t value) {
  write_typed(root, key, name, "REG_DWORD", std::to_string(value));
}

void registry_write_multi_string(RegistryRoot root, const std::string& key, const std::string& name,
                                 const std::vector<std::string>& items) {
  std::string data;
  for (const auto& item : items) data += item + '\0';
  write_typed(root, key, name, "REG_MULTI_SZ", data);
}

void registry_write_binary(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& bytes) {
  write_typed(root, key, name, "REG_BINARY", bytes);
}

void registry_delete_value(RegistryRoot root, const std::string& key, const std::string& name) {
  std::error_code ec;
  fs::remove(value_path(root, key, name), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw RegistryError("Der Registrierungswert \"" + name + "\" konnte nicht entfernt werden: " +
                        ec.message());
  }
  fs::remove(type_path(root, key, name), ec);
}

}  // namespace platform

namespace platform {

std::map<std::string, RegistryValue> registry_read_values(RegistryRoot root, const std::string& key,
                                                          const std::vector<std::string>& names) {
  std::error_code ec;
  if (!fs::is_directory(value_path(root, key, "").parent_path(), ec)) {
    throw RegistryError("Der Registrierungsschluessel \"" + key + "\" konnte nicht geoeffnet werden.");
  }
  std::map<std::string, RegistryValue> values;
  for (const auto& name : names) {
    try {
      const std::string type = stored_type(root, key, name);
      if (type == "REG_MULTI_SZ" || type == "REG_DWORD") {
        std::ifstream in(value_path(root, key, name), std::ios::binary);
        if (!in) continue;
        std::ostringstream data;
        data << in.rdbuf();
        const std::string bytes = data.str();
        if (type == "REG_DWORD") {
          values[name].number = std::stoull(bytes);
          continue;
        }
        std::vector<std::string> items;
        std::size_t begin = 0;
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
          if (i == bytes.size() || bytes[i] == '\0') {
            if (i > begin) items.push_back(bytes.substr(begin, i - begin));
            begin = i + 1;
          }
        }
        values[name].list = std::move(items);
        continue;
      }
      if (auto text = registry_read_string(root, key, name)) values[name].text = std::move(*text);
    } catch (const std::exception&) {
      // unreadable: left out, as on Windows
    }
  }
  return values;
}

}  // namespace platform
