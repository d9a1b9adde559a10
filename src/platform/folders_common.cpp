#include "platform/folders.h"

namespace platform {

FileError remove_tree(const std::string& path) {
  // The tree is walked by handle from the folder that holds it: nothing below that folder is ever
  // looked up by its path again, so a part swapped for a link meanwhile is removed as a link.
  Folder parent;
  std::string name;
  if (const FileError e = open_parent(path, parent, name)) {
    // No folder above, no tree.
    return e.code == 2 || e.code == 3 ? FileError{} : e;
  }
  return remove_tree_below(parent, name);
}

}  // namespace platform
