#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "platform/access.h"
#include "platform/folders.h"

namespace platform {
namespace {

// A folder that is swapped again each time it is looked at makes the preparation give up.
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

// Moves the item `name` in `parent` aside, to a free name beside it that none of ours uses; a link
// as the link. As on Windows, a folder someone else made or may change is never taken over where
// it stands: what he kept in it stays his, and whatever he holds open of it is off our way.
FileError move_aside(int parent, const std::string& name, const std::string& shown) {
  static unsigned counter = 0;
  int e = EEXIST;
  for (int attempt = 0; attempt < MAX_ATTEMPTS && e == EEXIST; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".fremd-%08x%04x",
                  static_cast<unsigned>(std::time(nullptr)) + counter++,
                  static_cast<unsigned>(::getpid() + attempt) & 0xffffu);
    // Never onto an existing name: a plain rename would replace an empty folder found there.
    if (::renameat2(parent, name.c_str(), parent, (name + suffix).c_str(), RENAME_NOREPLACE) == 0) {
      return {};
    }
    e = errno;
    if (e == ENOENT) return {};  // gone already: the name is free
  }
  return errno_error(e, shown);
}

// The failure when an item in the way could not be moved aside: nothing is ever taken over where
// it stands.
FileError not_movable(const FileError& e, const std::string& shown, const std::string& why) {
  return {e.code, shown + " " + why +
                      " und liess sich nicht beiseiteschieben (in \"<Name>.fremd-...\"): " + e.text};
}

// Opens the folder `name` in `parent` as a real folder this program trusts, making it or moving
// what is in its place aside as prepare_admin_only_folder says.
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
    if (!S_ISDIR(st.st_mode)) {
      if (const FileError e = move_aside(parent, name, shown)) {
        return not_movable(e, shown,
                           S_ISLNK(st.st_mode) ? "ist eine Verknuepfung statt eines Ordners"
                                               : "ist kein Ordner, sondern eine Datei");
      }
      continue;
    }
    Fd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // swapped: look again
      return errno_error(errno, shown);
    }
    struct stat opened {};
    if (::fstat(folder.fd, &opened) != 0) return errno_error(errno, shown);
    if (!admins_only(opened)) {
      if (const FileError e = move_aside(parent, name, shown)) {
        return not_movable(e, shown, "ist nicht nur fuer Administratoren aenderbar");
      }
      continue;  // made anew on the next round
    }
    out = std::move(folder);
    return {};
  }
  return failure(shown + " wird immer wieder ersetzt");
}

// Clears the place of the job's own folder inside its trusted parent: a real folder there is an
// earlier job's and goes with what it holds; a file or a link in its place is moved aside as on
// the way there.
FileError clear_job_folder(int parent, const std::string& name, const std::string& shown) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? FileError{} : errno_error(errno, shown);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (const FileError e = move_aside(parent, name, shown)) {
      return not_movable(e, shown,
                         S_ISLNK(st.st_mode) ? "ist eine Verknuepfung statt eines Ordners"
                                             : "ist kein Ordner, sondern eine Datei");
    }
    return {};
  }
  return remove_tree(shown);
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

namespace {
AdminFolderFailure admin_only_folder(const std::string& base, const std::string& path, bool keep) {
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
  for (std::size_t i = 0; i + 1 < parts.size() || (keep && i < parts.size()); ++i) {
    shown += "/" + parts[i];
    Fd next;
    if (const FileError e = open_admin_folder(dir.fd, parts[i], shown, next)) return {shown, e};
    dir = std::move(next);
  }
  if (keep) return {};
  // The folder itself is made anew inside a parent nobody else can change any more.
  shown += "/" + parts.back();
  if (const FileError e = clear_job_folder(dir.fd, parts.back(), shown)) return {shown, e};
  if (::mkdirat(dir.fd, parts.back().c_str(), 0700) != 0) return {shown, errno_error(errno)};
  Fd made(::openat(dir.fd, parts.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made.fd < 0) return {shown, errno_error(errno)};
  if (const FileError e = impose(made.fd, 0700)) return {shown, e};
  return {};
}

}  // namespace

AdminFolderFailure prepare_admin_only_folder(const std::string& base, const std::string& path) {
  return admin_only_folder(base, path, false);
}

AdminFolderFailure keep_admin_only_folder(const std::string& base, const std::string& path) {
  return admin_only_folder(base, path, true);
}

}  // namespace platform
