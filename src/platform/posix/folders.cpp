#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/folders.h"

namespace platform {
namespace {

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

}  // namespace platform
