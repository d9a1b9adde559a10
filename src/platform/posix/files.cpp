// Listings with readdir and fstatat on the folder's own descriptor: one system call per entry and
// no path lookups, which is what du does too. Links are never followed. Walks reach every entry
// relative to the descriptor of the folder that listed it (openat, unlinkat), so that neither a
// link swapped in meanwhile nor PATH_MAX has any say below the starting folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

// The Windows codes that the engine judges failures by (winerror.h).
std::uint32_t windows_code(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 2;  // ERROR_FILE_NOT_FOUND
    case EMFILE:
    case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EROFS: return 5;  // ERROR_ACCESS_DENIED
    case ENOMEM: return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EINVAL: return 87;  // ERROR_INVALID_PARAMETER
    case EBUSY:
    case ETXTBSY: return 32;  // ERROR_SHARING_VIOLATION
    case ENOTEMPTY:
    case EEXIST: return 145;  // ERROR_DIR_NOT_EMPTY
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ENOTDIR: return 267;  // ERROR_DIRECTORY
    case ELOOP: return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    default: return 31;  // ERROR_GEN_FAILURE
  }
}

FileError error_from(int error) {
  if (error == 0) return {};
  return {windows_code(error), std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")"};
}

FileError last_error() { return error_from(errno); }

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p.append(dir);
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

namespace {

// The entry `name` of the folder open as `fd`, with the type its listing gave; false for "." and
// "..", and for an entry that is gone or cannot be examined.
bool make_entry(int fd, const char* name, unsigned char type, bool sizes, DirEntry& entry) {
  if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return false;
  entry = {name, EntryKind::File, 0};
  struct stat st;
  bool have_stat = false;
  // The listing's own type saves the stat for folders, and for everything when no sizes are asked.
  if (type == DT_UNKNOWN || (sizes && type != DT_DIR)) {
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    have_stat = true;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  }
  if (type == DT_DIR) {
    entry.kind = EntryKind::Directory;
  } else {
    entry.kind = type == DT_LNK ? EntryKind::Link : EntryKind::File;
    if (have_stat && sizes) entry.size = static_cast<std::uint64_t>(st.st_size);
  }
  return true;
}

#ifndef __linux__
// Lists the folder open as `fd`, which it takes over and closes.
FileError list_descriptor(int fd, const std::function<void(const DirEntry&)>& fn, bool sizes) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const FileError e = last_error();
    ::close(fd);
    return e;
  }
  FileError result;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      result = error_from(errno);
      break;
    }
    DirEntry entry{};
    if (make_entry(fd, d->d_name, d->d_type, sizes, entry)) fn(entry);
  }
  ::closedir(dir);
  return result;
}
#endif

}  // namespace

void Folder::close() noexcept {
  if (native_ != INVALID) ::close(static_cast<int>(native_));
  native_ = INVALID;
}

namespace {

int fd_of(const Folder& folder) { return static_cast<int>(folder.native()); }

// O_NOFOLLOW makes the open itself refuse a link in the last place, atomically; its ELOOP means
// exactly that here, and gets the one code both builds use for it.
FileError open_error(int error) {
  if (error == ELOOP) return {LINK_REFUSED, "Verknuepfung, wird nicht verfolgt"};
  return error_from(error);
}

FileError open_checked(int dirfd, const char* name, Folder& out, bool follow_link = false) {
  const int fd =
      ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int error = errno;
    // Linux says ENOTDIR for a link to a folder too (O_DIRECTORY is checked first); which of the
    // two it was only decides the message, the open has been refused either way.
    struct stat st;
    if (error == ENOTDIR && !follow_link && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      return open_error(ELOOP);
    }
    return open_error(error);
  }
  out = Folder(fd);
  return {};
}

// A name from a listing is one entry: anything that would make openat walk elsewhere is refused.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The name as the system wants it, in a buffer kept per thread: no allocation per entry.
const char* c_name(std::string_view name) {
  thread_local std::string buffer;
  buffer.assign(name);
  return buffer.c_str();
}

}  // namespace

FileError open_folder(const std::string& path, Folder& out, bool follow_link) {
  out.close();
  return open_checked(AT_FDCWD, path.c_str(), out, follow_link);
}

FileError open_subfolder(const Folder& parent, std::string_view name, Folder& out) {
  out.close();
  if (!is_plain_name(name)) return error_from(EINVAL);
  return open_checked(fd_of(parent), c_name(name), out);
}

FileError list_folder(const Folder& folder, const std::function<void(const DirEntry&)>& fn,
                      bool sizes) {
  const int fd = fd_of(folder);
#ifdef __linux__
  // Read straight from the folder's own descriptor: no second open and no DIR per folder, which
  // keeps a walk as cheap as du's. The descriptor's position is the listing's, so it starts over.
  if (::lseek(fd, 0, SEEK_SET) < 0) return last_error();
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0) return last_error();
    if (n == 0) return {};
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      DirEntry entry{};
      if (make_entry(fd, d->d_name, d->d_type, sizes, entry)) fn(entry);
    }
  }
#else
  // A descriptor of its own for the listing, which closedir ends: the caller keeps the folder open
  // to work in it. "." relative to the folder is the folder itself.
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return last_error();
  return list_descriptor(own, fn, sizes);
#endif
}

FileError remove_entry(const Folder& parent, std::string_view name, EntryKind kind) {
  if (!is_plain_name(name)) return error_from(EINVAL);
  const int flags = kind == EntryKind::Directory ? AT_REMOVEDIR : 0;
  if (::unlinkat(fd_of(parent), c_name(name), flags) == 0) return {};
  const int error = errno;
  // The listing's kind can be out of date by now; the entry is removed for what it is.
  if ((kind == EntryKind::Directory && error == ENOTDIR) ||
      (kind != EntryKind::Directory && error == EISDIR)) {
    const int other = kind == EntryKind::Directory ? 0 : AT_REMOVEDIR;
    return ::unlinkat(fd_of(parent), c_name(name), other) == 0 ? FileError{} : last_error();
  }
  return error_from(error);
}

FileError clear_readonly_entry(const Folder& parent, std::string_view name) {
  if (!is_plain_name(name)) return error_from(EINVAL);
  // Opened as the entry itself (a link stays a link), and changed through that descriptor, so that
  // the entry examined is the entry changed.
  const int fd = ::openat(fd_of(parent), c_name(name), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat st;
  FileError result;
  if (::fstat(fd, &st) != 0) {
    result = last_error();
  } else if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::chmod(self.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) result = last_error();
  }
  ::close(fd);
  return result;
}

bool is_real_directory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileError remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? FileError{} : last_error();
}

FileError remove_directory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? FileError{} : last_error();
}

FileError clear_readonly(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return {};
  return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 ? FileError{} : last_error();
}

std::string final_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return absolute_path(path);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string absolute_path(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size())) full = join_path(cwd.data(), path);
  }
  // "." and ".." by their text, as Windows' GetFullPathNameW does.
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

std::string fold_case(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

RecycleBinInfo query_recycle_bin() { return {}; }

long empty_recycle_bin(unsigned /*flags*/) { return 0; }

namespace {

FileError write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

FileError append_to_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return open_error(errno);
  // One write call: with O_APPEND the kernel places it at the end as a whole.
  FileError result;
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  if (n < 0) {
    result = last_error();
  } else if (static_cast<std::size_t>(n) != bytes.size()) {
    result = {112, "Die Zeile wurde nur zum Teil geschrieben"};  // ERROR_DISK_FULL
  }
  ::close(fd);
  return result;
}

FileError read_last_byte(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return open_error(errno);
  FileError result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result = last_error();
  } else if (st.st_size > 0) {
    char c = 0;
    const ssize_t n = ::pread(fd, &c, 1, st.st_size - 1);
    if (n < 0) result = last_error();
    if (n == 1) out.assign(1, c);
  }
  ::close(fd);
  return result;
}

FileError file_size(const std::string& path, std::uint64_t& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  out = static_cast<std::uint64_t>(st.st_size);
  return {};
}

FileError replace_file(const std::string& source, const std::string& target) {
  return ::rename(source.c_str(), target.c_str()) == 0 ? FileError{} : last_error();
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (native_ != -1) ::close(static_cast<int>(native_));
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (native_ != -1) ::close(static_cast<int>(native_));  // closing drops the flock
}

FileError lock_file(const std::string& path, FileLock& out) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return open_error(errno);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const FileError e = last_error();
    ::close(fd);
    return e;
  }
  out = FileLock();
  out.native_ = fd;
  return {};
}

}  // namespace platform

namespace platform {

FileError read_file(const std::string& path, std::string& out, std::uint64_t max_bytes,
                    LastLink last) {
  out.clear();
  const bool refuse = last == LastLink::Refuse;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (refuse ? O_NOFOLLOW : 0));
  // Only a refused link makes ELOOP mean "a link is there"; followed, it is a loop of links.
  if (fd < 0) return refuse ? open_error(errno) : last_error();
  FileError result;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    result = last_error();
  } else if (S_ISDIR(st.st_mode)) {
    result = error_from(EISDIR);
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    result = {FILE_TOO_LARGE, "Die Datei ist groesser als " + std::to_string(max_bytes) + " Bytes."};
  } else {
    // The size is a hint: a file that grows meanwhile is still read to its end, within the limit.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = last_error();
        break;
      }
      if (n == 0) break;
      if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
        result = {FILE_TOO_LARGE, "Die Datei ist groesser als " + std::to_string(max_bytes) + " Bytes."};
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (result) out.clear();
  return result;
}

FileError write_file(const std::string& path, std::string_view bytes, WriteMode mode) {
  if (mode == WriteMode::Replace) {
    OutputFile file;
    if (FileError e = file.open(path)) return e;
    if (FileError e = file.write(bytes.data(), bytes.size())) return e;
    return file.close();
  }
  // O_EXCL fails on a link in the file's place as on any other entry; O_NOFOLLOW says so again.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return {FILE_ALREADY_EXISTS, "Die Datei existiert bereits"};
  if (fd < 0) return open_error(errno);
  FileError result = write_all(fd, bytes);
  if (!result && ::fsync(fd) != 0) result = last_error();
  if (::close(fd) != 0 && !result) result = last_error();
  return result;
}

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = INVALID;
  }
  return *this;
}

FileError OutputFile::open(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  native_ = fd;
  return {};
}

FileError OutputFile::write(const char* data, std::size_t size) {
  if (!is_open()) return error_from(EBADF);
  return write_all(static_cast<int>(native_), std::string_view(data, size));
}

FileError OutputFile::close() {
  if (!is_open()) return {};
  const int fd = static_cast<int>(native_);
  native_ = INVALID;
  return ::close(fd) == 0 ? FileError{} : last_error();
}

}  // namespace platform
