// The cleanup targets: ten places where Windows, the browsers and the user pile up disposable
// data, each measured and emptied. Folders are kept and only their contents go; links are never
// followed, and removing one removes the link, not what it points to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/runner.h"
#include "platform/files.h"

namespace engine {

struct CleanupTarget {
  std::string key;    // the cleanup tab's row id
  std::string title;  // German display title
  std::string path;   // the one folder measured and emptied; empty when the functions are set
  std::vector<std::string> stop_services;  // stopped before, started after emptying `path`
  std::function<std::uint64_t()> size_fn;
  std::function<int(const LogCallback&)> clean_fn;

  // Bytes held: size_fn, else the size of `path`. Never fails.
  std::uint64_t get_size() const;
  // Entries left undeleted (0: all gone): clean_fn, else `path` emptied with its services.
  int clean(const LogCallback& log = nullptr) const;
};

// The ten targets in the order of measuring and cleaning, their folders taken from the environment
// when the engine is loaded.
extern const std::vector<CleanupTarget> CLEANUP_TARGETS;
// The same table from the environment as it is now.
std::vector<CleanupTarget> make_cleanup_targets();

// "1.5 KB", "1023 B", "3.00 GB" (1 KB = 1024 bytes).
std::string format_bytes(std::uint64_t bytes);

// The logical size of everything below `path`, read from the listings alone; links count with
// their own size and are never followed. 0 for a missing folder or one that is itself a link;
// what cannot be read is skipped.
std::uint64_t get_folder_size(const std::string& path);

std::uint64_t get_recycle_bin_size();
// 0, or 1 when the shell reports a failure (logged with its code).
int clean_recycle_bin(const LogCallback& log = nullptr);

namespace detail {
// Windows error codes of a deletion that count as "in use": access denied, sharing violation.
inline constexpr std::uint32_t LOCKED_FILE_WINERRORS[] = {5, 32};
inline constexpr unsigned SHERB_NOCONFIRMATION = 1;
inline constexpr unsigned SHERB_NOPROGRESSUI = 2;
inline constexpr unsigned SHERB_NOSOUND = 4;
inline constexpr const char* CHROMIUM_GLOBAL_CACHES[] = {"ShaderCache", "GrShaderCache",
                                                         "GraphiteDawnCache"};
// Relative to a profile folder; the last two inside "Service Worker".
extern const std::vector<std::string> CHROMIUM_PROFILE_CACHES;
// The error-report folders under ProgramData, as the engine was loaded.
extern const std::vector<std::string> WER_PATHS;
std::vector<std::string> wer_paths();
}  // namespace detail

// Empties `folder` (kept itself), stopping `services` in order before and starting them in reverse
// order after, also when deleting fails. Returns the direct entries left; entries in use are
// named in one summary line, other failures in one line each. Throws when a service command cannot
// be run or the folder cannot be listed (after the summary and the restarts).
int _clean_folder_contents(const std::string& folder, const std::vector<std::string>& services,
                           const LogCallback& log);
// Deletes a file or link; after a permission error clears the read-only attribute and tries once
// more.
platform::FileError _remove_file(const std::string& path);
// Removes the tree bottom-up, going on after every failure; returns the first failure.
platform::FileError _rmtree_best_effort(const std::string& path);
void _log_locked_summary(const std::vector<std::string>& names, const LogCallback& log);

// The running account's local application-data folder, then those of all profiles under
// SystemDrive\Users (without Public, Default, Default User, All Users), each once.
std::vector<std::string> _local_appdata_dirs();
// "Temp" in each of those, then TEMP unless already there; existing folders only.
std::vector<std::string> _user_temp_dirs();
std::vector<std::string> _chromium_cache_dirs(const std::string& user_data);
std::vector<std::string> _chrome_cache_dirs();
std::vector<std::string> _edge_cache_dirs();
std::vector<std::string> _firefox_cache_dirs();
// tasklist /FI "IMAGENAME eq {exe}" /NH mentions the process name (compared in lower case).
bool _is_process_running(const std::string& exe);
int _browser_cache_clean(const std::vector<std::string>& dirs, const std::string& exe,
                         const std::string& display_name, const LogCallback& log);
std::vector<std::string> _thumbnail_cache_paths();
std::uint64_t _thumbnail_cache_size();
int _thumbnail_cache_clean(const LogCallback& log);

}  // namespace engine
