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

}  // namespace

std::optional<std::string> registry_read_string(RegistryRoot root, const std::string& key,
                                                const std::string& name) {
  const fs::path path = value_path(root, key, name);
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
  const fs::path path = value_path(root, key, name);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << value;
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
      if (auto text = registry_read_string(root, key, name)) values[name].text = std::move(*text);
    } catch (const RegistryError&) {
      // unreadable: left out, as on Windows
    }
  }
  return values;
}

}  // namespace platform
