// What a walk by handle does the same on both systems: the open folder's ownership, and the tree
// walks built on the open-folder primitives alone (open_subfolder, list_folder, remove_entry),
// which independent folders share out among a few threads.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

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

namespace {

// --- threads for walks ---

// Every walk of the process draws its helper threads from one budget, so that walks side by side
// (the cleanup tab measures its targets together) never start more threads than there are cores.
// The thread that asks for a walk always works itself and needs no share of it.
std::atomic<int>& free_helpers() {
  static std::atomic<int> free{static_cast<int>(walk_threads()) - 1};
  return free;
}

int reserve_helpers(int wanted) {
  auto& free = free_helpers();
  int have = free.load();
  for (;;) {
    const int take = std::min(wanted, have);
    if (take <= 0) return 0;
    if (free.compare_exchange_weak(have, have - take)) return take;
  }
}

// The folders a walk keeps open at once for other threads to take: each waiting folder is an open
// handle (a descriptor on POSIX, where 1,024 is a common limit), so past this many a thread walks
// what it found itself, depth first, holding only the folders on its way down.
constexpr int MAX_QUEUED_FOLDERS = 128;

// A queue of open folders and the threads that work on them. `work(item)` may add items; the walk
// ends when every item is done. The calling thread works too, so a walk without helpers is the
// plain depth-first walk.
template <typename Item>
class WalkQueue {
 public:
  explicit WalkQueue(std::function<void(Item&)> work) : work_(std::move(work)) {}

  // False when the queue is full or no other thread could take the item: then the caller walks it
  // itself.
  bool offer(Item&& item) {
    std::lock_guard lock(mutex_);
    if (helpers_ == 0 || queued_ >= MAX_QUEUED_FOLDERS) return false;
    items_.push_back(std::move(item));
    ++queued_;
    ++unfinished_;
    ready_.notify_one();
    return true;
  }

  // Runs `first` and everything it offers, on this thread and up to walk_threads() - 1 others.
  void run(std::vector<Item> first) {
    {
      std::lock_guard lock(mutex_);
      for (auto& i : first) {
        items_.push_back(std::move(i));
        ++queued_;
        ++unfinished_;
      }
      helpers_ = reserve_helpers(static_cast<int>(walk_threads()) - 1);
    }
    std::vector<std::thread> threads;
    try {
      for (int i = 0; i < helpers_; ++i) threads.emplace_back([this] { serve(); });
    } catch (...) {
      // No thread to be had: fewer hands, the same walk.
      std::lock_guard lock(mutex_);
      free_helpers() += helpers_ - static_cast<int>(threads.size());
      helpers_ = static_cast<int>(threads.size());
    }
    serve();
    for (auto& t : threads) t.join();
    free_helpers() += static_cast<int>(threads.size());
  }

 private:
  void serve() {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty() || unfinished_ == 0; });
        if (items_.empty()) return;
        item = std::move(items_.front());
        items_.pop_front();
        --queued_;
      }
      work_(item);
      std::lock_guard lock(mutex_);
      if (--unfinished_ == 0) ready_.notify_all();
    }
  }

  std::function<void(Item&)> work_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  int queued_ = 0;
  int unfinished_ = 0;
  int helpers_ = 0;
};

// Keeps the first failure of a walk that several threads do.
class FirstFailure {
 public:
  void keep(FileError e) {
    if (!e) return;
    std::lock_guard lock(mutex_);
    if (!first_) first_ = std::move(e);
  }
  FileError take() {
    std::lock_guard lock(mutex_);
    return std::move(first_);
  }

 private:
  std::mutex mutex_;
  FileError first_;
};

// --- removal ---

// One folder of a removal whose entries are still being removed. It stays open until everything
// below it is gone, then goes itself by its name in the folder above, which is open as long as it
// has a folder of its own in work: every removal happens relative to an open folder, never by path.
struct RemovalFolder {
  Folder folder;
  std::string name;
  const Folder* above = nullptr;  // the parent's folder, or the caller's for a root
  RemovalFolder* parent = nullptr;
  FirstFailure* failure = nullptr;  // the failure of the root this folder lies under
  bool listed = false;
  std::vector<std::string> subfolders;  // still to be opened, one at a time
  std::atomic<int> pending{1};          // its own walk, and each subfolder opened from it
};

// Folders a removal keeps open at once, besides those on each thread's way down: a folder waits,
// open, for its subfolders that other threads took, so handing on stops at this many.
constexpr int MAX_OPEN_REMOVAL_FOLDERS = 2 * MAX_QUEUED_FOLDERS;

class TreeRemoval {
 public:
  explicit TreeRemoval(const EntryRemover& removal)
      : removal_(removal), queue_([this](RemovalFolder*& f) { walk(f); }) {}

  std::vector<FileError> run(const Folder& parent, const std::vector<std::string>& names) {
    failures_ = std::vector<FirstFailure>(names.size());
    std::vector<RemovalFolder*> roots;
    for (std::size_t i = 0; i < names.size(); ++i) {
      Folder opened;
      if (!open_or_remove(parent, names[i], failures_[i], opened)) continue;
      auto* root = new RemovalFolder;
      root->folder = std::move(opened);
      root->name = names[i];
      root->above = &parent;
      root->failure = &failures_[i];
      ++open_;
      roots.push_back(root);
    }
    queue_.run(std::move(roots));
    std::vector<FileError> result;
    for (auto& f : failures_) result.push_back(f.take());
    return result;
  }

 private:
  // Opens `name` of `in` as a real folder; what is no real folder goes as it is. True when there is
  // a folder to empty.
  bool open_or_remove(const Folder& in, std::string_view name, FirstFailure& failure,
                      Folder& opened) {
    const FileError e = open_subfolder(in, name, opened);
    if (!e) return true;
    if (is_missing(e)) return false;
    if (is_no_folder(e)) {
      failure.keep(removal_(in, name, e.code == LINK_REFUSED ? EntryKind::Link : EntryKind::File));
      return false;
    }
    // A folder that cannot be opened may still be empty enough to go.
    if (removal_(in, name, EntryKind::Directory)) failure.keep(e);
    return false;
  }

  // Depth first from `start` with an explicit stack (deep trees need no recursion); a subfolder
  // goes to another thread when one can take it, else this thread goes down into it.
  void walk(RemovalFolder* start) {
    std::vector<RemovalFolder*> way{start};
    while (!way.empty()) {
      RemovalFolder* f = way.back();
      if (!f->listed) {
        f->listed = true;
        f->failure->keep(list_folder(
            f->folder,
            [&](const DirEntry& entry) {
              if (entry.kind == EntryKind::Directory) {
                f->subfolders.emplace_back(entry.name);
              } else {
                f->failure->keep(removal_(f->folder, entry.name, entry.kind));
              }
            },
            false));
      }
      if (f->subfolders.empty()) {
        way.pop_back();
        done_with(f);
        continue;
      }
      const std::string name = std::move(f->subfolders.back());
      f->subfolders.pop_back();
      Folder opened;
      if (!open_or_remove(f->folder, name, *f->failure, opened)) continue;
      auto* child = new RemovalFolder;
      child->folder = std::move(opened);
      child->name = name;
      child->above = &f->folder;
      child->parent = f;
      child->failure = f->failure;
      ++f->pending;
      RemovalFolder* item = child;
      if (++open_ > MAX_OPEN_REMOVAL_FOLDERS || !queue_.offer(std::move(item))) {
        way.push_back(child);
      }
    }
  }

  // One piece of work of `f` is done; the last one closes it and removes it from the folder above,
  // which may be the last piece of that one.
  void done_with(RemovalFolder* f) {
    while (f && --f->pending == 0) {
      RemovalFolder* parent = f->parent;
      f->folder.close();
      // Whatever the name holds by now is removed as itself, never followed.
      f->failure->keep(removal_(*f->above, f->name, EntryKind::Directory));
      delete f;
      --open_;
      f = parent;
    }
  }

  const EntryRemover& removal_;
  std::vector<FirstFailure> failures_;
  std::atomic<int> open_{0};
  WalkQueue<RemovalFolder*> queue_;
};

// --- measuring ---

class TreeMeasure {
 public:
  TreeMeasure() : queue_([this](Folder& f) { walk(std::move(f)); }) {}

  std::uint64_t run(Folder root) {
    std::vector<Folder> first;
    first.push_back(std::move(root));
    queue_.run(std::move(first));
    return total_.load();
  }

 private:
  struct Frame {
    Folder folder;
    std::vector<std::string> subfolders;
  };

  // Depth first with an explicit stack; only the folders on the way down are open, and those
  // handed to other threads.
  void walk(Folder start) {
    std::uint64_t bytes = 0;
    std::vector<Frame> way;
    auto enter = [&](Folder folder) {
      Frame frame{std::move(folder), {}};
      list_folder(frame.folder, [&](const DirEntry& e) {
        if (e.kind == EntryKind::Directory) {
          frame.subfolders.emplace_back(e.name);
        } else {
          bytes += e.size;
        }
      });
      way.push_back(std::move(frame));
    };
    enter(std::move(start));
    while (!way.empty()) {
      Frame& top = way.back();
      if (top.subfolders.empty()) {
        way.pop_back();
        continue;
      }
      const std::string name = std::move(top.subfolders.back());
      top.subfolders.pop_back();
      Folder child;
      // A subfolder that is gone or has become a link meanwhile is skipped with all below it.
      if (open_subfolder(top.folder, name, child)) continue;
      if (!queue_.offer(std::move(child))) enter(std::move(child));
    }
    total_ += bytes;
  }

  std::atomic<std::uint64_t> total_{0};
  WalkQueue<Folder> queue_;
};

}  // namespace

unsigned walk_threads() {
  static const unsigned n = [] {
    unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
    // The cores this process may run on, which a container or taskset makes fewer than the machine's.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    }
#endif
    return std::clamp(cores, 1u, 8u);
  }();
  return n;
}

std::vector<FileError> remove_trees_below(const Folder& parent,
                                          const std::vector<std::string>& names,
                                          const EntryRemover& remove) {
  const EntryRemover removal = remove ? remove : EntryRemover(remove_entry);
  TreeRemoval walk(removal);
  return walk.run(parent, names);
}

FileError remove_tree_below(const Folder& parent, std::string_view name, const EntryRemover& remove) {
  return remove_trees_below(parent, {std::string(name)}, remove).front();
}

std::uint64_t tree_size(Folder root) {
  TreeMeasure walk;
  return walk.run(std::move(root));
}

}  // namespace platform
