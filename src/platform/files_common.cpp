// What a walk by handle does the same on both systems: the open folder's ownership, and the tree
// removal built on the open-folder primitives alone (open_subfolder, list_folder, remove_entry).
#include <utility>
#include <vector>

#include "platform/files.h"

namespace platform {

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.release();
  }
  return *this;
}

// Closing is each platform's own (close or CloseHandle).
Folder::~Folder() { close(); }

namespace {

bool is_missing(const FileError& e) { return e.code == 2 || e.code == 3; }

// An entry that opens as something other than a real folder: it is removed as what it is.
bool is_no_folder(const FileError& e) { return e.code == LINK_REFUSED || e.code == 267; }

}  // namespace

// The listing of a folder named by path is the walk's own listing of that one folder.
FileError list_directory(const std::string& path, const std::function<void(const DirEntry&)>& fn,
                         const ListOptions& options) {
  Folder folder;
  if (FileError e = open_folder(path, folder, options.follow_path_link)) return e;
  return list_folder(folder, fn, options.sizes);
}

FileError open_parent(const std::string& path, Folder& parent, std::string& name) {
  auto is_separator = [](char c) { return c == '/' || c == PATH_SEPARATOR; };
  std::string_view p = path;
  while (p.size() > 1 && is_separator(p.back())) p.remove_suffix(1);
  std::size_t cut = p.size();
  while (cut > 0 && !is_separator(p[cut - 1])) --cut;
  name.assign(p.substr(cut));
  std::string_view folder = p.substr(0, cut);
  // "C:\x" is in "C:\", not in "C:" (the drive's current folder); "/x" is in "/".
  while (folder.size() > 1 && is_separator(folder.back()) && folder[folder.size() - 2] != ':') {
    folder.remove_suffix(1);
  }
  return open_folder(folder.empty() ? std::string(".") : std::string(folder), parent, true);
}

FileError remove_tree_below(const Folder& parent, std::string_view name, const EntryRemover& remove) {
  const EntryRemover& removal = remove ? remove : EntryRemover(remove_entry);
  FileError first;
  auto keep = [&first](FileError e) {
    if (e && !first) first = std::move(e);
  };
  // One frame per folder on the way down: its handle, the name it has in the folder above, and the
  // subfolders still to do. Files and links go while the folder is listed.
  struct Frame {
    Folder folder;
    std::string name;
    std::vector<std::string> subfolders;
  };
  std::vector<Frame> stack;
  // Opens `child` of `in` and lists it onto the stack; what is no real folder goes as it is.
  auto enter = [&](const Folder& in, std::string_view child) {
    Folder opened;
    const FileError e = open_subfolder(in, child, opened);
    if (e) {
      if (is_missing(e)) return;
      if (is_no_folder(e)) {
        keep(removal(in, child, e.code == LINK_REFUSED ? EntryKind::Link : EntryKind::File));
        return;
      }
      // A folder that cannot be opened may still be empty enough to go.
      if (removal(in, child, EntryKind::Directory)) keep(e);
      return;
    }
    Frame frame{std::move(opened), std::string(child), {}};
    keep(list_folder(
        frame.folder,
        [&](const DirEntry& entry) {
          if (entry.kind == EntryKind::Directory) {
            frame.subfolders.emplace_back(entry.name);
          } else {
            keep(removal(frame.folder, entry.name, entry.kind));
          }
        },
        false));
    stack.push_back(std::move(frame));
  };
  enter(parent, name);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (!top.subfolders.empty()) {
      const std::string child = std::move(top.subfolders.back());
      top.subfolders.pop_back();
      enter(top.folder, child);  // may grow the stack: `top` is not used after this
      continue;
    }
    // Done below: the folder is closed and goes by its name in the folder above. Whatever that name
    // holds by now is removed as itself, never followed.
    Frame done = std::move(top);
    stack.pop_back();
    done.folder.close();
    keep(removal(stack.empty() ? parent : stack.back().folder, done.name, EntryKind::Directory));
  }
  return first;
}

}  // namespace platform
