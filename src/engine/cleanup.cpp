#include "engine/text.h"
#include "engine/cleanup.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/environment.h"

namespace engine {

using platform::DirEntry;
using platform::EntryKind;
using platform::FileError;
using platform::join_path;

namespace {

void emit(const LogCallback& log, const std::string& line) {
  if (log) log(line);
}


std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_locked_error(const FileError& e) {
  return std::find(std::begin(detail::LOCKED_FILE_WINERRORS),
                   std::end(detail::LOCKED_FILE_WINERRORS),
                   e.code) != std::end(detail::LOCKED_FILE_WINERRORS);
}

// Access denied, sharing and lock violations: the failures that a cleared read-only attribute can
// turn into success (or that at least are worth the one retry).
bool is_permission_error(const FileError& e) {
  return e.code == 5 || e.code == 32 || e.code == 33;
}

// The direct entries of a folder, names kept.
struct NamedEntry {
  std::string name;
  EntryKind kind;
  std::uint64_t size;
};

FileError list_entries(const std::string& folder, std::vector<NamedEntry>& out, bool sizes) {
  platform::ListOptions options;
  options.sizes = sizes;
  return platform::list_directory(
      folder, [&](const DirEntry& e) { out.push_back({std::string(e.name), e.kind, e.size}); },
      options);
}

// Names of the real folders (no links) directly in `folder`, in the order Windows lists them
// (case-insensitive by name), so that every build and every file system gives the same order.
std::vector<std::string> subfolder_names(const std::string& folder) {
  std::vector<std::string> names;
  platform::ListOptions options;
  options.sizes = false;
  platform::list_directory(
      folder,
      [&](const DirEntry& e) {
        if (e.kind == EntryKind::Directory) names.emplace_back(e.name);
      },
      options);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::make_pair(ascii_lower(a), a) < std::make_pair(ascii_lower(b), b);
  });
  return names;
}

// `base` followed by `parts`, when each of the parts is a real folder; no value otherwise. A link
// anywhere below `base` could point into the system, and an elevated cleaning must never reach
// through it.
std::optional<std::string> real_folder_below(const std::string& base,
                                             std::initializer_list<std::string_view> parts) {
  std::string path = base;
  for (const auto part : parts) {
    path = join_path(path, part);
    if (!platform::is_real_directory(path)) return std::nullopt;
  }
  return path;
}

std::string same_path_key(const std::string& path) {
  std::string p = platform::absolute_path(path);
  std::replace(p.begin(), p.end(), '/', '\\');
  return platform::fold_case(p);
}

// Runs "net" and logs its trimmed output, if any. A failure to run it (time-out, not found) is
// raised; its exit code and error output are not judged: the cleaning goes on either way.
void run_net(const Command& cmd, const LogCallback& log) {
  const auto r = _run(cmd, 30, detail::CONSOLE_OEM_ENCODING);
  const std::string out = detail::trim_string(r.stdout_text);
  if (!out.empty()) emit(log, out);
}

std::uint64_t sum_of_sizes(const std::vector<std::string>& folders) {
  std::uint64_t total = 0;
  for (const auto& f : folders) total += get_folder_size(f);
  return total;
}

int clean_each(const std::vector<std::string>& folders, const LogCallback& log) {
  int failures = 0;
  for (const auto& f : folders) failures += _clean_folder_contents(f, {}, log);
  return failures;
}

struct CacheFile {
  std::string path;
  std::uint64_t size;
};

bool matches_cache_name(const std::string& name, std::string_view prefix) {
  const std::string lower = ascii_lower(name);
  return lower.size() >= prefix.size() + 3 && lower.compare(0, prefix.size(), prefix) == 0 &&
         lower.compare(lower.size() - 3, 3, ".db") == 0;
}

std::vector<CacheFile> thumbnail_cache_files() {
  std::vector<CacheFile> files;
  const std::string local = platform::known_folder(platform::KnownFolder::LocalAppData);
  if (local.empty()) return files;
  const auto explorer = real_folder_below(local, {"Microsoft", "Windows", "Explorer"});
  if (!explorer) return files;
  std::vector<NamedEntry> entries;
  list_entries(*explorer, entries, true);
  std::sort(entries.begin(), entries.end(),
            [](const NamedEntry& a, const NamedEntry& b) { return a.name < b.name; });
  for (const std::string_view prefix : {"thumbcache_", "iconcache_"}) {
    for (const auto& e : entries) {
      if (e.kind != EntryKind::Directory && matches_cache_name(e.name, prefix)) {
        files.push_back({join_path(*explorer, e.name), e.size});
      }
    }
  }
  return files;
}

std::string file_name_of(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// --- targets ---

namespace detail {
const std::vector<std::string> CHROMIUM_PROFILE_CACHES = {
    "Cache",           "Code Cache",
    "GPUCache",        "DawnGraphiteCache",
    "DawnWebGPUCache", join_path("Service Worker", "CacheStorage"),
    join_path("Service Worker", "ScriptCache"),
};

std::vector<std::string> wer_paths() {
  const std::string wer = join_path(
      join_path(join_path(platform::known_folder(platform::KnownFolder::ProgramData), "Microsoft"),
                "Windows"),
      "WER");
  return {join_path(wer, "ReportQueue"), join_path(wer, "ReportArchive")};
}

const std::vector<std::string> WER_PATHS = wer_paths();
}  // namespace detail

std::uint64_t CleanupTarget::get_size() const {
  return size_fn ? size_fn() : get_folder_size(path);
}

int CleanupTarget::clean(const LogCallback& log) const {
  return clean_fn ? clean_fn(log) : _clean_folder_contents(path, stop_services, log);
}

std::vector<CleanupTarget> make_cleanup_targets() {
  const std::string windows = platform::known_folder(platform::KnownFolder::SystemRoot);
  const std::string distribution = join_path(windows, "SoftwareDistribution");
  const std::vector<std::string> wer = detail::wer_paths();

  std::vector<CleanupTarget> t;
  t.push_back({"wu_download_cache", "Windows Update Download-Cache",
               join_path(distribution, "Download"), {"wuauserv", "bits"}, nullptr, nullptr});
  t.push_back({"windows_temp", "Windows-Temp-Ordner", join_path(windows, "Temp"), {}, nullptr,
               nullptr});
  t.push_back({"user_temp", "Benutzer-Temp-Ordner", "", {},
               [] { return sum_of_sizes(_user_temp_dirs()); },
               [](const LogCallback& log) { return clean_each(_user_temp_dirs(), log); }});
  t.push_back({"recycle_bin", "Papierkorb", "", {}, [] { return get_recycle_bin_size(); },
               [](const LogCallback& log) { return clean_recycle_bin(log); }});
  t.push_back({"delivery_optimization", "Delivery-Optimization-Cache",
               join_path(distribution, "DeliveryOptimization"), {"DoSvc"}, nullptr, nullptr});
  t.push_back({"wer_reports", "Windows-Fehlerberichte", "", {},
               [wer] { return sum_of_sizes(wer); },
               [wer](const LogCallback& log) { return clean_each(wer, log); }});
  t.push_back({"thumbnail_cache", "Miniaturbild-Cache", "", {},
               [] { return _thumbnail_cache_size(); },
               [](const LogCallback& log) { return _thumbnail_cache_clean(log); }});
  struct Browser {
    const char* key;
    const char* title;
    std::vector<std::string> (*dirs)();
    const char* exe;
    const char* display;
  };
  for (const Browser& b : {Browser{"chrome_cache", "Chrome-Cache", _chrome_cache_dirs,
                                   "chrome.exe", "Chrome"},
                           Browser{"edge_cache", "Edge-Cache", _edge_cache_dirs, "msedge.exe",
                                   "Edge"},
                           Browser{"firefox_cache", "Firefox-Cache", _firefox_cache_dirs,
                                   "firefox.exe", "Firefox"}}) {
    t.push_back({b.key, b.title, "", {},
                 [dirs = b.dirs] { return sum_of_sizes(dirs()); },
                 [dirs = b.dirs, exe = std::string(b.exe),
                  display = std::string(b.display)](const LogCallback& log) {
                   return _browser_cache_clean(dirs(), exe, display, log);
                 }});
  }
  return t;
}

const std::vector<CleanupTarget> CLEANUP_TARGETS = make_cleanup_targets();

// --- sizes ---

std::string format_bytes(std::uint64_t bytes) {
  char buffer[64];
  const double b = static_cast<double>(bytes);
  if (bytes >= 1073741824ull) {
    std::snprintf(buffer, sizeof buffer, "%.2f GB", b / 1073741824.0);
  } else if (bytes >= 1048576ull) {
    std::snprintf(buffer, sizeof buffer, "%.1f MB", b / 1048576.0);
  } else if (bytes >= 1024ull) {
    std::snprintf(buffer, sizeof buffer, "%.1f KB", b / 1024.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu B", static_cast<unsigned long long>(bytes));
  }
  return buffer;
}

std::uint64_t get_folder_size(const std::string& path) {
  if (!platform::is_real_directory(path)) return 0;
  std::uint64_t total = 0;
  // An explicit stack: trees of any depth, no recursion. One listing per folder, and the name of a
  // subfolder is the only thing that becomes a string.
  std::vector<std::string> stack{path};
  std::string current;
  platform::ListOptions options;
  options.follow_path_link = false;
  const std::function<void(const DirEntry&)> visit = [&](const DirEntry& e) {
    if (e.kind == EntryKind::Directory) {
      stack.push_back(join_path(current, e.name));
    } else {
      total += e.size;
    }
  };
  while (!stack.empty()) {
    current = std::move(stack.back());
    stack.pop_back();
    platform::list_directory(current, visit, options);
  }
  return total;
}

std::uint64_t get_recycle_bin_size() {
  const auto info = platform::query_recycle_bin();
  return info.result != 0 || info.size < 0 ? 0 : static_cast<std::uint64_t>(info.size);
}

int clean_recycle_bin(const LogCallback& log) {
  const long result = platform::empty_recycle_bin(
      detail::SHERB_NOCONFIRMATION | detail::SHERB_NOPROGRESSUI | detail::SHERB_NOSOUND);
  if (result == 0) return 0;
  emit(log, "Papierkorb leeren: Windows meldet Fehlercode " + std::to_string(result) + ".");
  return 1;
}

// --- emptying ---

FileError _remove_file(const std::string& path) {
  FileError e = platform::remove_file(path);
  if (!e || !is_permission_error(e)) return e;
  platform::clear_readonly(path);
  return platform::remove_file(path);
}

namespace {
FileError remove_directory_with_retry(const std::string& path) {
  FileError e = platform::remove_directory(path);
  if (!e || !is_permission_error(e)) return e;
  platform::clear_readonly(path);
  return platform::remove_directory(path);
}
}  // namespace

FileError _rmtree_best_effort(const std::string& path) {
  FileError first;
  auto keep = [&first](FileError e) {
    if (e && !first) first = std::move(e);
  };
  // Post-order without recursion: a folder is met twice, first to empty it of its files and to
  // queue its subfolders, then, once they are done, to remove it.
  struct Frame {
    std::string path;
    bool emptied;
  };
  std::vector<Frame> stack{{path, false}};
  std::vector<std::string> subfolders;
  std::string child;  // reused: no allocation per file once it has grown
  platform::ListOptions options;
  options.sizes = false;
  options.follow_path_link = false;
  while (!stack.empty()) {
    if (stack.back().emptied) {
      keep(remove_directory_with_retry(stack.back().path));
      stack.pop_back();
      continue;
    }
    stack.back().emptied = true;
    const std::string current = stack.back().path;
    subfolders.clear();
    keep(platform::list_directory(
        current,
        [&](const DirEntry& e) {
          if (e.kind == EntryKind::Directory) {
            subfolders.push_back(join_path(current, e.name));
            return;
          }
          child.assign(current);
          child.push_back(platform::PATH_SEPARATOR);
          child.append(e.name);
          keep(_remove_file(child));
        },
        options));
    for (auto& s : subfolders) stack.push_back({std::move(s), false});
  }
  return first;
}

void _log_locked_summary(const std::vector<std::string>& names, const LogCallback& log) {
  if (names.empty()) return;
  std::string preview;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
    if (i) preview += ", ";
    preview += names[i];
  }
  if (names.size() > 3) preview += " und " + std::to_string(names.size() - 3) + " weitere";
  emit(log, std::to_string(names.size()) + " Eintraege noch in Benutzung, uebersprungen: " +
                preview);
}

int _clean_folder_contents(const std::string& folder, const std::vector<std::string>& services,
                           const LogCallback& log) {
  for (const auto& svc : services) {
    emit(log, "Stoppe Dienst '" + svc + "' ...");
    run_net({"net", "stop", svc, "/y"}, log);
  }
  int failures = 0;
  std::vector<std::string> in_use;
  auto finish = [&] {
    _log_locked_summary(in_use, log);
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
      emit(log, "Starte Dienst '" + *it + "' neu ...");
      run_net({"net", "start", *it}, log);
    }
  };
  FileError unlistable;
  try {
    // A folder that is itself a link is not emptied: what it points to is no cache of ours.
    if (platform::is_real_directory(folder)) {
      std::vector<NamedEntry> entries;
      unlistable = list_entries(folder, entries, false);
      if (!unlistable) {
        for (const auto& entry : entries) {
          const std::string child = join_path(folder, entry.name);
          const FileError e = entry.kind == EntryKind::Directory ? _rmtree_best_effort(child)
                                                                 : _remove_file(child);
          if (!e) continue;
          ++failures;
          if (is_locked_error(e)) {
            in_use.push_back(entry.name);
          } else {
            emit(log, "Konnte nicht loeschen: " + entry.name + " (" + e.text + ")");
          }
        }
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (unlistable) {
    throw RuntimeFailure("Ordner konnte nicht gelesen werden: " + folder + " (" + unlistable.text +
                         ")");
  }
  return failures;
}

// --- folder lists ---

std::vector<std::string> _local_appdata_dirs() {
  std::vector<std::string> dirs;
  std::set<std::string> seen;
  auto add = [&](const std::optional<std::string>& dir) {
    if (dir && !dir->empty() && platform::is_real_directory(*dir) &&
        seen.insert(same_path_key(*dir)).second) {
      dirs.push_back(*dir);
    }
  };
  add(platform::known_folder(platform::KnownFolder::LocalAppData));
  const std::string users =
      join_path(platform::known_folder(platform::KnownFolder::SystemDrive), "Users");
  static const std::set<std::string> skipped = {"public", "default", "default user", "all users"};
  for (const auto& name : subfolder_names(users)) {
    if (skipped.count(ascii_lower(name))) continue;
    add(real_folder_below(join_path(users, name), {"AppData", "Local"}));
  }
  return dirs;
}

std::vector<std::string> _user_temp_dirs() {
  std::vector<std::string> dirs;
  std::set<std::string> seen;
  for (const auto& local : _local_appdata_dirs()) {
    if (auto temp = real_folder_below(local, {"Temp"})) {
      seen.insert(same_path_key(*temp));
      dirs.push_back(*temp);
    }
  }
  // Only the variable itself: the system's fallback for an unset TEMP can be the Windows folder.
  const auto temp = platform::get_env("TEMP");
  if (temp && !temp->empty() && platform::is_real_directory(*temp) &&
      !seen.count(same_path_key(*temp))) {
    dirs.push_back(*temp);
  }
  return dirs;
}

std::vector<std::string> _chromium_cache_dirs(const std::string& user_data) {
  std::vector<std::string> dirs;
  if (!platform::is_real_directory(user_data)) return dirs;
  for (const char* name : detail::CHROMIUM_GLOBAL_CACHES) {
    if (auto d = real_folder_below(user_data, {name})) dirs.push_back(*d);
  }
  for (const auto& profile : subfolder_names(user_data)) {
    if (profile != "Default" && profile != "Guest Profile" && profile != "System Profile" &&
        profile.rfind("Profile ", 0) != 0) {
      continue;
    }
    const std::string profile_dir = join_path(user_data, profile);
    for (const auto& cache : detail::CHROMIUM_PROFILE_CACHES) {
      const auto sep = cache.find(platform::PATH_SEPARATOR);
      const auto d = sep == std::string::npos
                         ? real_folder_below(profile_dir, {cache})
                         : real_folder_below(profile_dir, {std::string_view(cache).substr(0, sep),
                                                           std::string_view(cache).substr(sep + 1)});
      if (d) dirs.push_back(*d);
    }
  }
  return dirs;
}

namespace {
std::vector<std::string> browser_dirs(std::initializer_list<std::string_view> user_data) {
  std::vector<std::string> dirs;
  for (const auto& local : _local_appdata_dirs()) {
    if (const auto ud = real_folder_below(local, user_data)) {
      for (auto& d : _chromium_cache_dirs(*ud)) dirs.push_back(std::move(d));
    }
  }
  return dirs;
}
}  // namespace

std::vector<std::string> _chrome_cache_dirs() {
  return browser_dirs({"Google", "Chrome", "User Data"});
}

std::vector<std::string> _edge_cache_dirs() {
  return browser_dirs({"Microsoft", "Edge", "User Data"});
}

std::vector<std::string> _firefox_cache_dirs() {
  std::vector<std::string> dirs;
  for (const auto& local : _local_appdata_dirs()) {
    const auto profiles = real_folder_below(local, {"Mozilla", "Firefox", "Profiles"});
    if (!profiles) continue;
    const auto names = subfolder_names(*profiles);
    for (const char* cache : {"cache2", "startupCache", "thumbnails", "jumpListCache"}) {
      for (const auto& profile : names) {
        if (profile.empty() || profile[0] == '.') continue;
        if (auto d = real_folder_below(join_path(*profiles, profile), {cache})) {
          dirs.push_back(*d);
        }
      }
    }
  }
  return dirs;
}

// --- browsers ---

bool _is_process_running(const std::string& exe) {
  const auto r = _run({"tasklist", "/FI", "IMAGENAME eq " + exe, "/NH"}, 10,
                      detail::CONSOLE_OEM_ENCODING);
  return ascii_lower(r.stdout_text).find(ascii_lower(exe)) != std::string::npos;
}

int _browser_cache_clean(const std::vector<std::string>& dirs, const std::string& exe,
                         const std::string& display_name, const LogCallback& log) {
  if (!dirs.empty() && _is_process_running(exe)) {
    emit(log, "Hinweis: " + display_name +
                  " laeuft noch - fuer eine vollstaendige Bereinigung Browser vorher schliessen.");
  }
  return clean_each(dirs, log);
}

// --- thumbnail cache ---

std::vector<std::string> _thumbnail_cache_paths() {
  std::vector<std::string> paths;
  for (auto& f : thumbnail_cache_files()) paths.push_back(std::move(f.path));
  return paths;
}

std::uint64_t _thumbnail_cache_size() {
  std::uint64_t total = 0;
  for (const auto& f : thumbnail_cache_files()) total += f.size;
  return total;
}

int _thumbnail_cache_clean(const LogCallback& log) {
  int failures = 0;
  std::vector<std::string> in_use;
  for (const auto& path : _thumbnail_cache_paths()) {
    const FileError e = platform::remove_file(path);
    if (!e) continue;
    ++failures;
    const std::string name = file_name_of(path);
    if (is_locked_error(e)) {
      in_use.push_back(name);
    } else {
      emit(log, "Konnte nicht loeschen: " + name + " (" + e.text + ")");
    }
  }
  _log_locked_summary(in_use, log);
  return failures;
}

}  // namespace engine
