#include <vector>

#include "platform/folders.h"

namespace platform {

FileError remove_tree(const std::string& path) {
  std::vector<std::pair<std::string, EntryKind>> entries;
  const FileError listed = list_directory(
      path,
      [&](const DirEntry& e) { entries.emplace_back(join_path(path, e.name), e.kind); },
      ListOptions{.sizes = false, .follow_path_link = false});
  if (listed) {
    // A file, a link, or nothing at all: the item itself is what goes.
    const FileError removed = remove_file(path);
    if (!removed || removed.code == 2 || removed.code == 3) return {};
    // A folder that cannot be listed still may be empty enough to go.
    if (!remove_directory(path)) return {};
    return listed;
  }
  FileError first;
  for (const auto& [entry, kind] : entries) {
    const FileError e = kind == EntryKind::Directory ? remove_tree(entry) : remove_file(entry);
    if (e && !first) first = e;
  }
  const FileError self = remove_directory(path);
  if (self && !first) first = self;
  return first;
}

}  // namespace platform
