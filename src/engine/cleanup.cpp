#include "engine/text.h"
#include "engine/cleanup.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "engine/system_tools.h"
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

// How a folder of the cleaning is reached: `base`, a folder the system names (the users' root, a
// known folder, a variable the cleaning is about), opened by its path, then each of `parts` opened
// by handle inside the one before and confirmed to be a real folder. A part that a user swaps for a
// link after the folder lists were made is therefore refused when the folder is opened for
// measuring or cleaning, not followed.
struct Place {
  std::string base;
  std::vector<std::string> parts;

  std::string path() const {
    std::string p = base;
    for (const auto& part : parts) p = join_path(p, part);
    return p;
  }
  Place below(std::initializer_list<std::string_view> more) const {
    Place p = *this;
    for (const auto part : more) p.parts.emplace_back(part);
    return p;
  }
};

bool is_missing(const FileError& e) { return e.code == 2 || e.code == 3; }

// Nothing to measure or empty there: missing, a file, or a link where a folder should be.
bool is_no_folder(const FileError& e) {
  return is_missing(e) || e.code == platform::LINK_REFUSED || e.code == 267;
}

FileError open_place(const Place& place, platform::Folder& out) {
  if (const FileError e = platform::open_folder(place.base, out)) return e;
  for (const auto& part : place.parts) {
    platform::Folder next;
    if (const FileError e = platform::open_subfolder(out, part, next)) {
      out.close();
      return e;
    }
    out = std::move(next);
  }
  return {};
}

bool exists(const Place& place) {
  platform::Folder f;
  return !open_place(place, f);
}

std::vector<Place> places_of(const std::vector<std::string>& paths) {
  std::vector<Place> places;
  for (const auto& p : paths) places.push_back({p, {}});
  return places;
}

std::vector<std::string> paths_of(const std::vector<Place>& places) {
  std::vector<std::string> paths;
  for (const auto& p : places) paths.push_back(p.path());
  return paths;
}

// The direct entries of a folder, names kept.
struct NamedEntry {
  std::string name;
  EntryKind kind;
  std::uint64_t size;
};

FileError list_entries(const platform::Folder& folder, std::vector<NamedEntry>& out, bool sizes) {
  return platform::list_folder(
      folder, [&](const DirEntry& e) { out.push_back({std::string(e.name), e.kind, e.size}); },
      sizes);
}

// Names of the real folders (no links) directly in `place`, in the order Windows lists them
// (case-insensitive by name), so that every build and every file system gives the same order.
std::vector<std::string> subfolder_names(const Place& place) {
  std::vector<std::string> names;
  platform::Folder folder;
  if (open_place(place, folder)) return names;
  platform::list_folder(
      folder,
      [&](const DirEntry& e) {
        if (e.kind == EntryKind::Directory) names.emplace_back(e.name);
      },
      false);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::make_pair(ascii_lower(a), a) < std::make_pair(ascii_lower(b), b);
  });
  return names;
}

// `base` followed by `parts`, when each of the parts is a real folder; no value otherwise. A link
// anywhere below `base` could point into the system, and an elevated cleaning must never reach
// through it.
std::optional<Place> real_folder_below(const Place& base,
                                       std::initializer_list<std::string_view> parts) {
  Place p = base.below(parts);
  if (!exists(p)) return std::nullopt;
  return p;
}

std::string same_path_key(const std::string& path) {
  std::string p = platform::absolute_path(path);
  std::replace(p.begin(), p.end(), '/', '\\');
  return platform::fold_case(p);
}

// `path` as a place below `base` when it lies there (the running account's folder below the
// users' root), so that its parts are opened by handle too; else `path` as a base of its own.
Place place_below(const std::string& base, const std::string& path) {
  const std::string full = platform::absolute_path(path);
  const std::string key = same_path_key(full);
  std::string prefix = same_path_key(base);
  if (!prefix.empty() && prefix.back() != '\\') prefix.push_back('\\');
  if (key.size() != full.size() || key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) {
    return {path, {}};
  }
  // The users' root as the path itself spells it, so that the folder keeps the name it was given.
  std::string root = full.substr(0, prefix.size());
  if (root.size() > 1 && (root.back() == '\\' || root.back() == '/') && root[root.size() - 2] != ':') {
    root.pop_back();
  }
  Place place{root, {}};
  std::string_view rest = std::string_view(full).substr(prefix.size());
  while (!rest.empty()) {
    const auto cut = rest.find_first_of(platform::PATH_SEPARATOR == '\\' ? "\\/" : "/");
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty()) continue;
    if (part == "." || part == "..") return {path, {}};
    place.parts.emplace_back(part);
  }
  return place;
}

// `path` as a place strictly inside the running account's profile folder (which comes from the
// machine's profile list), each part below it opened by handle; no value for anything else.
std::optional<Place> own_profile_place(const std::string& path) {
  const std::string profile = platform::known_folder(platform::KnownFolder::Profile);
  if (profile.empty() || path.empty()) return std::nullopt;
  Place place = place_below(profile, path);
  if (place.parts.empty()) return std::nullopt;
  return place;
}

// Runs "net" and logs its trimmed output, if any. A failure to run it (time-out, not found) is
// raised; its exit code and error output are not judged: the cleaning goes on either way.
void run_net(const Command& cmd, const LogCallback& log) {
  const auto r = _run(cmd, 30, detail::CONSOLE_OEM_ENCODING);
  const std::string out = detail::trim_string(r.stdout_text);
  if (!out.empty()) emit(log, out);
}

// Bytes below an open folder, independent folders measured side by side (by handle, as ever).
std::uint64_t folder_size(platform::Folder root) { return platform::tree_size(std::move(root)); }

std::uint64_t place_size(const Place& place) {
  platform::Folder folder;
  if (open_place(place, folder)) return 0;
  return folder_size(std::move(folder));
}

std::uint64_t sum_of_sizes(const std::vector<Place>& folders) {
  std::uint64_t total = 0;
  for (const auto& f : folders) total += place_size(f);
  return total;
}

int clean_place(const Place& place, const std::vector<std::string>& services,
                const LogCallback& log);

int clean_each(const std::vector<Place>& folders, const LogCallback& log) {
  int failures = 0;
  for (const auto& f : folders) failures += clean_place(f, {}, log);
  return failures;
}

struct CacheFile {
  std::string name;
  EntryKind kind;
  std::uint64_t size;
};

bool matches_cache_name(const std::string& name, std::string_view prefix) {
  const std::string lower = ascii_lower(name);
  return lower.size() >= prefix.size() + 3 && lower.compare(0, prefix.size(), prefix) == 0 &&
         lower.compare(lower.size() - 3, 3, ".db") == 0;
}

// The cache files in the open Explorer folder, thumbnail caches first.
std::vector<CacheFile> thumbnail_cache_files(const platform::Folder& explorer) {
  std::vector<CacheFile> files;
  std::vector<NamedEntry> entries;
  list_entries(explorer, entries, true);
  std::sort(entries.begin(), entries.end(),
            [](const NamedEntry& a, const NamedEntry& b) { return a.name < b.name; });
  for (const std::string_view prefix : {"thumbcache_", "iconcache_"}) {
    for (const auto& e : entries) {
      if (e.kind != EntryKind::Directory && matches_cache_name(e.name, prefix)) {
        files.push_back({e.name, e.kind, e.size});
      }
    }
  }
  return files;
}

}  // namespace

// --- targets ---

namespace {
std::vector<Place> local_appdata_places();
std::vector<Place> user_temp_places();
std::vector<Place> chromium_cache_places(const Place& user_data);
std::vector<Place> chrome_cache_places();
std::vector<Place> edge_cache_places();
std::vector<Place> firefox_cache_places();
int browser_cache_clean(const std::vector<Place>& dirs, const std::string& exe,
                        const std::string& display_name, const LogCallback& log);

// The report folders inside ProgramData, reached part by part from it.
std::vector<Place> wer_places() {
  const Place wer{platform::known_folder(platform::KnownFolder::ProgramData),
                  {"Microsoft", "Windows", "WER"}};
  return {wer.below({"ReportQueue"}), wer.below({"ReportArchive"})};
}
}  // namespace

namespace detail {
const std::vector<std::string> CHROMIUM_PROFILE_CACHES = {
    "Cache",           "Code Cache",
    "GPUCache",        "DawnGraphiteCache",
    "DawnWebGPUCache", join_path("Service Worker", "CacheStorage"),
    join_path("Service Worker", "ScriptCache"),
};

std::vector<std::string> wer_paths() { return paths_of(wer_places()); }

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
  const std::vector<Place> wer = wer_places();

  std::vector<CleanupTarget> t;
  t.push_back({"wu_download_cache", "Windows Update Download-Cache",
               join_path(distribution, "Download"), {"wuauserv", "bits"}, nullptr, nullptr});
  t.push_back({"windows_temp", "Windows-Temp-Ordner", join_path(windows, "Temp"), {}, nullptr,
               nullptr});
  t.push_back({"user_temp", "Benutzer-Temp-Ordner", "", {},
               [] { return sum_of_sizes(user_temp_places()); },
               [](const LogCallback& log) { return clean_each(user_temp_places(), log); }});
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
    std::vector<Place> (*dirs)();
    const char* exe;
    const char* display;
  };
  for (const Browser& b : {Browser{"chrome_cache", "Chrome-Cache", chrome_cache_places,
                                   "chrome.exe", "Chrome"},
                           Browser{"edge_cache", "Edge-Cache", edge_cache_places, "msedge.exe",
                                   "Edge"},
                           Browser{"firefox_cache", "Firefox-Cache", firefox_cache_places,
                                   "firefox.exe", "Firefox"}}) {
    t.push_back({b.key, b.title, "", {},
                 [dirs = b.dirs] { return sum_of_sizes(dirs()); },
                 [dirs = b.dirs, exe = std::string(b.exe),
                  display = std::string(b.display)](const LogCallback& log) {
                   return browser_cache_clean(dirs(), exe, display, log);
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

std::uint64_t get_folder_size(const std::string& path) { return place_size({path, {}}); }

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

namespace {

// The one removal of a walk, relative to the folder that listed the entry: after a permission
// error the item's read-only attribute is cleared and the step tried once more; a second failure
// takes the place of the first.
FileError remove_with_retry(const platform::Folder& parent, std::string_view name, EntryKind kind) {
  FileError e = platform::remove_entry(parent, name, kind);
  if (!e || !is_permission_error(e)) return e;
  platform::clear_readonly_entry(parent, name);
  return platform::remove_entry(parent, name, kind);
}

// The best-effort removal of the entry `name` of `parent`, by handle all the way down.
FileError rmtree_below(const platform::Folder& parent, std::string_view name) {
  return platform::remove_tree_below(parent, name, remove_with_retry);
}

}  // namespace

FileError _remove_file(const std::string& path) {
  platform::Folder parent;
  std::string name;
  if (FileError e = platform::open_parent(path, parent, name)) return e;
  return remove_with_retry(parent, name, EntryKind::File);
}

FileError _rmtree_best_effort(const std::string& path) {
  platform::Folder parent;
  std::string name;
  if (FileError e = platform::open_parent(path, parent, name)) return e;
  return rmtree_below(parent, name);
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
  return clean_place({folder, {}}, services, log);
}

namespace {
int clean_place(const Place& place, const std::vector<std::string>& services,
                const LogCallback& log) {
  for (const auto& svc : services) {
    emit(log, "Stoppe Dienst '" + svc + "' ...");
    run_net({system_tool("net"), "stop", svc, "/y"}, log);
  }
  int failures = 0;
  std::vector<std::string> in_use;
  auto finish = [&] {
    _log_locked_summary(in_use, log);
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
      emit(log, "Starte Dienst '" + *it + "' neu ...");
      run_net({system_tool("net"), "start", *it}, log);
    }
  };
  FileError unlistable;
  try {
    // The folder is opened once, after the services have stopped; every entry is removed relative
    // to that handle. A folder that is itself a link (or that a link on the way leads to) is not
    // emptied: what it points to is no cache of ours.
    platform::Folder opened;
    const FileError open_failure = open_place(place, opened);
    if (open_failure && !is_no_folder(open_failure)) unlistable = open_failure;
    if (!open_failure) {
      std::vector<NamedEntry> entries;
      unlistable = list_entries(opened, entries, false);
      if (!unlistable) {
        // The folders go together (their trees shared out among a few threads), the files and
        // links one by one; the log names each failure in the listing's order either way.
        std::vector<std::string> folders;
        for (const auto& entry : entries) {
          if (entry.kind == EntryKind::Directory) folders.push_back(entry.name);
        }
        const std::vector<FileError> folder_failures =
            platform::remove_trees_below(opened, folders, remove_with_retry);
        std::size_t next_folder = 0;
        for (const auto& entry : entries) {
          const FileError e = entry.kind == EntryKind::Directory
                                  ? folder_failures[next_folder++]
                                  : remove_with_retry(opened, entry.name, entry.kind);
          // Gone already (a program removed its own temporary file meanwhile): nothing is left.
          if (!e || is_missing(e)) continue;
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
    throw RuntimeFailure("Ordner konnte nicht gelesen werden: " + place.path() + " (" +
                         unlistable.text + ")");
  }
  return failures;
}
}  // namespace

// --- folder lists ---

namespace {

std::vector<Place> local_appdata_places() {
  std::vector<Place> dirs;
  std::set<std::string> seen;
  auto add = [&](const std::optional<Place>& dir) {
    if (dir && !dir->base.empty() && exists(*dir) && seen.insert(same_path_key(dir->path())).second) {
      dirs.push_back(*dir);
    }
  };
  const std::string users =
      join_path(platform::known_folder(platform::KnownFolder::SystemDrive), "Users");
  // The running account's own AppData\Local comes from its shell folder settings, which the user
  // can set for this elevated process (HKCU): it counts only inside the account's own profile,
  // walked by handle from there.
  if (const auto own = own_profile_place(platform::known_folder(platform::KnownFolder::LocalAppData))) {
    add(*own);
  }
  static const std::set<std::string> skipped = {"public", "default", "default user", "all users"};
  const Place root{users, {}};
  for (const auto& name : subfolder_names(root)) {
    if (skipped.count(ascii_lower(name))) continue;
    add(real_folder_below(root, {name, "AppData", "Local"}));
  }
  return dirs;
}

std::vector<Place> user_temp_places() {
  std::vector<Place> dirs;
  std::set<std::string> seen;
  for (const auto& local : local_appdata_places()) {
    if (auto temp = real_folder_below(local, {"Temp"})) {
      seen.insert(same_path_key(temp->path()));
      dirs.push_back(*temp);
    }
  }
  // Only the variable itself: the system's fallback for an unset TEMP can be the Windows folder.
  // The user sets it for this elevated process too (HKCU\Environment), so it is emptied only where
  // it lies inside the running account's own profile, walked by handle from there; a TEMP naming
  // the system's or another account's folder is left alone.
  const auto temp = platform::get_env("TEMP");
  if (!temp) return dirs;
  if (const auto own = own_profile_place(*temp);
      own && exists(*own) && !seen.count(same_path_key(own->path()))) {
    dirs.push_back(*own);
  }
  return dirs;
}

std::vector<Place> chromium_cache_places(const Place& user_data) {
  std::vector<Place> dirs;
  if (!exists(user_data)) return dirs;
  for (const char* name : detail::CHROMIUM_GLOBAL_CACHES) {
    if (auto d = real_folder_below(user_data, {name})) dirs.push_back(*d);
  }
  for (const auto& profile : subfolder_names(user_data)) {
    if (profile != "Default" && profile != "Guest Profile" && profile != "System Profile" &&
        profile.rfind("Profile ", 0) != 0) {
      continue;
    }
    const Place profile_dir = user_data.below({profile});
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

std::vector<Place> browser_places(std::initializer_list<std::string_view> user_data) {
  std::vector<Place> dirs;
  for (const auto& local : local_appdata_places()) {
    if (const auto ud = real_folder_below(local, user_data)) {
      for (auto& d : chromium_cache_places(*ud)) dirs.push_back(std::move(d));
    }
  }
  return dirs;
}

std::vector<Place> chrome_cache_places() { return browser_places({"Google", "Chrome", "User Data"}); }

std::vector<Place> edge_cache_places() { return browser_places({"Microsoft", "Edge", "User Data"}); }

std::vector<Place> firefox_cache_places() {
  std::vector<Place> dirs;
  for (const auto& local : local_appdata_places()) {
    const auto profiles = real_folder_below(local, {"Mozilla", "Firefox", "Profiles"});
    if (!profiles) continue;
    const auto names = subfolder_names(*profiles);
    for (const char* cache : {"cache2", "startupCache", "thumbnails", "jumpListCache"}) {
      for (const auto& profile : names) {
        if (profile.empty() || profile[0] == '.') continue;
        if (auto d = real_folder_below(*profiles, {profile, cache})) dirs.push_back(*d);
      }
    }
  }
  return dirs;
}

}  // namespace

std::vector<std::string> _local_appdata_dirs() { return paths_of(local_appdata_places()); }

std::vector<std::string> _user_temp_dirs() { return paths_of(user_temp_places()); }

std::vector<std::string> _chromium_cache_dirs(const std::string& user_data) {
  return paths_of(chromium_cache_places({user_data, {}}));
}

std::vector<std::string> _chrome_cache_dirs() { return paths_of(chrome_cache_places()); }

std::vector<std::string> _edge_cache_dirs() { return paths_of(edge_cache_places()); }

std::vector<std::string> _firefox_cache_dirs() { return paths_of(firefox_cache_places()); }

// --- browsers ---

bool _is_process_running(const std::string& exe) {
  const auto r = _run({system_tool("tasklist"), "/FI", "IMAGENAME eq " + exe, "/NH"}, 10,
                      detail::CONSOLE_OEM_ENCODING);
  return ascii_lower(r.stdout_text).find(ascii_lower(exe)) != std::string::npos;
}

namespace {
int browser_cache_clean(const std::vector<Place>& dirs, const std::string& exe,
                        const std::string& display_name, const LogCallback& log) {
  if (!dirs.empty() && _is_process_running(exe)) {
    emit(log, "Hinweis: " + display_name +
                  " laeuft noch - fuer eine vollstaendige Bereinigung Browser vorher schliessen.");
  }
  return clean_each(dirs, log);
}
}  // namespace

int _browser_cache_clean(const std::vector<std::string>& dirs, const std::string& exe,
                         const std::string& display_name, const LogCallback& log) {
  return browser_cache_clean(places_of(dirs), exe, display_name, log);
}

// --- thumbnail cache ---

namespace {
// The running account's Explorer folder, reached part by part like the other folders. Its
// LocalAppData comes from the shell folder settings, which the user can set for this elevated
// process (HKCU): it counts only inside the account's own profile, as for AppData\Local itself.
std::optional<Place> explorer_place() {
  const auto local = own_profile_place(platform::known_folder(platform::KnownFolder::LocalAppData));
  if (!local) return std::nullopt;
  return local->below({"Microsoft", "Windows", "Explorer"});
}
}  // namespace

std::vector<std::string> _thumbnail_cache_paths() {
  std::vector<std::string> paths;
  platform::Folder folder;
  const auto place = explorer_place();
  if (!place || open_place(*place, folder)) return paths;
  const std::string path = place->path();
  for (auto& f : thumbnail_cache_files(folder)) paths.push_back(join_path(path, f.name));
  return paths;
}

std::uint64_t _thumbnail_cache_size() {
  std::uint64_t total = 0;
  platform::Folder folder;
  const auto place = explorer_place();
  if (!place || open_place(*place, folder)) return 0;
  for (const auto& f : thumbnail_cache_files(folder)) total += f.size;
  return total;
}

int _thumbnail_cache_clean(const LogCallback& log) {
  int failures = 0;
  std::vector<std::string> in_use;
  platform::Folder folder;
  const auto place = explorer_place();
  if (!place || open_place(*place, folder)) return 0;
  for (const auto& f : thumbnail_cache_files(folder)) {
    const FileError e = platform::remove_entry(folder, f.name, f.kind);
    if (!e) continue;
    ++failures;
    if (is_locked_error(e)) {
      in_use.push_back(f.name);
    } else {
      emit(log, "Konnte nicht loeschen: " + f.name + " (" + e.text + ")");
    }
  }
  _log_locked_summary(in_use, log);
  return failures;
}

}  // namespace engine
