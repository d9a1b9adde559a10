#include "engine/program_folder.h"

#include <exception>
#include <vector>

namespace engine {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// "/", a drive ("C:" or "C:\\") or a network share ("\\\\server\\share"): nothing above it.
bool is_root(const std::string& p) {
  if (p == "/" || (p.size() == 2 && p[1] == ':')) return true;
  if (p.size() == 3 && p[1] == ':' && is_separator(p[2])) return true;
  if (p.size() > 2 && is_separator(p[0]) && is_separator(p[1])) {
    const std::size_t server_end = p.find_first_of("\\/", 2);
    return server_end != std::string::npos &&
           p.find_first_of("\\/", server_end + 1) == std::string::npos;
  }
  return false;
}

std::optional<std::string> parent_of(const std::string& p) {
  if (is_root(p)) return std::nullopt;
  const std::size_t cut = p.find_last_of("\\/");
  if (cut == std::string::npos) return std::nullopt;  // a bare name: nothing above it to name
  std::string parent = p.substr(0, cut);
  if (parent.empty()) return std::string("/");
  if (parent.size() == 2 && parent[1] == ':') parent += p[cut];
  return parent;
}

}  // namespace

AdminsOnlyCheck system_admins_only_check() {
  return [](const std::string& path, platform::AccessScope scope) {
    return platform::check_admins_only(path, scope);
  };
}

std::vector<std::string> item_and_folders_above(std::string path) {
  while (path.size() > 1 && is_separator(path.back()) && !is_root(path)) path.pop_back();
  std::vector<std::string> items;
  for (std::optional<std::string> p = path; p; p = parent_of(*p)) items.push_back(*p);
  return items;
}

std::optional<std::string> admins_only_failure(const std::string& path, std::size_t own_levels,
                                               const AdminsOnlyCheck& check) {
  const std::vector<std::string> items = item_and_folders_above(path);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    const auto scope =
        i < own_levels ? platform::AccessScope::Item : platform::AccessScope::Ancestor;
    platform::AccessCheck found;
    try {
      found = check(item, scope);
    } catch (const std::exception& e) {
      found = {};
      found.detail = e.what();
    }
    if (found.examined && found.admins_only) continue;
    std::string why = found.examined ? "\"" + item + "\" koennen auch andere aendern"
                                     : "\"" + item + "\" konnte nicht geprueft werden";
    if (!found.detail.empty()) why += ": " + found.detail;
    return why;
  }
  return std::nullopt;
}

}  // namespace engine
