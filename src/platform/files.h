// Folders and files for measuring and emptying caches: listings that never follow links, removal
// of files, links and empty folders, and the recycle bin.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

#ifdef _WIN32
inline constexpr char PATH_SEPARATOR = '\\';
#else
inline constexpr char PATH_SEPARATOR = '/';
#endif

// `dir` and `name` joined with one separator.
std::string join_path(std::string_view dir, std::string_view name);

// A failed file operation. `code` is the Windows error code (POSIX: errno translated to the Windows
// code of the same meaning, so that both builds judge failures alike: EACCES and EPERM are 5,
// EBUSY and ETXTBSY 32); 0 is success. `text` is what a log line shows.
struct FileError {
  std::uint32_t code = 0;
  std::string text;
  explicit operator bool() const { return code != 0; }
};

enum class EntryKind : std::uint8_t {
  File,
  Directory,  // a real folder: the only kind a walk descends into
  Link,       // symbolic link, junction, any reparse point; to a file or to a folder
};

struct DirEntry {
  std::string_view name;  // valid during the callback only
  EntryKind kind;
  // The logical size as the listing has it; a link's own, never its target's. 0 for folders, and
  // for every entry when sizes were not asked for.
  std::uint64_t size;
};

struct ListOptions {
  // POSIX reads sizes with one fstatat per entry; emptying a tree needs only the kinds. Windows has
  // them in the listing either way.
  bool sizes = true;
  // False: a `path` whose last part is a link is not listed, for folders a walk found itself (POSIX
  // refuses it in the open itself with O_NOFOLLOW; Windows checks the attributes just before).
  // True for the folders the caller names.
  bool follow_path_link = true;
};

// Calls `fn` for each entry of the folder except "." and "..". Nothing below is followed: a link is
// reported as a link. Returns the failure when the folder cannot be opened or read to its end.
FileError list_directory(const std::string& path, const std::function<void(const DirEntry&)>& fn,
                         const ListOptions& options = {});

// True for an existing folder that is itself no link (the parts before it may be links).
bool is_real_directory(const std::string& path);

// Removes a file or a link of any kind; a link to a folder goes, what it points to stays.
FileError remove_file(const std::string& path);
// Removes an empty folder.
FileError remove_directory(const std::string& path);
// Clears the read-only attribute of the item itself (never of a link's target). POSIX: gives the
// owner write permission; a link is left as it is.
FileError clear_readonly(const std::string& path);

// The absolute form of `path` with "." and ".." resolved, links not resolved.
std::string absolute_path(const std::string& path);
// The full path of an existing item with every link on the way resolved; the absolute form of
// `path` when the item cannot be opened.
std::string final_path(const std::string& path);
// Lower case for comparing paths the way Windows compares names (ASCII and, on Windows, the rest of
// Unicode as the system folds it).
std::string fold_case(std::string_view text);

struct RecycleBinInfo {
  long result = 0;       // SHQueryRecycleBinW's HRESULT; 0 is success
  std::int64_t size = 0;  // total bytes in all recycle bins
};
// SHQueryRecycleBinW for all drives. POSIX stand-in: success, 0 bytes.
RecycleBinInfo query_recycle_bin();
// SHEmptyRecycleBinW without a window, for all drives, with `flags` (SHERB_*); returns its HRESULT.
// POSIX stand-in: 0, nothing done.
long empty_recycle_bin(unsigned flags);

}  // namespace platform
