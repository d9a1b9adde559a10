// The stand-in's admins are root and the user the program runs as; everyone else may change an
// item when its group or others have write permission on it. A folder above the item only has to keep
// its entries: with the sticky bit set, nobody but an entry's owner may rename or remove it there.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/access.h"

namespace platform {

AccessCheck check_admins_only(const std::string& path, AccessScope scope) {
  AccessCheck check;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int e = errno;
    check.detail = "nicht pruefbar (" + std::string(std::strerror(e)) + ")";
    return check;
  }
  check.examined = true;
  if (S_ISLNK(st.st_mode)) {
    check.detail = "ist eine Verknuepfung (Link), deren Ziel nicht geprueft wird";
  } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    check.detail = "Besitzer ist Benutzer " + std::to_string(st.st_uid) +
                   ", nicht root oder der Benutzer des Programms";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) &&
             !(scope == AccessScope::Ancestor && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))) {
    check.detail = "aendern duerfen es auch: " +
                   std::string((st.st_mode & S_IWOTH) ? "alle Benutzer" : "die Gruppe " +
                                                                              std::to_string(st.st_gid));
  } else {
    check.admins_only = true;
  }
  return check;
}

}  // namespace platform
