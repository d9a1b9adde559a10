// The stored settings the tab flows read and write. The real program reaches the settings store
// (the registry); the tests keep the values in memory, each test its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/policies.h"
#include "platform/operation_lock.h"

namespace gui {

struct SettingsPort {
  using List = std::vector<std::string>;
  std::function<List()> get_excluded_winget_ids;
  std::function<void(const List&)> save_excluded_winget_ids;
  std::function<List()> get_excluded_winget_sources;
  std::function<void(const List&)> save_excluded_winget_sources;
  std::function<List()> get_manual_update_ids;
  std::function<void(const List&)> save_manual_update_ids;
  std::function<List()> get_excluded_windows_kbs;
  std::function<void(const List&)> save_excluded_windows_kbs;
  std::function<bool()> get_create_restore_point;
  std::function<void(bool)> save_create_restore_point;
  std::function<std::optional<std::string>()> get_skipped_update_version;
  std::function<void(const std::string&)> save_skipped_update_version;
  // The last finished scan of the Windows tab (true) or the program tab, UTC.
  std::function<std::optional<std::string>(bool windows)> get_last_scan = [](bool) {
    return std::optional<std::string>();
  };
  std::function<void(bool windows, const std::string& utc)> save_last_scan = [](bool,
                                                                               const std::string&) {};
  // What the machine policy adds, read at each call; never throws (an unreadable policy adds
  // nothing). Managed entries are never saved in the user's own lists.
  std::function<List()> get_managed_winget_ids = [] { return List(); };
  std::function<List()> get_managed_winget_sources = [] { return List(); };
  std::function<List()> get_managed_windows_kbs = [] { return List(); };
  std::function<std::optional<int>()> get_managed_silent_check_hour = [] {
    return std::optional<int>();
  };
  // The whole machine policy, for the maintenance task's values; never throws.
  std::function<engine::ManagedPolicy()> get_managed_policy = [] { return engine::ManagedPolicy(); };
};

// What a scan leaves out: the user's own list followed by the managed entries it lacks. The
// window's scans and the silent check both go by these.
SettingsPort::List scan_excluded_winget_ids(const SettingsPort& s);
SettingsPort::List scan_excluded_winget_sources(const SettingsPort& s);
SettingsPort::List scan_excluded_windows_kbs(const SettingsPort& s);

// Kept in memory; lists are stored the way the settings store stores them (distinct, ascending by
// code point), so that a flow sees in a test what it would read back from the registry.
SettingsPort memory_settings();
// The settings store itself.
SettingsPort store_settings();

// The machine-wide lock of one operation at a time that the window shares with the unattended
// installation. Its calls belong to the user-interface thread (the Win32 lock is a mutex owned by
// the thread that took it). Empty functions: no lock, as in the flows' tests.
struct OperationLockPort {
  std::function<platform::LockAttempt()> try_acquire;
  std::function<void()> release;
  // "HH:MM" since when the unattended installation runs, as it wrote it; none when unknown.
  std::function<std::optional<std::string>()> running_since;
};
// platform::OperationLock and the time the installation wrote.
OperationLockPort machine_operation_lock();

}  // namespace gui
