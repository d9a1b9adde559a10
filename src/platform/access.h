// Who can change a file or folder: the elevated program runs and trusts only what no standard user
// can replace. "Admins" are the Administrators group, SYSTEM and TrustedInstaller (POSIX stand-in:
// root and the running user).
#pragma once

#include <string>

#include "platform/files.h"

namespace platform {

struct AccessCheck {
  // False when the item could not be examined (missing, no rights to read its security); the
  // caller then treats it as not admins-only.
  bool examined = false;
  // Owned by an admin, and no access entry that applies to the item itself grants anyone else
  // write, append, delete, delete-child, change-permissions or take-ownership (generic rights
  // included). Links are examined as themselves, never followed.
  bool admins_only = false;
  // German, for a log line or a message: who else may change it, or why it could not be examined.
  std::string detail;
};

// What is asked of an item. Everything that could change it counts for the item itself (the program
// file, its own folder: a file added there, a DLL beside the program, is loaded by it). A folder
// above those only has to keep its entries where they are: that someone may add a folder of his own
// to the system drive's root (Windows grants Authenticated Users exactly that there) changes nothing
// below C:\Program Files, so only the rights to delete, rename inside, change permissions or take
// ownership count there.
enum class AccessScope { Item, Ancestor };

// Examines `path` itself. A link (symbolic link, junction, any reparse point) is never followed and
// counts as not admins-only: what it points to is not what was examined. Deny entries are not
// weighed: they only take rights away, so leaving them out can only call a folder open that is not,
// never the other way round. Under Wine, which keeps no security descriptors and reports every file
// as owned by the running user with an access list made from the Unix mode bits, that user counts as
// an admin and the mode bits are what is judged.
AccessCheck check_admins_only(const std::string& path, AccessScope scope = AccessScope::Item);

#ifdef _WIN32
namespace detail {
// The judgement of check_admins_only on a security descriptor in SDDL (owner and access list), as
// the real files' descriptors are judged; for tests of the rule itself.
AccessCheck judge_security_descriptor(const std::string& sddl,
                                       AccessScope scope = AccessScope::Item);
}  // namespace detail
#endif

}  // namespace platform
