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

}  // namespace platform
