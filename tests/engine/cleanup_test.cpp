// The cleanup engine against real folders in a sandbox: what is measured, what goes, what stays
// (links pointing outside, read-only files, files held open), which folders are found, and what
// reaches net and tasklist of the simulated PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/cleanup.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fake_pc.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <thread>
#endif

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using test_support::join;

fs::path to_path(const std::string& utf8) {
#ifdef _WIN32
  return fs::path(platform::widen(utf8));
#else
  return fs::path(utf8);
#endif
}

void make_dirs(const std::string& path) { fs::create_directories(to_path(path)); }

void write_file(const std::string& path, std::size_t size) {
  fs::create_directories(to_path(path).parent_path());
  std::ofstream out(to_path(path), std::ios::binary);
  out << std::string(size, 'x');
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(to_path(path), ec));
}

std::size_t entry_count(const std::string& dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(to_path(dir), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  return n;
}

// Windows gives folders a read-only attribute too; POSIX has no such thing for a folder (its write
// permission is about its entries), so there only files are made read-only.
void make_readonly(const std::string& path) {
#ifdef _WIN32
  const std::wstring p = platform::widen(path);
  SetFileAttributesW(p.c_str(), GetFileAttributesW(p.c_str()) | FILE_ATTRIBUTE_READONLY);
#else
  if (!fs::is_directory(fs::symlink_status(path))) ::chmod(path.c_str(), 0444);
#endif
}

// A symbolic link at `link` to `target`; false where the system cannot make one (Wine 8 makes
// none, and shows a host link as an ordinary folder).
bool make_link(const std::string& target, const std::string& link, bool directory) {
#ifdef _WIN32
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (directory) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!CreateSymbolicLinkW(platform::widen(link).c_str(), platform::widen(target).c_str(), flags)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(platform::widen(link).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  (void)directory;
  return ::symlink(target.c_str(), link.c_str()) == 0;
#endif
}

#ifdef _WIN32
// Held open the way a running program holds its files: without delete sharing.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path) {
    h_ = CreateFileW(platform::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~HeldOpen() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};
#endif

struct Log {
  std::vector<std::string> lines;
  engine::LogCallback callback() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

// The known folders pointed into a sandbox, so that nothing of the machine (or of the Wine
// prefix's own profile) is measured or emptied; restored afterwards. The machine's folders go
// through the platform's test override (the Windows build reads them from the system, which a test
// cannot move); TEMP is the variable itself on both.
class Sandbox : public testing::Test {
 protected:
  void SetUp() override {
    saved_temp_ = platform::get_env("TEMP");
    point(platform::KnownFolder::SystemRoot, root("Windows"));
    point(platform::KnownFolder::ProgramData, root("ProgramData"));
    point(platform::KnownFolder::SystemDrive, root("Drive"));
    local_ = root(join(join(join("Drive", "Users"), "me"), join("AppData", "Local")));
    point(platform::KnownFolder::LocalAppData, local_);
    point(platform::KnownFolder::Profile, join(users(), "me"));
    // A temporary folder of the account's own besides AppData\Local\Temp.
    platform::set_env("TEMP", root(join(join(join("Drive", "Users"), "me"), "OtherTemp")));
  }
  void TearDown() override {
    for (const auto folder : pointed_) platform::detail::override_known_folder(folder, "");
    platform::set_env("TEMP", saved_temp_.value_or(""));
  }

  std::string root(const std::string& relative) const {
    const std::string p = dir_.file(relative);
    make_dirs(p);
    return p;
  }
  void point(platform::KnownFolder folder, const std::string& path) {
    platform::detail::override_known_folder(folder, path);
    pointed_.push_back(folder);
  }
  std::string users() const { return join(dir_.file("Drive"), "Users"); }
  std::string local() const { return local_; }

  test_support::TempDir dir_;
  std::string local_;
  std::vector<platform::KnownFolder> pointed_;
  std::optional<std::string> saved_temp_;
};

// --- sizes ---

TEST(FormatBytes, UnitsSwitchAtTheirFullPowersOf1024) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {3ull << 30, "3.00 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(engine::format_bytes(bytes), text) << bytes;
}

TEST_F(Sandbox, FolderSizeIsTheSumOfTheFilesBelowIt) {
  const std::string d = root("measured");
  write_file(join(d, "a"), 100);
  write_file(join(join(d, "sub"), "b"), 2000);
  write_file(join(join(join(d, "sub"), "deeper"), "c"), 30);
  make_dirs(join(d, "empty"));
  EXPECT_EQ(engine::get_folder_size(d), 2130u);
  EXPECT_EQ(engine::get_folder_size(join(d, "missing")), 0u);
  EXPECT_EQ(engine::get_folder_size(join(d, "a")), 0u);  // a file is no folder
}

TEST_F(Sandbox, PathsBeyondMaxPathAreMeasuredAndEmptied) {
  // Temporary folders of build tools nest far deeper than 260 characters.
  std::string deep = root("deep");
  const std::string top = deep;
  for (int i = 0; i < 30; ++i) deep = join(deep, "level-" + std::to_string(i) + "-xxxx");
  ASSERT_GT(deep.size(), 300u);
#ifdef _WIN32
  std::wstring w = L"\\\\?\\" + platform::widen(top);
  for (int i = 0; i < 30; ++i) {
    w += L"\\level-" + std::to_wstring(i) + L"-xxxx";
    ASSERT_TRUE(CreateDirectoryW(w.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  HANDLE h = CreateFileW((w + L"\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "12345", 5, &written, nullptr);
  CloseHandle(h);
#else
  write_file(join(deep, "file"), 5);
#endif
  EXPECT_EQ(engine::get_folder_size(top), 5u);
  Log log;
  EXPECT_EQ(engine::_clean_folder_contents(top, {}, log.callback()), 0) << testing::PrintToString(log.lines);
  EXPECT_EQ(entry_count(top), 0u);
}

TEST_F(Sandbox, HostileNamesAreMeasuredAndRemovedLikeAnyOther) {
  const std::string d = root("hostile");
  std::vector<std::string> names = {"Grüße € \U0001F600", "it's", "%TEMP% $x `y`",
                                    "-rf", "..a", "semi;colon&amp"};
#ifndef _WIN32
  names.push_back("\"quoted\" <a|b>?*:");
  names.push_back("line\nbreak");
  names.push_back("back\\slash");
  names.push_back(std::string("not utf-8 \xff\xfe"));
#endif
  std::uint64_t expected = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    write_file(join(d, names[i]), i + 1);
    write_file(join(join(d, "dir " + names[i]), names[i]), 10);
    expected += i + 1 + 10;
  }
  EXPECT_EQ(engine::get_folder_size(d), expected);
  Log log;
  EXPECT_EQ(engine::_clean_folder_contents(d, {}, log.callback()), 0) << testing::PrintToString(log.lines);
  EXPECT_EQ(entry_count(d), 0u);
}

// A folder "d " beside a folder "d": Windows drops trailing blanks and dots from a name unless the
// path is given literally, and then "d " would be read as "d" (which could be a junction).
TEST_F(Sandbox, NamesEndingInBlanksOrDotsAreTheirOwnEntries) {
  const std::string d = root("blanks");
  const auto file = [](const std::string& dir, const std::string& name, std::size_t size) {
#ifdef _WIN32
    const std::wstring literal = L"\\\\?\\" + platform::widen(dir);
    CreateDirectoryW(literal.c_str(), nullptr);
    HANDLE h = CreateFileW((literal + L"\\" + platform::widen(name)).c_str(), GENERIC_WRITE, 0,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    const std::string bytes(size, 'x');
    WriteFile(h, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(h);
#else
    write_file(join(dir, name), size);
#endif
  };
  file(join(d, "d "), "in-blank", 1);
  file(join(d, "d"), "in-plain", 1000);
  file(join(d, "e."), "in-dot", 20);
  file(d, "f.", 10);
  EXPECT_EQ(engine::get_folder_size(d), 1031u);
  EXPECT_FALSE(engine::_rmtree_best_effort(join(d, "d ")));
  EXPECT_TRUE(exists(join(join(d, "d"), "in-plain")));
  EXPECT_EQ(entry_count(d), 3u);
  Log log;
  EXPECT_EQ(engine::_clean_folder_contents(d, {}, log.callback()), 0) << testing::PrintToString(log.lines);
  EXPECT_EQ(entry_count(d), 0u);
}

#ifdef __linux__
// Natively the paths themselves can be longer than the system takes: a tree deeper than PATH_MAX
// is made folder by folder relative to the one above, and the walk must go the same way.
TEST_F(Sandbox, TreesDeeperThanPathMaxAreMeasuredAndEmptied) {
  const std::string top = root("deeper-than-path-max");
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string name(100, 'd');
  std::uint64_t expected = 0;
  const int levels = PATH_MAX / 100 + 10;
  for (int level = 0; level < levels; ++level) {
    const std::string file = "f" + std::to_string(level);
    const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    const std::string bytes(static_cast<std::size_t>(level % 7 + 1), 'x');
    ASSERT_EQ(::write(f, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(f);
    expected += bytes.size();
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
  ASSERT_GT(top.size() + levels * (name.size() + 1), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(engine::get_folder_size(top), expected);
  Log log;
  EXPECT_EQ(engine::_clean_folder_contents(top, {}, log.callback()), 0) << testing::PrintToString(log.lines);
  EXPECT_EQ(entry_count(top), 0u);
}

// The attack the walk by handle stops: a folder in a temporary folder (where anyone may make one)
// holds many files; the moment the elevated cleaning starts deleting in it, its owner renames it
// away and puts a link to a victim folder in its place, whose files have the same names. A walk
// that looked its entries up by path again would delete the victim's files through the link.
// Empty files "file-0" ... in `dir` (made with its parents), straight through the system: the
// fixture below makes many thousands of them.
void make_files(const std::string& dir, int count, int step = 1) {
  make_dirs(dir);
  for (int i = 0; i < count; i += step) {
    const int fd = ::open(join(dir, "file-" + std::to_string(i)).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
}

TEST_F(Sandbox, FolderSwappedForALinkWhileBeingEmptiedLeavesTheVictimAlone) {
  const std::string temp = root("shared-temp");
  const std::string victim = root("victim");
  constexpr int FILES = 1500;
  make_files(victim, FILES, 10);
  make_files(join(victim, "inner"), 50);
  const std::size_t victim_files = entry_count(victim) + entry_count(join(victim, "inner"));

  // Twenty runs in which the swap landed while the cleaning was at work. On a loaded machine the
  // swapper may wake only after the folder is already gone; such a run proves nothing and is tried
  // again, within a bound.
  int swaps = 0;
  for (int run = 0; swaps < 20 && run < 80; ++run) {
    const std::string bait = join(temp, "bait");
    const std::string moved = join(temp, "moved-" + std::to_string(run));
    make_files(bait, FILES);
    make_files(join(bait, "inner"), 50);

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, bait.c_str(), IN_DELETE), 0);
    bool swapped = false;
    std::thread swapper([&] {
      pollfd p{watch, POLLIN, 0};
      // The first deletion inside the folder; a generous bound, only so that a broken cleaning
      // cannot hang the test.
      if (::poll(&p, 1, 20000) != 1) return;
      swapped = ::rename(bait.c_str(), moved.c_str()) == 0 &&
                ::symlink(victim.c_str(), bait.c_str()) == 0;
    });
    engine::_clean_folder_contents(temp, {}, nullptr);
    swapper.join();
    ::close(watch);
    ASSERT_EQ(entry_count(victim) + entry_count(join(victim, "inner")), victim_files) << "run " << run;
    if (swapped) {
      ++swaps;
      // The walk went on in the folder it had opened, wherever that was moved.
      EXPECT_EQ(entry_count(moved), 0u) << "run " << run;
    }
    fs::remove_all(to_path(temp));
    make_dirs(temp);
  }
  EXPECT_EQ(swaps, 20);
}
#endif

// --- the targets ---

TEST_F(Sandbox, TheTenTargetsInTheirOrderWithFoldersFromTheEnvironment) {
  const auto targets = engine::make_cleanup_targets();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"wu_download_cache", "Windows Update Download-Cache"},
      {"windows_temp", "Windows-Temp-Ordner"},
      {"user_temp", "Benutzer-Temp-Ordner"},
      {"recycle_bin", "Papierkorb"},
      {"delivery_optimization", "Delivery-Optimization-Cache"},
      {"wer_reports", "Windows-Fehlerberichte"},
      {"thumbnail_cache", "Miniaturbild-Cache"},
      {"chrome_cache", "Chrome-Cache"},
      {"edge_cache", "Edge-Cache"},
      {"firefox_cache", "Firefox-Cache"},
  };
  ASSERT_EQ(targets.size(), expected.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(targets[i].key, expected[i].first);
    EXPECT_EQ(targets[i].title, expected[i].second);
    // Either a folder or both functions.
    EXPECT_EQ(targets[i].path.empty(), targets[i].size_fn && targets[i].clean_fn) << targets[i].key;
  }
  const std::string windows = platform::known_folder(platform::KnownFolder::SystemRoot);
  EXPECT_EQ(targets[0].path, join(join(windows, "SoftwareDistribution"), "Download"));
  EXPECT_EQ(targets[0].stop_services, (std::vector<std::string>{"wuauserv", "bits"}));
  EXPECT_EQ(targets[1].path, join(windows, "Temp"));
  EXPECT_TRUE(targets[1].stop_services.empty());
  EXPECT_EQ(targets[4].path, join(join(windows, "SoftwareDistribution"), "DeliveryOptimization"));
  EXPECT_EQ(targets[4].stop_services, (std::vector<std::string>{"DoSvc"}));
  const std::string wer = join(join(join(platform::known_folder(platform::KnownFolder::ProgramData), "Microsoft"), "Windows"), "WER");
  EXPECT_EQ(engine::detail::wer_paths(),
            (std::vector<std::string>{join(wer, "ReportQueue"), join(wer, "ReportArchive")}));
  EXPECT_EQ(engine::CLEANUP_TARGETS.size(), expected.size());
}

TEST_F(Sandbox, MissingFolderMeasuresZeroAndStillStopsAndStartsItsServices) {
  test_support::FakePc pc(json::object());
  const auto targets = engine::make_cleanup_targets();
  const auto& wu = targets[0];
  ASSERT_FALSE(exists(wu.path));
  EXPECT_EQ(wu.get_size(), 0u);
  Log log;
  EXPECT_EQ(wu.clean(log.callback()), 0);
  std::vector<json> argv;
  for (const auto& call : pc.journal("net")) argv.push_back(call["argv"]);
  EXPECT_EQ(argv, (std::vector<json>{json{"stop", "wuauserv", "/y"}, json{"stop", "bits", "/y"},
                                     json{"start", "bits"}, json{"start", "wuauserv"}}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Stoppe Dienst 'wuauserv' ...",
                           "The wuauserv service is stopping.\nThe wuauserv service was stopped successfully.",
                           "Stoppe Dienst 'bits' ...",
                           "The bits service is stopping.\nThe bits service was stopped successfully.",
                           "Starte Dienst 'bits' neu ...",
                           "The bits service is starting.\nThe bits service was started successfully.",
                           "Starte Dienst 'wuauserv' neu ...",
                           "The wuauserv service is starting.\nThe wuauserv service was started successfully.",
                       }));
}

TEST_F(Sandbox, FailingServiceCommandsAreLoggedAndTheCleaningGoesOn) {
  test_support::FakePc pc({{"services",
                            {{"DoSvc",
                              {{"stop", {{"stdout", "  Zugriff verweigert.\r\n"}, {"exit_code", 2}}},
                               {"start", {{"stderr", "Systemfehler 5."}, {"exit_code", 2}}}}}}}});
  const auto targets = engine::make_cleanup_targets();
  write_file(join(targets[4].path, "chunk"), 10);
  Log log;
  EXPECT_EQ(targets[4].clean(log.callback()), 0);
  EXPECT_FALSE(exists(join(targets[4].path, "chunk")));
  EXPECT_TRUE(exists(targets[4].path));
  // Error output is not logged; the trimmed standard output is.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Stoppe Dienst 'DoSvc' ...", "Zugriff verweigert.",
                                                 "Starte Dienst 'DoSvc' neu ..."}));
}

#ifndef _WIN32
// Natively "net" can be taken out of the stand-in's System32 at the moment a command runs (under
// Wine it sits in the prefix's System32).
TEST_F(Sandbox, ServiceCommandsThatCannotRunEndTheCleaningWhereTheyFail) {
  test_support::FakePc pc(json::object());
  const std::string system32 = *platform::get_env("CORVANE_SYSTEM32");
  const std::string folder = root("with-services");
  write_file(join(folder, "f"), 1);
  {
    // The second stop cannot run: nothing is deleted and nothing is started.
    Log log;
    auto cb = [&](const std::string& line) {
      log.lines.push_back(line);
      if (line == "Stoppe Dienst 'b' ...") platform::set_env("CORVANE_SYSTEM32", root("empty-path"));
    };
    EXPECT_THROW(engine::_clean_folder_contents(folder, {"a", "b"}, cb), engine::StartFailure);
    platform::set_env("CORVANE_SYSTEM32", system32);
    EXPECT_TRUE(exists(join(folder, "f")));
    EXPECT_EQ(pc.journal("net").size(), 1u);
  }
  {
    // The first start cannot run: the folder is emptied, the later service is not started.
    Log log;
    auto cb = [&](const std::string& line) {
      log.lines.push_back(line);
      if (line == "Starte Dienst 'b' neu ...") platform::set_env("CORVANE_SYSTEM32", root("empty-path"));
    };
    EXPECT_THROW(engine::_clean_folder_contents(folder, {"a", "b"}, cb), engine::StartFailure);
    platform::set_env("CORVANE_SYSTEM32", system32);
    EXPECT_FALSE(exists(join(folder, "f")));
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Starte Dienst 'a' neu ..."), 0);
    EXPECT_EQ(pc.journal("net").size(), 1u + 2u);
  }
}
#endif

// --- emptying ---

TEST_F(Sandbox, ReadOnlyFilesAndFoldersAreDeleted) {
  const std::string temp = join(local(), "Temp");
  write_file(join(temp, "readonly.txt"), 10);
  make_readonly(join(temp, "readonly.txt"));
  write_file(join(join(temp, "sub"), "readonly-inside.txt"), 10);
  make_readonly(join(join(temp, "sub"), "readonly-inside.txt"));
  make_readonly(join(temp, "sub"));
  Log log;
  EXPECT_EQ(engine::_clean_folder_contents(temp, {}, log.callback()), 0)
      << testing::PrintToString(log.lines);
  EXPECT_EQ(entry_count(temp), 0u);
  EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
}

#ifdef _WIN32
TEST_F(Sandbox, FilesHeldOpenAreCountedAndNamedInOneSummaryLine) {
  const std::string temp = join(local(), "Temp");
  make_dirs(temp);
  std::vector<std::unique_ptr<HeldOpen>> held;
  for (const char* name : {"w.log", "x.log", "y.log", "z.log"}) {
    held.push_back(std::make_unique<HeldOpen>(join(temp, name)));
    ASSERT_TRUE(held.back()->ok());
  }
  write_file(join(temp, "free.txt"), 5);
  Log log;
  EXPECT_EQ(engine::_user_temp_dirs().front(), temp);
  EXPECT_EQ(engine::make_cleanup_targets()[2].clean(log.callback()), 4);
  ASSERT_EQ(log.lines.size(), 1u) << testing::PrintToString(log.lines);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log.lines[0], m,
                               std::regex("4 Eintraege noch in Benutzung, uebersprungen: "
                                          "([wxyz])\\.log, ([wxyz])\\.log, ([wxyz])\\.log und 1 weitere")))
      << log.lines[0];
  EXPECT_TRUE(m[1] != m[2] && m[2] != m[3] && m[1] != m[3]);
  EXPECT_FALSE(exists(join(temp, "free.txt")));
}

TEST_F(Sandbox, SubfolderWithOneLockedFileLosesEverythingElseAndCountsOnce) {
  const std::string temp = join(local(), "Temp");
  const std::string sub = join(temp, "setup-files");
  for (int i = 0; i < 20; ++i) write_file(join(sub, std::to_string(i) + ".f"), 3);
  write_file(join(join(join(sub, "nested"), "deeper"), "g"), 3);
  make_dirs(join(sub, "empty"));
  HeldOpen held(join(join(sub, "nested"), "locked.dat"));
  ASSERT_TRUE(held.ok());
  write_file(join(temp, "other"), 1);
  Log log;
  EXPECT_EQ(engine::_clean_folder_contents(temp, {}, log.callback()), 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "1 Eintraege noch in Benutzung, uebersprungen: setup-files"}));
  EXPECT_EQ(entry_count(temp), 1u);
  EXPECT_EQ(entry_count(sub), 1u);
  EXPECT_EQ(entry_count(join(sub, "nested")), 1u);
  EXPECT_TRUE(exists(join(join(sub, "nested"), "locked.dat")));
}

TEST_F(Sandbox, ThumbnailCacheFileHeldByExplorerCountsAsInUse) {
  const std::string explorer = join(join(join(local(), "Microsoft"), "Windows"), "Explorer");
  write_file(join(explorer, "thumbcache_96.db"), 7);
  HeldOpen held(join(explorer, "iconcache_16.db"));
  ASSERT_TRUE(held.ok());
  Log log;
  EXPECT_EQ(engine::_thumbnail_cache_clean(log.callback()), 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "1 Eintraege noch in Benutzung, uebersprungen: iconcache_16.db"}));
  EXPECT_FALSE(exists(join(explorer, "thumbcache_96.db")));
}
#endif

TEST_F(Sandbox, ThumbnailCacheIsOnlyTheCacheFilesOfTheRunningAccount) {
  const std::string explorer = join(join(join(local(), "Microsoft"), "Windows"), "Explorer");
  write_file(join(explorer, "thumbcache_32.db"), 100);
  write_file(join(explorer, "thumbcache_idx.db"), 20);
  write_file(join(explorer, "iconcache_48.db"), 3);
  write_file(join(explorer, "ExplorerStartupLog.etl"), 1000);
  write_file(join(explorer, "thumbcache.db"), 1000);
  write_file(join(explorer, "iconcache_48.db.bak"), 1000);
  const std::string other = join(join(join(join(join(users(), "bob"), "AppData"), "Local"), "Microsoft"),
                                 join("Windows", "Explorer"));
  write_file(join(other, "thumbcache_32.db"), 1000);
  EXPECT_EQ(engine::_thumbnail_cache_paths(),
            (std::vector<std::string>{join(explorer, "thumbcache_32.db"),
                                      join(explorer, "thumbcache_idx.db"),
                                      join(explorer, "iconcache_48.db")}));
  EXPECT_EQ(engine::_thumbnail_cache_size(), 123u);
  EXPECT_EQ(engine::_thumbnail_cache_clean(nullptr), 0);
  EXPECT_EQ(entry_count(explorer), 3u);
  EXPECT_TRUE(exists(join(other, "thumbcache_32.db")));
}

// --- links ---

// Links that point outside the folder being measured or emptied: the target stays untouched,
// the link itself goes.
TEST_F(Sandbox, LinksPointingOutsideAreRemovedAndNeverFollowed) {
  const std::string outside = root("outside");
  write_file(join(outside, "precious.txt"), 5000);
  write_file(join(join(outside, "sub"), "precious-too.txt"), 5000);
  const std::string temp = join(local(), "Temp");
  write_file(join(temp, "plain.tmp"), 10);
  write_file(join(join(temp, "folder"), "inner.tmp"), 20);
  if (!make_link(outside, join(temp, "dir-link"), true) ||
      !make_link(join(outside, "precious.txt"), join(temp, "file-link"), false) ||
      !make_link(outside, join(join(temp, "folder"), "nested-link"), true)) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  EXPECT_LT(engine::get_folder_size(temp), 5000u);
  EXPECT_GE(engine::get_folder_size(temp), 30u);
  Log log;
  EXPECT_EQ(engine::_clean_folder_contents(temp, {}, log.callback()), 0)
      << testing::PrintToString(log.lines);
  EXPECT_EQ(entry_count(temp), 0u);
  EXPECT_EQ(engine::get_folder_size(outside), 10000u);
  EXPECT_TRUE(exists(join(join(outside, "sub"), "precious-too.txt")));
}

TEST_F(Sandbox, FoldersThatAreThemselvesLinksAreNeitherMeasuredNorEmptied) {
  const std::string outside = root("outside");
  write_file(join(outside, "precious.txt"), 5000);
  const std::string profile = join(join(join(local(), "Google"), "Chrome"), join("User Data", "Default"));
  make_dirs(profile);
  const std::string bob_local = join(join(join(users(), "bob"), "AppData"), "Local");
  make_dirs(bob_local);
  if (!make_link(outside, join(profile, "Cache"), true) ||
      !make_link(outside, join(bob_local, "Temp"), true) ||
      !make_link(outside, join(users(), "eve"), true) ||
      !make_link(outside, join(platform::known_folder(platform::KnownFolder::SystemRoot), "Temp"), true)) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  make_dirs(join(join(outside, "AppData"), join("Local", "Temp")));
  EXPECT_TRUE(engine::_chrome_cache_dirs().empty());
  EXPECT_EQ(engine::_local_appdata_dirs(), (std::vector<std::string>{local(), bob_local}));
  const auto targets = engine::make_cleanup_targets();
  EXPECT_EQ(targets[1].get_size(), 0u);
  // The simulated PC keeps its files in TEMP, which the cleaning below would empty.
  platform::set_env("TEMP", "");
  test_support::FakePc pc(json::object());
  for (const auto& t : targets) {
    if (t.key != "recycle_bin") t.clean(nullptr);
  }
  EXPECT_TRUE(exists(join(outside, "precious.txt")));
}

// --- the folder lists ---

TEST_F(Sandbox, ProfilesOfAllUsersWithoutTheFourSystemProfilesInAnyCase) {
  for (const char* name : {"PUBLIC", "default", "Default User", "aLL uSERS", "alice", "bob"}) {
    make_dirs(join(join(join(join(users(), name), "AppData"), "Local"), "Temp"));
  }
  write_file(join(users(), "desktop.ini"), 1);
  make_dirs(join(users(), "carol"));  // a profile never logged on: no AppData
  make_dirs(join(local(), "Temp"));
  const std::string alice = join(join(join(users(), "alice"), "AppData"), "Local");
  const std::string bob = join(join(join(users(), "bob"), "AppData"), "Local");
  EXPECT_EQ(engine::_local_appdata_dirs(), (std::vector<std::string>{local(), alice, bob}));
  EXPECT_EQ(engine::_user_temp_dirs(),
            (std::vector<std::string>{join(local(), "Temp"), join(alice, "Temp"), join(bob, "Temp"),
                                      *platform::get_env("TEMP")}));
}

TEST_F(Sandbox, TheSameFolderCountsOnceHoweverItIsWritten) {
  fs::remove_all(to_path(join(users(), "me")));
  const std::string bob = join(join(join(users(), "bob"), "AppData"), "Local");
  make_dirs(join(bob, "Temp"));
#ifdef _WIN32
  std::string upper = bob;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  std::replace(upper.begin(), upper.end(), '\\', '/');
  point(platform::KnownFolder::LocalAppData, upper);
  platform::set_env("TEMP", join(join(join(users(), "bob"), "AppData"), "LOCAL\\TEMP"));
#else
  point(platform::KnownFolder::LocalAppData, join(join(join(join(users(), "bob"), ".."), "bob"), "AppData/./Local"));
  platform::set_env("TEMP", join(bob, "Temp/"));
#endif
  EXPECT_EQ(engine::_local_appdata_dirs().size(), 1u);
  EXPECT_EQ(engine::_user_temp_dirs().size(), 1u);
}

// TEMP and the account's shell folders are the user's to set, also for this elevated program: they
// count only inside the account's own profile, where the user could empty them himself.
TEST_F(Sandbox, TheUsersOwnFolderSettingsCountOnlyInsideHisProfile) {
  const std::string me = join(users(), "me");
  const std::string system = root(join("Windows", "System32"));
  write_file(join(system, "kernel32.dll"), 10);
  const std::string alice_docs = root(join(join(join("Drive", "Users"), "alice"), "Documents"));
  write_file(join(alice_docs, "brief.docx"), 10);
  const std::string outside = root("outside");
  write_file(join(outside, "precious.txt"), 10);
  const std::string linked = join(me, "Verknuepft");
  const bool have_link = make_link(outside, linked, true);
  struct Case {
    const char* name;
    std::string temp;
    bool listed;
  };
  std::vector<Case> cases = {
      {"own_profile", join(me, "OtherTemp"), true},
      {"system_folder", system, false},
      {"another_account", alice_docs, false},
      {"the_profile_itself", me, false},
      {"outside_every_profile", outside, false},
      {"up_and_out_of_the_profile", join(join(me, ".."), "alice"), false},
  };
  if (have_link) cases.push_back({"through_a_link_in_the_profile", linked, false});
  for (const auto& c : cases) {
    platform::set_env("TEMP", c.temp);
    const auto dirs = engine::_user_temp_dirs();
    EXPECT_EQ(std::find(dirs.begin(), dirs.end(), c.temp) != dirs.end(), c.listed)
        << c.name << ": " << testing::PrintToString(dirs);
    for (const auto& d : dirs) EXPECT_EQ(d.find(me), 0u) << c.name << ": " << d;
  }
  // LocalAppData set elsewhere: its Temp and caches are not the account's to have emptied.
  make_dirs(join(system, "Temp"));
  point(platform::KnownFolder::LocalAppData, system);
  platform::set_env("TEMP", "");
  for (const auto& d : engine::_local_appdata_dirs()) EXPECT_NE(d, system);
  const auto targets = engine::make_cleanup_targets();
  // The simulated PC keeps its files in TEMP, which the cleaning below would empty.
  test_support::FakePc pc(json::object());
  for (const auto& t : targets) {
    if (t.key != "recycle_bin") t.clean(nullptr);
  }
  EXPECT_TRUE(exists(join(system, "kernel32.dll")));
  EXPECT_TRUE(exists(join(alice_docs, "brief.docx")));
  EXPECT_TRUE(exists(join(outside, "precious.txt")));
}

// The thumbnail and icon caches lie below LocalAppData as HKCU names it, which the user sets for
// this elevated program too: they are emptied only inside the account's own profile.
TEST_F(Sandbox, TheThumbnailCacheCountsOnlyInsideTheOwnProfile) {
  const std::string me = join(users(), "me");
  const auto explorer_of = [](const std::string& local) {
    return join(join(join(local, "Microsoft"), "Windows"), "Explorer");
  };
  const std::string alice_local = root(join(join(join(join("Drive", "Users"), "alice"), "AppData"), "Local"));
  const std::string system = root(join("Windows", "System32"));
  const std::string outside = root("outside");
  const std::string linked = join(me, "Verknuepft");
  const bool have_link = make_link(alice_local, linked, true);
  struct Case {
    const char* name;
    std::string local;    // LocalAppData as HKCU names it
    std::string explorer;  // where its cache files really are
    bool cleaned;
  };
  std::vector<Case> cases = {
      {"own_profile", local(), explorer_of(local()), true},
      {"another_account", alice_local, explorer_of(alice_local), false},
      {"system_folder", system, explorer_of(system), false},
      {"the_profile_itself", me, explorer_of(me), false},
      {"outside_every_profile", outside, explorer_of(outside), false},
      {"up_and_out_of_the_profile", join(join(join(join(me, ".."), "alice"), "AppData"), "Local"),
       explorer_of(alice_local), false},
  };
  if (have_link) cases.push_back({"through_a_link_in_the_profile", linked, explorer_of(alice_local), false});
  for (const auto& c : cases) {
    write_file(join(c.explorer, "thumbcache_32.db"), 10);
    point(platform::KnownFolder::LocalAppData, c.local);
    EXPECT_EQ(!engine::_thumbnail_cache_paths().empty(), c.cleaned)
        << c.name << ": " << testing::PrintToString(engine::_thumbnail_cache_paths());
    EXPECT_EQ(engine::_thumbnail_cache_size() > 0, c.cleaned) << c.name;
    EXPECT_EQ(engine::_thumbnail_cache_clean(nullptr), 0) << c.name;
    EXPECT_EQ(exists(join(c.explorer, "thumbcache_32.db")), !c.cleaned) << c.name;
  }
}

TEST_F(Sandbox, UsersRootThatCannotBeListedLeavesTheRunningAccount) {
  point(platform::KnownFolder::SystemDrive, dir_.file("no-such-drive"));
  platform::set_env("TEMP", "");
  make_dirs(join(local(), "Temp"));
  EXPECT_EQ(engine::_local_appdata_dirs(), (std::vector<std::string>{local()}));
  EXPECT_EQ(engine::_user_temp_dirs(), (std::vector<std::string>{join(local(), "Temp")}));
}

TEST_F(Sandbox, ChromiumProfilesAreDefaultGuestSystemAndProfileWithItsBlank) {
  const std::string ud = root("User Data");
  for (const char* g : {"ShaderCache", "GrShaderCache", "GraphiteDawnCache"}) make_dirs(join(ud, g));
  for (const char* p : {"Default", "Profile 3", "Guest Profile", "System Profile", "Profiles",
                        "profile 2", "Profile", "Crashpad"}) {
    for (const auto& c : engine::detail::CHROMIUM_PROFILE_CACHES) make_dirs(join(join(ud, p), c));
  }
  std::vector<std::string> expected;
  for (const char* g : {"ShaderCache", "GrShaderCache", "GraphiteDawnCache"}) expected.push_back(join(ud, g));
  for (const char* p : {"Default", "Guest Profile", "Profile 3", "System Profile"}) {
    for (const auto& c : engine::detail::CHROMIUM_PROFILE_CACHES) expected.push_back(join(join(ud, p), c));
  }
  EXPECT_EQ(engine::_chromium_cache_dirs(ud), expected);
  EXPECT_EQ(engine::detail::CHROMIUM_PROFILE_CACHES,
            (std::vector<std::string>{"Cache", "Code Cache", "GPUCache", "DawnGraphiteCache",
                                      "DawnWebGPUCache", join("Service Worker", "CacheStorage"),
                                      join("Service Worker", "ScriptCache")}));
  EXPECT_TRUE(engine::_chromium_cache_dirs(join(ud, "missing")).empty());
}

TEST_F(Sandbox, BrowserCachesOfEveryProfileOfEveryUser) {
  const std::string bob = join(join(join(users(), "bob"), "AppData"), "Local");
  const auto chrome = [](const std::string& l) {
    return join(join(join(join(join(l, "Google"), "Chrome"), "User Data"), "Default"), "Cache");
  };
  make_dirs(chrome(local()));
  make_dirs(chrome(bob));
  make_dirs(join(join(join(join(join(bob, "Microsoft"), "Edge"), "User Data"), "Profile 1"), "GPUCache"));
  EXPECT_EQ(engine::_chrome_cache_dirs(), (std::vector<std::string>{chrome(local()), chrome(bob)}));
  EXPECT_EQ(engine::_edge_cache_dirs(),
            (std::vector<std::string>{join(join(join(join(join(bob, "Microsoft"), "Edge"), "User Data"),
                                                "Profile 1"),
                                           "GPUCache")}));
  const std::string profiles = join(join(join(local(), "Mozilla"), "Firefox"), "Profiles");
  for (const char* c : {"cache2", "startupCache", "thumbnails"}) make_dirs(join(join(profiles, "ab.default"), c));
  make_dirs(join(join(profiles, "zz.work"), "cache2"));
  make_dirs(join(join(profiles, "zz.work"), "jumpListCache"));
  make_dirs(join(join(profiles, ".hidden"), "cache2"));
  make_dirs(join(join(profiles, "ab.default"), "storage"));
  EXPECT_EQ(engine::_firefox_cache_dirs(),
            (std::vector<std::string>{join(join(profiles, "ab.default"), "cache2"),
                                      join(join(profiles, "zz.work"), "cache2"),
                                      join(join(profiles, "ab.default"), "startupCache"),
                                      join(join(profiles, "ab.default"), "thumbnails"),
                                      join(join(profiles, "zz.work"), "jumpListCache")}));
}

// --- browsers ---

TEST_F(Sandbox, RunningBrowserGetsTheHintFirstAndItsCacheIsStillEmptied) {
  const std::string cache =
      join(join(join(join(join(local(), "Google"), "Chrome"), "User Data"), "Default"), "Cache");
  write_file(join(cache, "data_0"), 10);
  test_support::FakePc pc({{"processes", {"explorer.exe", "CHROME.EXE", "chrome.exe"}}});
  Log log;
  EXPECT_EQ(engine::make_cleanup_targets()[7].clean(log.callback()), 0);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0],
            "Hinweis: Chrome laeuft noch - fuer eine vollstaendige Bereinigung Browser vorher schliessen.");
  EXPECT_EQ(entry_count(cache), 0u);
  const auto calls = pc.journal("tasklist");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], (json{"/FI", "IMAGENAME eq chrome.exe", "/NH"}));
}

TEST_F(Sandbox, BrowserThatDoesNotRunGetsNoHintAndWithoutCachesNoQuery) {
  test_support::FakePc pc({{"processes", {"chrome.exe"}}});
  const std::string profiles = join(join(join(local(), "Mozilla"), "Firefox"), "Profiles");
  write_file(join(join(join(profiles, "a.default"), "cache2"), "entry"), 10);
  Log log;
  const auto targets = engine::make_cleanup_targets();
  EXPECT_EQ(targets[9].clean(log.callback()), 0);
  EXPECT_EQ(targets[8].clean(log.callback()), 0);  // Edge: no caches
  EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
  EXPECT_EQ(pc.journal("tasklist").size(), 1u);
  EXPECT_FALSE(engine::_is_process_running("msedge.exe"));
  EXPECT_TRUE(engine::_is_process_running("Chrome.exe"));
}

// --- recycle bin ---

TEST(RecycleBin, EmptiedBinMeasuresZero) {
#ifdef _WIN32
  // Wine keeps its recycle bin in the XDG trash; scripts/lib/wine-env.sh moves it into the prefix.
  // Without that, emptying it here would empty the trash of the machine's user.
  const auto xdg = platform::get_env("XDG_DATA_HOME");
  if (!xdg || xdg->empty() || (*xdg)[0] != '/') GTEST_SKIP() << "the recycle bin is not sandboxed";
  test_support::TempDir dir;
  const std::string victim = dir.file("to-recycle.txt");
  write_file(victim, 4096);
  std::wstring from = platform::widen(victim) + L'\0';
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_ALLOWUNDO | FOF_NO_UI;
  ASSERT_EQ(SHFileOperationW(&op), 0);
  EXPECT_FALSE(exists(victim));
  EXPECT_GE(engine::get_recycle_bin_size(), 4096u);
#endif
  Log log;
  EXPECT_EQ(engine::clean_recycle_bin(log.callback()), 0) << testing::PrintToString(log.lines);
  EXPECT_EQ(engine::get_recycle_bin_size(), 0u);
  EXPECT_EQ(engine::make_cleanup_targets()[3].get_size(), 0u);
}

}  // namespace
