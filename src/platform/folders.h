// Folders the engine makes for one job and removes after it: a whole tree removed without
// following links, and a folder that only administrators can reach.
#pragma once

#include <string>

#include "platform/files.h"

namespace platform {

// Removes `path` with everything in it. A link inside, or `path` itself being a link, is removed as
// a link: what it points to stays. A missing `path` is no failure. Returns the first failure and
// goes on with the rest.
FileError remove_tree(const std::string& path);

// Creates `path` anew for files that an elevated process will run: any old item there is removed
// first, then the folder is made with access for Administrators and SYSTEM only, nothing inherited
// from the folder above (POSIX stand-in: mode 0700). A missing parent is made the same way. Fails
// when the old item cannot be removed or the folder already exists again when it is made, so that
// nobody else's folder is ever taken for ours.
FileError create_private_folder(const std::string& path);

struct AdminFolderFailure {
  std::string folder;  // the folder that could not be made admins-only
  FileError error;
  explicit operator bool() const { return static_cast<bool>(error); }
};

// Makes `path`, a folder below `base`, ready for files that an elevated process will run, so that no
// standard user can swap or change anything on the way to them. `base` (ProgramData, where every
// user may make folders) is taken as the system's own; every folder below it down to the parent of
// `path` must be a real folder (no link) owned by an administrator and changeable by nobody else
// (check_admins_only). One that is missing is made as create_private_folder makes it. Anything
// else in its place is moved aside, renamed to "<name>.fremd-<hex>" beside it, and the folder made
// anew: a file or a link (as the link; what it points to stays), and a folder that belongs to
// someone else or lets others change it (a handle its maker opened before keeps the rights it was
// granted, so such a folder is never taken over where it stands; what he kept in it stays his).
// `path` itself is then made anew as by create_private_folder: an old folder there goes with what
// it holds, a file or a link there is moved aside. Fails, naming the folder, when any of that
// cannot be done, a folder in the way that cannot be moved aside included; the caller then must
// not use the folder, and downloads and starts nothing.
AdminFolderFailure prepare_admin_only_folder(const std::string& base, const std::string& path);
// The same for a folder that keeps what it holds from one run to the next (the history, the logs of
// the unattended runs): `path` itself is judged like the folders on the way to it, kept when it is
// already a real folder only administrators can change, moved aside and made anew when it is not.
AdminFolderFailure keep_admin_only_folder(const std::string& base, const std::string& path);

}  // namespace platform
