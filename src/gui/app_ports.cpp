#include "gui/app_ports.h"

#include <algorithm>
#include <memory>

#include "engine/policies.h"
#include "settings_store/settings_store.h"

namespace gui {

namespace {

std::vector<std::string> stored_form(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

}  // namespace

SettingsPort memory_settings() {
  struct Memory {
    SettingsPort::List winget_ids, winget_sources, manual_ids, windows_kbs;
    bool restore_point = false;
    std::optional<std::string> skipped;
    std::optional<std::string> last_windows_scan, last_program_scan;
  };
  auto m = std::make_shared<Memory>();
  SettingsPort s;
  s.get_excluded_winget_ids = [m] { return m->winget_ids; };
  s.save_excluded_winget_ids = [m](const auto& v) { m->winget_ids = stored_form(v); };
  s.get_excluded_winget_sources = [m] { return m->winget_sources; };
  s.save_excluded_winget_sources = [m](const auto& v) { m->winget_sources = stored_form(v); };
  s.get_manual_update_ids = [m] { return m->manual_ids; };
  s.save_manual_update_ids = [m](const auto& v) { m->manual_ids = stored_form(v); };
  s.get_excluded_windows_kbs = [m] { return m->windows_kbs; };
  s.save_excluded_windows_kbs = [m](const auto& v) { m->windows_kbs = stored_form(v); };
  s.get_create_restore_point = [m] { return m->restore_point; };
  s.save_create_restore_point = [m](bool on) { m->restore_point = on; };
  s.get_skipped_update_version = [m] { return m->skipped; };
  s.save_skipped_update_version = [m](const std::string& v) {
    m->skipped = v.empty() ? std::nullopt : std::optional<std::string>(v);
  };
  s.get_last_scan = [m](bool windows) {
    return windows ? m->last_windows_scan : m->last_program_scan;
  };
  s.save_last_scan = [m](bool windows, const std::string& utc) {
    (windows ? m->last_windows_scan : m->last_program_scan) = utc;
  };
  return s;
}

SettingsPort store_settings() {
  namespace st = settings_store;
  SettingsPort s;
  s.get_excluded_winget_ids = st::get_excluded_winget_ids;
  s.save_excluded_winget_ids = st::save_excluded_winget_ids;
  s.get_excluded_winget_sources = st::get_excluded_winget_sources;
  s.save_excluded_winget_sources = st::save_excluded_winget_sources;
  s.get_manual_update_ids = st::get_manual_update_ids;
  s.save_manual_update_ids = st::save_manual_update_ids;
  s.get_excluded_windows_kbs = st::get_excluded_windows_kbs;
  s.save_excluded_windows_kbs = st::save_excluded_windows_kbs;
  s.get_create_restore_point = st::get_create_restore_point;
  s.save_create_restore_point = st::save_create_restore_point;
  s.get_skipped_update_version = st::get_skipped_update_version;
  s.save_skipped_update_version = st::save_skipped_update_version;
  s.get_last_scan = st::get_last_scan;
  s.save_last_scan = st::save_last_scan;
  s.get_managed_winget_ids = [] { return engine::read_managed_policy().excluded_winget_ids; };
  s.get_managed_winget_sources = [] {
    return engine::read_managed_policy().excluded_winget_sources;
  };
  s.get_managed_windows_kbs = [] {
    // Written as an administrator would type them: "KB5034441" matches the update key 5034441.
    SettingsPort::List kbs;
    for (const auto& kb : engine::read_managed_policy().excluded_windows_kbs) {
      const std::string key = st::normalize_windows_kb(kb);
      if (std::find(kbs.begin(), kbs.end(), key) == kbs.end()) kbs.push_back(key);
    }
    return kbs;
  };
  s.get_managed_silent_check_hour = [] { return engine::read_managed_policy().silent_check_hour; };
  s.get_managed_policy = [] { return engine::read_managed_policy(); };
  return s;
}

SettingsPort::List scan_excluded_winget_ids(const SettingsPort& s) {
  return engine::with_managed(s.get_excluded_winget_ids(), s.get_managed_winget_ids());
}
SettingsPort::List scan_excluded_winget_sources(const SettingsPort& s) {
  return engine::with_managed(s.get_excluded_winget_sources(), s.get_managed_winget_sources());
}
SettingsPort::List scan_excluded_windows_kbs(const SettingsPort& s) {
  return engine::with_managed(s.get_excluded_windows_kbs(), s.get_managed_windows_kbs());
}

}  // namespace gui
