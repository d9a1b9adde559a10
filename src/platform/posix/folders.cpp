#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/access.h"
#include "platform/folders.h"

namespace platform {
namespace {

// A tree deeper than this inside a folder to take over was not made by this program.
constexpr int MAX_TAKEOVER_DEPTH = 64;
// A folder that is swapped again each time it is taken over makes the preparation give up.
constexpr int MAX_ATTEMPTS = 3;

FileError errno_error(int e, const std::string& what = {}) {
  std::uint32_t code = 5;
  if (e == ENOENT) code = 2;
  if (e == ENOTDIR) code = 267;
  if (e == EEXIST) code = 183;
  if (e == EBUSY || e == ETXTBSY) code = 32;
  std::string text = what.empty() ? std::string() : what + ": ";
  return {code, text + std::strerror(e) + " (errno " + std::to_string(e) + ")"};
}

FileError failure(const std::string& text) { return {5u, text}; }

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int v) : fd(v) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
};

FileError make_private(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) {
    const int e = errno;
    return {e == EEXIST ? 183u : 5u, std::string(std::strerror(e)) + " (errno " + std::to_string(e) + ")"};
  }
  // The umask may have taken more than it should; never less.
  if (::chmod(path.c_str(), 0700) != 0) {
    const int e = errno;
    return {5u, std::string(std::strerror(e)) + " (errno " + std::to_string(e) + ")"};
  }
  return {};
}

bool admins_only(const struct stat& st) {
  return S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

FileError impose(int fd, mode_t mode) {
  if (::fchown(fd, ::geteuid(), ::getegid()) != 0) return errno_error(errno, "Besitzer nicht setzbar");
  if (::fchmod(fd, mode) != 0) return errno_error(errno, "Rechte nicht setzbar");
  return {};
}

// Takes over what lies inside the folder `dir`, already taken over itself. Each entry is opened
// relative to `dir` without following a link, so nothing outside is ever touched.
FileError take_over_inside(int dir, const std::string& shown, int depth) {
  if (depth > MAX_TAKEOVER_DEPTH) return failure("zu tief verschachtelt: " + shown);
  std::vector<std::string> names;
  {
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return errno_error(errno, shown);
    DIR* stream = ::fdopendir(listed);
    if (!stream) {
      const int e = errno;
      ::close(listed);
      return errno_error(e, shown);
    }
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
      errno = 0;
    }
    const int e = errno;
    ::closedir(stream);
    if (e) return errno_error(e, shown);
  }
  for (const std::string& name : names) {
    const std::string item = shown + "/" + name;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno_error(errno, item);
    }
    if (S_ISDIR(st.st_mode)) {
      Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.fd < 0) return errno_error(errno, item);
      if (const FileError e = impose(sub.fd, 0700)) return {e.code, item + ": " + e.text};
      if (const FileError e = take_over_inside(sub.fd, item, depth + 1)) return e;
    } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      Fd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      if (file.fd < 0) return errno_error(errno, item);
      struct stat opened {};
      // The name may have been given to another file in between; only the file seen is changed.
      if (::fstat(file.fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_nlink != 1) {
        return failure(item + ": hat sich waehrend der Uebernahme geaendert");
      }
      if (const FileError e = impose(file.fd, 0600)) return {e.code, item + ": " + e.text};
    } else {
      // A link, a second name of a file that also lives elsewhere (changing it would change that
      // file), a pipe or a socket: only the name goes.
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return errno_error(errno, item);
    }
  }
  return {};
}

// Opens the folder `name` in `parent` as a real folder this program trusts, making or taking it
// over as prepare_admin_only_folder says.
FileError open_admin_folder(int parent, const std::string& name, const std::string& shown, Fd& out) {
  for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno_error(errno, shown);
      if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno_error(errno, shown);
      }
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
        return errno_error(errno, shown + " (Verknuepfung nicht entfernbar)");
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return failure(shown + " ist kein Ordner");
    Fd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // swapped: look again
      return errno_error(errno, shown);
    }
    struct stat opened {};
    if (::fstat(folder.fd, &opened) != 0) return errno_error(errno, shown);
    if (!admins_only(opened)) {
      if (const FileError e = impose(folder.fd, 0700)) return {e.code, shown + ": " + e.text};
      // From here on nobody else can rename it; the name must still be this folder, or someone
      // moved it away before that and put another in its place.
      struct stat named {};
      if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        continue;
      }
      if (const FileError e = take_over_inside(folder.fd, shown, 0)) return e;
    }
    out = std::move(folder);
    return {};
  }
  return failure(shown + " wird immer wieder ersetzt");
}

}  // namespace

FileError create_private_folder(const std::string& path) {
  if (const FileError e = remove_tree(path)) return e;
  const std::size_t cut = path.find_last_of('/');
  if (cut != std::string::npos && cut > 0) {
    const std::string parent = path.substr(0, cut);
    struct stat st {};
    if (::lstat(parent.c_str(), &st) != 0) {
      if (const FileError e = create_private_folder(parent)) return e;
    }
  }
  return make_private(path);
}

AdminFolderFailure prepare_admin_only_folder(const std::string& base, const std::string& path) {
  std::string rest = path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
                             path[base.size()] == '/'
                         ? path.substr(base.size() + 1)
                         : std::string();
  std::vector<std::string> parts;
  for (std::size_t at = 0; !rest.empty();) {
    const std::size_t end = rest.find('/', at);
    parts.push_back(rest.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (const auto& part : parts) {
    if (part.empty() || part == "." || part == "..") {
      return {path, failure("liegt nicht unterhalb von " + base)};
    }
  }
  if (parts.empty()) return {path, failure("liegt nicht unterhalb von " + base)};

  Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return {base, errno_error(errno)};
  std::string shown = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    shown += "/" + parts[i];
    Fd next;
    if (const FileError e = open_admin_folder(dir.fd, parts[i], shown, next)) return {shown, e};
    dir = std::move(next);
  }
  // The folder itself is made anew inside a parent nobody else can change any more.
  shown += "/" + parts.back();
  if (const FileError e = remove_tree(shown)) return {shown, e};
  if (::mkdirat(dir.fd, parts.back().c_str(), 0700) != 0) return {shown, errno_error(errno)};
  Fd made(::openat(dir.fd, parts.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made.fd < 0) return {shown, errno_error(errno)};
  if (const FileError e = impose(made.fd, 0700)) return {shown, e};
  return {};
}

}  // namespace platform
