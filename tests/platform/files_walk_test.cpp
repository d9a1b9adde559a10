// Walking folders by handle: what an open folder refuses to open, what it lists, and that it stays
// the folder it was when its name is taken over by another folder or a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "platform/files.h"
#include "platform/text.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using platform::EntryKind;
using platform::FileError;
using platform::Folder;
using test_support::join;

fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

void write_file(const std::string& path, std::size_t size) {
  fs::create_directories(to_path(path).parent_path());
  std::ofstream(to_path(path), std::ios::binary) << std::string(size, 'x');
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(to_path(path), ec));
}

// A symbolic link to a folder; false where the system makes none (Wine 8).
bool make_folder_link(const std::string& target, const std::string& link) {
#ifdef _WIN32
  if (!CreateSymbolicLinkW(platform::widen(link).c_str(), platform::widen(target).c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(platform::widen(link).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  return ::symlink(target.c_str(), link.c_str()) == 0;
#endif
}

bool under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

std::map<std::string, std::pair<EntryKind, std::uint64_t>> listing(const Folder& folder) {
  std::map<std::string, std::pair<EntryKind, std::uint64_t>> out;
  EXPECT_FALSE(platform::list_folder(folder, [&](const platform::DirEntry& e) {
    out[std::string(e.name)] = {e.kind, e.size};
  }));
  return out;
}

TEST(FolderWalk, OnlyRealFoldersOpenAndNamesAreSingleEntries) {
  test_support::TempDir dir;
  write_file(dir.file("file"), 3);
  fs::create_directories(to_path(dir.file("real")));
  const bool links = make_folder_link(dir.file("real"), dir.file("link"));

  Folder parent;
  ASSERT_FALSE(platform::open_folder(dir.path(), parent));
  struct Case {
    const char* name;
    std::set<std::uint32_t> codes;  // empty: opens
  };
  std::vector<Case> cases = {
      {"real", {}},
      {"file", {267}},
      {"missing", {2, 3}},
      {"", {}},  // filled in below: refused as no name
      {".", {}},
      {"..", {}},
  };
  if (links) cases.push_back({"link", {platform::LINK_REFUSED}});
  for (const auto& c : cases) {
    Folder sub;
    const FileError by_handle = platform::open_subfolder(parent, c.name, sub);
    Folder top;
    const FileError by_path = platform::open_folder(dir.file(c.name), top);
    const std::string_view n = c.name;
    if (n.empty() || n == "." || n == "..") {
      // An empty name would open the folder itself, ".." the one above: never an entry of it.
      EXPECT_TRUE(by_handle) << "'" << n << "'";
      EXPECT_FALSE(sub.is_open());
      continue;
    }
    if (c.codes.empty()) {
      EXPECT_FALSE(by_handle) << n << ": " << by_handle.text;
      EXPECT_FALSE(by_path) << n << ": " << by_path.text;
      EXPECT_TRUE(sub.is_open());
    } else {
      EXPECT_TRUE(c.codes.count(by_handle.code)) << n << ": " << by_handle.code << " " << by_handle.text;
      EXPECT_TRUE(c.codes.count(by_path.code)) << n << ": " << by_path.code << " " << by_path.text;
      EXPECT_FALSE(sub.is_open());
    }
  }
  if (links) {
    Folder followed;
    EXPECT_FALSE(platform::open_folder(dir.file("link"), followed, true));
  }
  // Names that would reach past the entry are refused, and removing "no name" never removes the
  // folder itself.
  for (const char* bad : {"", ".", "..", "real/../file"}) {
    EXPECT_TRUE(platform::remove_entry(parent, bad, EntryKind::Directory)) << "'" << bad << "'";
    EXPECT_TRUE(platform::remove_entry(parent, bad, EntryKind::File)) << "'" << bad << "'";
  }
  EXPECT_TRUE(exists(dir.file("real")));
  EXPECT_TRUE(exists(dir.file("file")));
}

TEST(FolderWalk, ListingGivesKindsAndSizesAndStartsOverEachTime) {
  test_support::TempDir dir, outside;
  write_file(dir.file("five"), 5);
  write_file(dir.file("grüße €"), 7);
  fs::create_directories(to_path(dir.file("sub")));
  write_file(join(dir.file("sub"), "inner"), 1000);
  write_file(outside.file("big"), 5000);
  const bool links = make_folder_link(outside.path(), dir.file("link"));
  Folder folder;
  ASSERT_FALSE(platform::open_folder(dir.path(), folder));
  const auto first = listing(folder);
  EXPECT_EQ(first.at("five"), std::make_pair(EntryKind::File, std::uint64_t{5}));
  EXPECT_EQ(first.at("grüße €"), std::make_pair(EntryKind::File, std::uint64_t{7}));
  EXPECT_EQ(first.at("sub"), std::make_pair(EntryKind::Directory, std::uint64_t{0}));
  if (links) {
    EXPECT_EQ(first.at("link").first, EntryKind::Link);
    EXPECT_LT(first.at("link").second, 5000u);  // its own size, not its target's
  }
  EXPECT_EQ(first.size(), links ? 4u : 3u);
  EXPECT_EQ(listing(folder), first);
}

// The heart of the walk: a folder that was opened is worked in through its handle, whatever its
// name leads to afterwards. Here it is renamed and a new folder (or a link) takes its name.
TEST(FolderWalk, AnOpenFolderStaysItselfWhenItsNameIsTakenOver) {
  test_support::TempDir dir, victim;
  const std::string a = dir.file("a"), moved = dir.file("moved");
  write_file(join(a, "mine"), 1);
  fs::create_directories(to_path(join(a, "mine-sub")));
  Folder folder;
  ASSERT_FALSE(platform::open_folder(a, folder));
  fs::rename(to_path(a), to_path(moved));
  for (const char* name : {"mine", "theirs", "mine-sub/deep"}) write_file(join(victim.path(), name), 1);
  const bool as_link = make_folder_link(victim.path(), a);
  if (!as_link) fs::rename(to_path(victim.path()), to_path(a));  // a plain folder in its place
  const std::string taker = as_link ? victim.path() : a;

  const auto seen = listing(folder);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen.count("mine"));
  Folder sub;
  ASSERT_FALSE(platform::open_subfolder(folder, "mine-sub", sub));
  EXPECT_TRUE(listing(sub).empty());
  sub.close();
  EXPECT_FALSE(platform::remove_entry(folder, "mine", EntryKind::File));
  EXPECT_FALSE(platform::remove_entry(folder, "mine-sub", EntryKind::Directory));
  EXPECT_TRUE(platform::remove_entry(folder, "theirs", EntryKind::File));  // not in this folder
  // Wine keeps the path a file had when it was opened and, for a deletion, removes that path only
  // while it still names the same file: here it removes nothing, and says so by no failure. Windows
  // deletes the object the handle holds. What counts holds on both: the taker keeps everything.
  if (!under_wine()) {
    for (const auto& e : fs::directory_iterator(to_path(moved))) ADD_FAILURE() << "left: " << e.path().string();
  }
  for (const char* name : {"mine", "theirs", "mine-sub/deep"}) {
    EXPECT_TRUE(exists(join(taker, name))) << name;
  }
  folder.close();
  if (!as_link) fs::rename(to_path(a), to_path(victim.path()));
}

// An entry whose kind changed after the listing is removed for what it is now.
TEST(FolderWalk, RemoveEntryRemovesWhatIsThereNow) {
  test_support::TempDir dir;
  fs::create_directories(to_path(dir.file("was-file")));
  write_file(dir.file("was-folder"), 1);
  fs::create_directories(to_path(dir.file("full")));
  write_file(join(dir.file("full"), "x"), 1);
  Folder folder;
  ASSERT_FALSE(platform::open_folder(dir.path(), folder));
  EXPECT_FALSE(platform::remove_entry(folder, "was-file", EntryKind::File));
  EXPECT_FALSE(platform::remove_entry(folder, "was-folder", EntryKind::Directory));
  const FileError full = platform::remove_entry(folder, "full", EntryKind::Directory);
  EXPECT_EQ(full.code, 145u) << full.text;  // ERROR_DIR_NOT_EMPTY
  EXPECT_EQ(platform::remove_entry(folder, "gone", EntryKind::File).code, 2u);
  EXPECT_FALSE(exists(dir.file("was-file")));
  EXPECT_FALSE(exists(dir.file("was-folder")));
  EXPECT_TRUE(exists(join(dir.file("full"), "x")));
}

TEST(FolderWalk, TreeRemovalGoesOnAfterFailuresAndKeepsTheFirst) {
  test_support::TempDir dir;
  const std::string tree = dir.file("tree");
  for (const char* f : {"a", "b/c", "b/stuck", "b/d/e", "b/d/f/g", "h/i"}) write_file(join(tree, f), 1);
  fs::create_directories(to_path(join(tree, "empty")));
  Folder parent;
  ASSERT_FALSE(platform::open_folder(dir.path(), parent));
  std::vector<std::string> removed;
  std::mutex removed_mutex;  // the walk removes from several threads
  const auto remover = [&](const Folder& in, std::string_view name, EntryKind kind) -> FileError {
    if (name == "stuck") return {32, "held open"};
    {
      std::lock_guard lock(removed_mutex);
      removed.emplace_back(name);
    }
    return platform::remove_entry(in, name, kind);
  };
  const FileError e = platform::remove_tree_below(parent, "tree", remover);
  EXPECT_EQ(e.code, 32u);
  // Everything but the stuck file and the folders holding it is gone, each removed once.
  EXPECT_TRUE(exists(join(join(tree, "b"), "stuck")));
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(to_path(tree)), {}), 2);
  const std::multiset<std::string> expected = {"a", "c", "e", "g", "f", "d", "i", "h", "empty", "b", "tree"};
  EXPECT_EQ(std::multiset<std::string>(removed.begin(), removed.end()), expected);
  // Removing it again with nothing in the way; then it is missing, which is no failure.
  EXPECT_FALSE(platform::remove_tree_below(parent, "tree"));
  EXPECT_FALSE(exists(tree));
  EXPECT_FALSE(platform::remove_tree_below(parent, "tree"));
}

// Wide trees are shared out among threads, each folder still opened inside the one above it: the
// walks find every byte and remove every entry, say which of several trees failed, and keep to a
// bounded number of open folders however many subfolders wait (a walk that opened each subfolder
// as it listed it would run out of descriptors here).
TEST(FolderWalk, WideTreesAreWalkedTogetherWithinABoundOfOpenFolders) {
  test_support::TempDir dir;
  constexpr int WIDE = 1500;
  std::uint64_t expected = 0;
  for (const char* root : {"one", "two"}) {
    for (int i = 0; i < WIDE; ++i) {
      const std::string sub = join(join(dir.file(root), "d" + std::to_string(i)), "inner");
      write_file(join(sub, "f"), static_cast<std::size_t>(i % 7));
      expected += static_cast<std::uint64_t>(i % 7);
    }
  }
  write_file(join(dir.file("three"), join("deep", "stuck")), 1);
  write_file(dir.file("plain-file"), 3);
#ifndef _WIN32
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit tight = before;
  tight.rlim_cur = std::min<rlim_t>(before.rlim_cur, 600);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{before};
#endif
  Folder root;
  ASSERT_FALSE(platform::open_folder(dir.path(), root));
  EXPECT_EQ(platform::tree_size(std::move(root)), expected + 1 + 3);

  Folder parent;
  ASSERT_FALSE(platform::open_folder(dir.path(), parent));
  const auto remover = [](const Folder& in, std::string_view name, EntryKind kind) -> FileError {
    if (name == "stuck") return {32, "held open"};
    return platform::remove_entry(in, name, kind);
  };
  const std::vector<FileError> failures = platform::remove_trees_below(
      parent, {"one", "missing", "three", "plain-file", "two"}, remover);
  ASSERT_EQ(failures.size(), 5u);
  std::vector<std::uint32_t> codes;
  for (const auto& f : failures) codes.push_back(f.code);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{0, 0, 32, 0, 0}));
  for (const char* gone : {"one", "two", "plain-file"}) EXPECT_FALSE(exists(dir.file(gone))) << gone;
  EXPECT_TRUE(exists(join(dir.file("three"), join("deep", "stuck"))));
}

}  // namespace
