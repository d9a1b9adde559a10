// Folders and files for measuring and emptying caches: listings that never follow links, removal
// of files, links and empty folders, and the recycle bin.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  // False: a `path` whose last part is a link is not listed (refused in the open itself, as
  // open_folder does). True for the folders the caller names.
  bool follow_path_link = true;
};

// Calls `fn` for each entry of the folder except "." and "..". Nothing below is followed: a link is
// reported as a link. Returns the failure when the folder cannot be opened or read to its end.
FileError list_directory(const std::string& path, const std::function<void(const DirEntry&)>& fn,
                         const ListOptions& options = {});

// --- walking by handle ---
// A walk that measures or empties a folder holds each folder open while it works inside it and
// reaches every entry relative to that open folder, by its name alone. A folder that is renamed and
// replaced by a link while the walk is inside it therefore changes nothing: the walk goes on in the
// folder it opened, and no path string below the starting folder is ever resolved again.

// The code of an entry refused because it is a link (or another reparse point) where a real folder
// was asked for: ERROR_REPARSE_POINT_ENCOUNTERED on both builds.
inline constexpr std::uint32_t LINK_REFUSED = 4395;

// An open folder: a handle (Windows) or descriptor (POSIX), closed with the object. Move-only.
class Folder {
 public:
  Folder() noexcept = default;
  explicit Folder(std::intptr_t native) noexcept : native_(native) {}
  Folder(Folder&& other) noexcept : native_(other.release()) {}
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  bool is_open() const noexcept { return native_ != INVALID; }
  std::intptr_t native() const noexcept { return native_; }
  std::intptr_t release() noexcept {
    const std::intptr_t n = native_;
    native_ = INVALID;
    return n;
  }
  void close() noexcept;

 private:
  static constexpr std::intptr_t INVALID = -1;
  std::intptr_t native_ = INVALID;
};

// Opens a folder that the caller names. The parts on the way to it are the caller's and may be
// links; the folder itself must be a real folder: a link there fails with LINK_REFUSED (unless
// `follow_link`), a file with ERROR_DIRECTORY (267), a missing one with 2 or 3.
FileError open_folder(const std::string& path, Folder& out, bool follow_link = false);
// Opens the folder that holds `path` (links on the way followed: all of it is the caller's) and
// gives the last part's name, for work on `path` relative to its folder. Trailing separators are
// dropped; a bare name is in the current folder.
FileError open_parent(const std::string& path, Folder& parent, std::string& name);
// Opens the entry `name` of `parent` as a folder without following a link there, and confirms by the
// new handle that it is a real folder (LINK_REFUSED, 267 as above). `name` is taken literally: no
// separators, "." or "..", and trailing blanks and dots are part of it.
FileError open_subfolder(const Folder& parent, std::string_view name, Folder& out);
// Calls `fn` for each entry of the open folder except "." and "..", as list_directory does.
FileError list_folder(const Folder& folder, const std::function<void(const DirEntry&)>& fn,
                      bool sizes = true);
// Removes the entry `name` of `parent`: a file, a link of any kind (the link goes, what it points to
// stays) or an empty folder. `kind` is what the listing said; POSIX needs it to choose between
// removing a folder and unlinking, Windows opens the entry itself and needs no hint.
FileError remove_entry(const Folder& parent, std::string_view name, EntryKind kind);
// Clears the read-only attribute of the entry `name` of `parent`, opened as itself (never a link's
// target). POSIX: gives the owner write permission; a link is left as it is.
FileError clear_readonly_entry(const Folder& parent, std::string_view name);

// Removes one entry during a walk: the entry `name` of `parent`, of the kind its listing gave.
using EntryRemover =
    std::function<FileError(const Folder& parent, std::string_view name, EntryKind kind)>;
// Removes the entry `name` of `parent` with everything below it, bottom-up: each folder is opened
// relative to the one above it and confirmed real, its files and links are removed relative to it
// as they are listed, then it goes itself once its subfolders are done. Only the folders on the way
// down are open at a time. Goes on after every failure and returns the first. An entry that is no
// real folder (a link, a file) is removed as it is; a missing entry is no failure. Each single
// removal goes through `remove` (remove_entry when empty), so a caller can add its own retry.
FileError remove_tree_below(const Folder& parent, std::string_view name,
                            const EntryRemover& remove = {});
// remove_tree_below for each of `names` of `parent`, the failure of each at its index. Independent
// folders are shared out among up to walk_threads() threads (the caller's among them), every one of
// them opened, listed and removed relative to the open folder above it exactly as above; `remove`
// is then called from several threads at once. Goes on after every failure.
std::vector<FileError> remove_trees_below(const Folder& parent,
                                          const std::vector<std::string>& names,
                                          const EntryRemover& remove = {});
// The logical size of every file and link below the open folder, links never followed, a
// subfolder that is gone or has become a link meanwhile skipped with all below it; independent
// folders measured on up to walk_threads() threads.
std::uint64_t tree_size(Folder root);
// The threads a walk may use at most: the machine's cores, up to 8. All walks of the process share
// them, so walks side by side start no more threads between them.
unsigned walk_threads();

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

// --- whole files ---
// What the program reads and writes whole: reports of outside programs, task definitions,
// downloads, its own record files. Plain system calls, so that the shipped program carries no
// stream library. Links on the way are followed, as for any file a caller names; a link in the
// file's own place is followed too unless the caller refuses it.

// The code when a file is larger than the caller takes: ERROR_FILE_TOO_LARGE on both builds.
inline constexpr std::uint32_t FILE_TOO_LARGE = 223;
// The code when a file that must be new is there already: ERROR_FILE_EXISTS on both builds.
inline constexpr std::uint32_t FILE_ALREADY_EXISTS = 80;

enum class LastLink : std::uint8_t {
  Follow,
  // A link (or another reparse point) in the file's own place fails with LINK_REFUSED, decided on
  // the opened handle, never by a second look at the path: for a file in a folder of the
  // program's own (ProgramData\Corvane), where a link would be one a standard user planted to
  // make the elevated program read or write elsewhere.
  Refuse,
};

// Reads the whole file into `out` (emptied first, and empty again after any failure), to its end
// even when it grows meanwhile. A file larger than `max_bytes` fails with FILE_TOO_LARGE. Others
// may read, write, rename and delete it meanwhile: a writer that replaces it is never blocked.
FileError read_file(const std::string& path, std::string& out,
                    std::uint64_t max_bytes = UINT64_MAX, LastLink last = LastLink::Follow);

enum class WriteMode : std::uint8_t {
  // Creates the file or empties the one there (a link there is followed) and writes it.
  Replace,
  // The file must not exist yet (FILE_ALREADY_EXISTS otherwise; a link in its place exists too
  // and is never followed), nobody else opens it while it is written, and it is on the disk when
  // the call returns: the new half of a file that then replaces another.
  New,
};

// Writes `bytes` as the whole file, as `mode` says.
FileError write_file(const std::string& path, std::string_view bytes,
                     WriteMode mode = WriteMode::Replace);
// True for an existing item that is no folder, a link followed to what it points to.
bool is_regular_file(const std::string& path);

// A file written piece by piece (a download): created or emptied by open, closed by close or with
// the object. Move-only.
class OutputFile {
 public:
  OutputFile() noexcept = default;
  OutputFile(OutputFile&& other) noexcept : native_(other.native_) { other.native_ = INVALID; }
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { close(); }

  FileError open(const std::string& path);
  // Writes all of `size` bytes or fails.
  FileError write(const char* data, std::size_t size);
  // The failure of the last step, when the data may not all be on disk; closing twice is no error.
  FileError close();
  bool is_open() const noexcept { return native_ != INVALID; }

 private:
  static constexpr std::intptr_t INVALID = -1;
  std::intptr_t native_ = INVALID;
};

// --- record files ---
// A file that several elevated processes append to: each append is one write on a handle opened
// for appending only, so two writers' lines never interleave; a rewrite goes through a new file in
// the same folder that then replaces it, under a lock that every writer takes. Such a file is read
// whole with read_file(..., LastLink::Refuse), and its rewrite is written with
// write_file(..., WriteMode::New) before replace_file puts it in place.

// Appends `bytes` in one write at the file's end (Windows: FILE_APPEND_DATA; POSIX: O_APPEND),
// creating the file when missing. A link in the file's place is refused (LINK_REFUSED), never
// followed.
FileError append_to_file(const std::string& path, std::string_view bytes);
// The file's last byte into `out` (nothing for an empty file).
FileError read_last_byte(const std::string& path, std::string& out);
// The file's size; a missing file is the failure 2.
FileError file_size(const std::string& path, std::uint64_t& out);
// Puts `source` in the place of `target` in one step (same folder, same volume); `target` may exist.
FileError replace_file(const std::string& source, const std::string& target);

// An exclusive lock on a lock file, held until the object goes. Move-only.
class FileLock {
 public:
  FileLock() noexcept = default;
  FileLock(FileLock&& other) noexcept : native_(other.native_) { other.native_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool held() const noexcept { return native_ != -1; }

 private:
  friend FileError lock_file(const std::string& path, FileLock& out);
  std::intptr_t native_ = -1;
};
// Waits for the exclusive lock on `path` (created when missing; a link there is refused).
FileError lock_file(const std::string& path, FileLock& out);

}  // namespace platform
