#include "engine/policies.h"

#include <algorithm>
#include <cctype>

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

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::uint64_t> number_of(const std::map<std::string, platform::RegistryValue>& values,
                                       std::string_view name) {
  const auto it = values.find(std::string(name));
  if (it == values.end() || !it->second.number) return std::nullopt;
  return it->second.number;
}

std::optional<bool> flag_of(const std::map<std::string, platform::RegistryValue>& values,
                            std::string_view name) {
  const auto n = number_of(values, name);
  if (!n || *n > 1) return std::nullopt;  // only the template's own 0 and 1 mean anything
  return *n == 1;
}

std::optional<int> bounded_of(const std::map<std::string, platform::RegistryValue>& values,
                              std::string_view name, std::uint64_t max) {
  const auto n = number_of(values, name);
  if (!n || *n > max) return std::nullopt;
  return static_cast<int>(*n);
}

bool two_digits(std::string_view s, int max, int& out) {
  if (s.size() != 2 || !std::isdigit(static_cast<unsigned char>(s[0])) ||
      !std::isdigit(static_cast<unsigned char>(s[1]))) {
    return false;
  }
  out = (s[0] - '0') * 10 + (s[1] - '0');
  return out <= max;
}

}  // namespace

std::optional<ManagedPolicy::Restart> parse_install_restart(std::string_view text) {
  ManagedPolicy::Restart r;
  if (text == "never") return r;
  if (text == "if-needed") {
    r.rule = InstallRestartRule::if_needed;
    return r;
  }
  if (text.size() == 8 && text.substr(0, 3) == "at=" && text[5] == ':' &&
      two_digits(text.substr(3, 2), 23, r.hour) && two_digits(text.substr(6, 2), 59, r.minute)) {
    r.rule = InstallRestartRule::at;
    return r;
  }
  return std::nullopt;
}

std::uint8_t week_days_from_names(const std::vector<std::string>& names) {
  static constexpr std::array<std::string_view, 7> LONG = {"montag",  "dienstag", "mittwoch",
                                                           "donnerstag", "freitag", "samstag",
                                                           "sonntag"};
  std::uint8_t days = 0;
  for (const auto& name : names) {
    const std::string n = lower(name);
    for (std::size_t i = 0; i < 7; ++i) {
      if (n == lower(WEEK_DAY_SHORT[i]) || n == LONG[i]) days |= static_cast<std::uint8_t>(1u << i);
    }
  }
  return days;
}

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
  p.install_task_enabled = flag_of(values, policy::INSTALL_TASK_ENABLED);
  if (const std::uint8_t days = week_days_from_names(list_of(values, policy::INSTALL_TASK_DAYS))) {
    p.install_task_days = days;
  }
  p.install_task_hour = bounded_of(values, policy::INSTALL_TASK_HOUR, 23);
  std::uint8_t sources = 0;
  for (const auto& name : list_of(values, policy::INSTALL_SOURCES)) {
    if (const auto s = install_source_from_name(lower(name))) {
      sources |= static_cast<std::uint8_t>(1u << static_cast<int>(*s));
    }
  }
  if (sources) p.install_sources = sources;
  if (const auto it = values.find(std::string(policy::INSTALL_RESTART));
      it != values.end() && it->second.text) {
    std::string text = lower(*it->second.text);
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; }),
               text.end());
    p.install_restart = parse_install_restart(text);
  }
  p.install_restart_deferrals =
      bounded_of(values, policy::INSTALL_RESTART_DEFERRALS, INSTALL_RESTART_DEFERRALS_MAX);
  p.install_mains_power_only = flag_of(values, policy::INSTALL_MAINS_POWER_ONLY);
  p.install_allow_metered = flag_of(values, policy::INSTALL_ALLOW_METERED);
  return p;
}

}  // namespace detail

namespace {
// Every value of the table that is not a web address (those have their own reader).
std::vector<std::string> read_names() {
  std::vector<std::string> names;
  for (const auto& v : MACHINE_POLICY_VALUES) {
    if (v.kind != PolicyKind::Text || v.name == policy::INSTALL_RESTART) names.emplace_back(v.name);
  }
  return names;
}
}  // namespace

ManagedPolicy read_managed_policy() {
  try {
    return detail::managed_policy_from(platform::registry_read_values(
        platform::RegistryRoot::LocalMachine, std::string(POLICY_KEY), read_names()));
  } catch (...) {
    return {};  // no policy key, or one that cannot be opened: nothing is managed
  }
}

int install_restart_deferrals_policy() {
  return read_managed_policy().install_restart_deferrals.value_or(INSTALL_RESTART_DEFERRALS_DEFAULT);
}
std::optional<bool> install_mains_power_only_policy() {
  return read_managed_policy().install_mains_power_only;
}
bool install_allow_metered_policy() { return read_managed_policy().install_allow_metered.value_or(false); }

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
