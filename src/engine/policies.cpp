#include "engine/policies.h"

#include <algorithm>

namespace engine {

namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> clean_list(const std::vector<std::string>& raw) {
  std::vector<std::string> items;
  for (const std::string& entry : raw) {
    if (items.size() == MANAGED_LIST_MAX_ENTRIES) break;
    std::size_t begin = 0, end = entry.size();
    while (begin < end && is_blank(entry[begin])) ++begin;
    while (end > begin && is_blank(entry[end - 1])) --end;
    const std::string item = entry.substr(begin, end - begin);
    if (item.empty() || item.size() > MANAGED_ENTRY_MAX_BYTES) continue;
    // A control character has no place in a KB, a package ID or a source name; a value that holds
    // one was not written by anyone who meant it.
    if (std::any_of(item.begin(), item.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
      continue;
    }
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
  }
  return items;
}

std::vector<std::string> list_of(const std::map<std::string, platform::RegistryValue>& values,
                                 std::string_view name) {
  static_assert(is_machine_policy(policy::WINDOWS_EXCLUDED_KBS, PolicyKind::List));
  const auto it = values.find(std::string(name));
  if (it == values.end() || !it->second.list) return {};
  return clean_list(*it->second.list);
}

}  // namespace

namespace detail {

ManagedPolicy managed_policy_from(const std::map<std::string, platform::RegistryValue>& values) {
  ManagedPolicy p;
  p.excluded_windows_kbs = list_of(values, policy::WINDOWS_EXCLUDED_KBS);
  p.excluded_winget_ids = list_of(values, policy::WINGET_EXCLUDED_IDS);
  p.excluded_winget_sources = list_of(values, policy::WINGET_EXCLUDED_SOURCES);
  if (const auto it = values.find(std::string(policy::SILENT_CHECK_HOUR));
      it != values.end() && it->second.number && *it->second.number <= 23) {
    p.silent_check_hour = static_cast<int>(*it->second.number);
  }
  return p;
}

}  // namespace detail

ManagedPolicy read_managed_policy() {
  try {
    return detail::managed_policy_from(platform::registry_read_values(
        platform::RegistryRoot::LocalMachine, std::string(POLICY_KEY),
        {std::string(policy::WINDOWS_EXCLUDED_KBS), std::string(policy::WINGET_EXCLUDED_IDS),
         std::string(policy::WINGET_EXCLUDED_SOURCES), std::string(policy::SILENT_CHECK_HOUR)}));
  } catch (...) {
    return {};  // no policy key, or one that cannot be opened: nothing is managed
  }
}

int install_restart_deferrals_policy() {
  try {
    const auto values = platform::registry_read_values(platform::RegistryRoot::LocalMachine,
                                                       std::string(POLICY_KEY),
                                                       {std::string(policy::INSTALL_RESTART_DEFERRALS)});
    const auto it = values.find(std::string(policy::INSTALL_RESTART_DEFERRALS));
    if (it != values.end() && it->second.number &&
        *it->second.number <= static_cast<std::uint64_t>(INSTALL_RESTART_DEFERRALS_MAX)) {
      return static_cast<int>(*it->second.number);
    }
  } catch (...) {
    // no policy key, or one that cannot be opened: the default
  }
  return INSTALL_RESTART_DEFERRALS_DEFAULT;
}

std::vector<std::string> read_managed_list(std::string_view name) {
  try {
    return list_of(platform::registry_read_values(platform::RegistryRoot::LocalMachine,
                                                  std::string(POLICY_KEY), {std::string(name)}),
                   name);
  } catch (...) {
    return {};
  }
}

std::vector<std::string> with_managed(std::vector<std::string> own,
                                      const std::vector<std::string>& managed) {
  for (const auto& m : managed) {
    if (std::find(own.begin(), own.end(), m) == own.end()) own.push_back(m);
  }
  return own;
}

}  // namespace engine
