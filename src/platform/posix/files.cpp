// Listings with readdir and fstatat on the folder's own descriptor: one system call per entry and
// no path lookups, which is what du does too. Links are never followed.
#include <dirent.h>
#include <fcntl.h>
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

FileError list_directory(const std::string& path, const std::function<void(const DirEntry&)>& fn,
                         const ListOptions& options) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                          (options.follow_path_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return last_error();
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
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    DirEntry entry{name, EntryKind::File, 0};
    unsigned char type = d->d_type;
    struct stat st;
    bool have_stat = false;
    // The listing's own type saves the stat for folders, and for everything when no sizes are asked.
    if (type == DT_UNKNOWN || (options.sizes && type != DT_DIR)) {
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone, or unexaminable
      have_stat = true;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      entry.kind = EntryKind::Directory;
    } else {
      entry.kind = type == DT_LNK ? EntryKind::Link : EntryKind::File;
      if (have_stat && options.sizes) entry.size = static_cast<std::uint64_t>(st.st_size);
    }
    fn(entry);
  }
  ::closedir(dir);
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

}  // namespace platform
