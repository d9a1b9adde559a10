// The admin-only folders under ProgramData: the check of who may change an item, and the
// preparation of a folder chain that a standard user may have made first, filled or linked away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/access.h"
#include "platform/folders.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#include <aclapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using test_support::join;

fs::path p(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// ProgramData stands in a temporary folder: every user may make folders in it, but only change
// what he owns (POSIX: world-writable and sticky, as /tmp).
class AdminFolder : public testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    ::chmod(base_.path().c_str(), 01777);
#endif
  }
  std::string corvane() const { return base_.file("Corvane"); }
  std::string update() const { return join(corvane(), "Update"); }

  test_support::TempDir base_, outside_;
};

TEST_F(AdminFolder, AMissingChainIsMadeAdminsOnly) {
  const auto failure = platform::prepare_admin_only_folder(base_.path(), update());
  ASSERT_FALSE(failure) << failure.folder << ": " << failure.error.text;
  for (const std::string& folder : {corvane(), update()}) {
    const auto check = platform::check_admins_only(folder);
    EXPECT_TRUE(check.admins_only) << folder << ": " << check.detail;
  }
}

TEST_F(AdminFolder, TheFolderItselfIsMadeAnewAndTheChainKeepsWhatIsOurs) {
  ASSERT_FALSE(platform::prepare_admin_only_folder(base_.path(), update()));
  std::ofstream(p(join(update(), "old.exe"))) << "MZ";
  const std::string sibling = join(corvane(), "LSUPackages");
  ASSERT_FALSE(platform::prepare_admin_only_folder(base_.path(), sibling));
  std::ofstream(p(join(sibling, "pkg.exe"))) << "MZ";
  ASSERT_FALSE(platform::prepare_admin_only_folder(base_.path(), update()));
  EXPECT_FALSE(fs::exists(p(join(update(), "old.exe"))));
  // A chain that is admins-only already is taken as it is: another job's folder stays.
  EXPECT_TRUE(fs::exists(p(join(sibling, "pkg.exe"))));
}

// A lasting folder (the history, the run logs) keeps what it holds when it is ours already; one
// that others may change, or a file in its place, is moved aside and made anew like the chain.
TEST_F(AdminFolder, ALastingFolderKeepsItsFilesOnlyWhenItIsOurs) {
  const std::string logs = join(corvane(), "Logs");
  ASSERT_FALSE(platform::keep_admin_only_folder(base_.path(), logs));
  std::ofstream(p(join(logs, "install-1.log"))) << "run";
  const auto again = platform::keep_admin_only_folder(base_.path(), logs);
  ASSERT_FALSE(again) << again.folder << ": " << again.error.text;
  EXPECT_TRUE(fs::exists(p(join(logs, "install-1.log"))));
  EXPECT_TRUE(platform::check_admins_only(logs).admins_only);
  // ProgramData\Corvane itself kept the same way.
  ASSERT_FALSE(platform::keep_admin_only_folder(base_.path(), corvane()));
  EXPECT_TRUE(fs::exists(p(join(logs, "install-1.log"))));
#ifndef _WIN32
  // Opened to everyone: not ours any more, so not kept.
  ASSERT_EQ(::chmod(logs.c_str(), 0777), 0);
  ASSERT_FALSE(platform::keep_admin_only_folder(base_.path(), logs));
  EXPECT_FALSE(fs::exists(p(join(logs, "install-1.log"))));
  EXPECT_TRUE(platform::check_admins_only(logs).admins_only);
#endif
  fs::remove_all(p(logs));
  std::ofstream(p(logs)) << "a file in the way";
  ASSERT_FALSE(platform::keep_admin_only_folder(base_.path(), logs));
  EXPECT_TRUE(fs::is_directory(p(logs)));
}

// What stands where a folder of the chain or the job's folder belongs and is not a folder: moved
// aside under "<name>.fremd-<hex>" as it is (a link as the link), the folder made anew.
struct InTheWayCase {
  const char* name;
  bool link;        // else a file
  bool job_folder;  // in place of Update itself, else of Corvane
};
void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.name; }

class AdminFolderInTheWay : public AdminFolder, public testing::WithParamInterface<InTheWayCase> {
 protected:
  // The names beside `folder` that it was moved aside to.
  static std::vector<std::string> moved_aside(const std::string& folder) {
    std::vector<std::string> names;
    const std::string prefix = p(folder).filename().string() + ".fremd-";
    for (const auto& e : fs::directory_iterator(p(folder).parent_path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(join(p(folder).parent_path().string(), name));
    }
    return names;
  }
};

TEST_P(AdminFolderInTheWay, IsMovedAsideAndTheFolderMadeAnew) {
  const InTheWayCase& c = GetParam();
  if (c.job_folder) {
    ASSERT_FALSE(platform::prepare_admin_only_folder(base_.path(), corvane()));
  }
  const std::string blocked = c.job_folder ? update() : corvane();
  std::ofstream(p(outside_.file("keep.txt"))) << "x";
  if (c.link) {
    std::error_code ec;
    fs::create_directory_symlink(p(outside_.path()), p(blocked), ec);
    if (ec) GTEST_SKIP() << "no links here: " << ec.message();
  } else {
    std::ofstream(p(blocked)) << "someone's file";
  }

  const auto failure = platform::prepare_admin_only_folder(base_.path(), update());
  ASSERT_FALSE(failure) << failure.folder << ": " << failure.error.text;
  for (const std::string& folder : {corvane(), update()}) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(p(folder)))) << folder;
    const auto check = platform::check_admins_only(folder);
    EXPECT_TRUE(check.admins_only) << folder << ": " << check.detail;
  }
  const auto aside = moved_aside(blocked);
  ASSERT_EQ(aside.size(), 1u) << testing::PrintToString(aside);
  if (c.link) {
    EXPECT_TRUE(fs::is_symlink(p(aside[0])));
    EXPECT_EQ(test_support::read_file(join(aside[0], "keep.txt")), "x");
  } else {
    EXPECT_EQ(test_support::read_file(aside[0]), "someone's file");
  }
  // What the link led to was never entered.
  EXPECT_FALSE(fs::exists(p(join(outside_.path(), "Update"))));
  EXPECT_EQ(std::distance(fs::directory_iterator(p(outside_.path())), fs::directory_iterator()), 1);
}

const InTheWayCase kInTheWayCases[] = {
    {"a_file_in_place_of_the_chain", false, false},
    {"a_link_in_place_of_the_chain", true, false},
    {"a_file_in_place_of_the_job_folder", false, true},
    {"a_link_in_place_of_the_job_folder", true, true},
};
INSTANTIATE_TEST_SUITE_P(Folders, AdminFolderInTheWay, testing::ValuesIn(kInTheWayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever cannot be moved out of the way stops the preparation, naming it, and is left exactly as
// it was: a folder of someone else's is never taken over where it stands.
enum class Refused { OutsideTheBase, ForeignFolder, FileInTheWay };
struct RefusedCase {
  const char* name;
  Refused what;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class AdminFolderRefused : public AdminFolder, public testing::WithParamInterface<RefusedCase> {};

TEST_P(AdminFolderRefused, FailsNamingTheFolderAndLosesNothing) {
  const Refused what = GetParam().what;
  std::string path = outside_.file("Update"), named = path;
#ifndef _WIN32
  // Natively the item is made immutable, which no rename gets past.
  const std::string stuck = corvane();
#else
  // Under Wine (and Windows) the rename fails because the name it would get is longer than a
  // name may be.
  const std::string stuck = base_.file(std::string(250, 'C'));
#endif
  if (what != Refused::OutsideTheBase) {
    path = join(stuck, "Update");
    named = stuck;
  }
  if (what == Refused::ForeignFolder) {
    ASSERT_TRUE(fs::create_directory(p(stuck)));
    std::ofstream(p(join(stuck, "his.txt"))) << "his";
#ifndef _WIN32
    ASSERT_EQ(::chmod(stuck.c_str(), 0777), 0);
#else
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)",
                                                                     SDDL_REVISION_1, &sd, nullptr));
    ASSERT_TRUE(SetFileSecurityW(p(stuck).wstring().c_str(), DACL_SECURITY_INFORMATION, sd));
    LocalFree(sd);
#endif
    ASSERT_FALSE(platform::check_admins_only(stuck).admins_only);
  } else if (what == Refused::FileInTheWay) {
    std::ofstream(p(stuck)) << "someone's file";
    ASSERT_TRUE(fs::is_regular_file(p(stuck)));
  }
#ifndef _WIN32
  std::optional<test_support::Immovable> immovable;
  if (what != Refused::OutsideTheBase) {
    immovable.emplace(stuck);
    if (!immovable->held()) GTEST_SKIP() << "no immutable flag here (needs root and ext4 or alike)";
  }
#endif

  const auto failure = platform::prepare_admin_only_folder(base_.path(), path);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure.folder, named);
  EXPECT_FALSE(failure.error.text.empty());
  if (what == Refused::ForeignFolder) {
    EXPECT_NE(failure.error.text.find("beiseiteschieben"), std::string::npos) << failure.error.text;
    // Not taken over: still open as it was, with his file, and nothing of ours made inside.
    const auto check = platform::check_admins_only(stuck);
    EXPECT_FALSE(check.admins_only) << check.detail;
    EXPECT_EQ(test_support::read_file(join(stuck, "his.txt")), "his");
    EXPECT_FALSE(fs::exists(p(path)));
  } else if (what == Refused::FileInTheWay) {
    EXPECT_NE(failure.error.text.find("kein Ordner"), std::string::npos) << failure.error.text;
    EXPECT_EQ(test_support::read_file(stuck), "someone's file");
  }
}

const RefusedCase kRefusedCases[] = {{"a_path_outside_the_base", Refused::OutsideTheBase},
                                     {"a_foreign_folder_that_cannot_be_moved", Refused::ForeignFolder},
                                     {"a_file_that_cannot_be_moved", Refused::FileInTheWay}};
INSTANTIATE_TEST_SUITE_P(Folders, AdminFolderRefused, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdminCheck, AMissingItemIsNotExamined) {
  const auto check = platform::check_admins_only(test_support::TempDir().file("fehlt"));
  EXPECT_FALSE(check.examined);
  EXPECT_FALSE(check.admins_only);
  EXPECT_FALSE(check.detail.empty());
}

#ifndef _WIN32

struct ModeCase {
  const char* name;
  mode_t mode;
  bool admins_only;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase kModeCases[] = {
    {"private", 0700, true},
    {"readable_by_all", 0755, true},
    {"group_writable", 0770, false},
    {"writable_by_all", 0777, false},
    {"sticky_but_writable_by_all", 01777, false},
};

class AdminCheckMode : public testing::TestWithParam<ModeCase> {};

TEST_P(AdminCheckMode, JudgesTheModeBits) {
  test_support::TempDir dir;
  const std::string folder = dir.file("f");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.c_str(), GetParam().mode), 0);
  const auto check = platform::check_admins_only(folder);
  EXPECT_TRUE(check.examined);
  EXPECT_EQ(check.admins_only, GetParam().admins_only) << check.detail;
}

INSTANTIATE_TEST_SUITE_P(Folders, AdminCheckMode, testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdminCheck, ALinkIsNotFollowed) {
  test_support::TempDir dir;
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
  const auto check = platform::check_admins_only(dir.file("link"));
  EXPECT_TRUE(check.examined);
  EXPECT_FALSE(check.admins_only);
}

constexpr uid_t STRANGER = 12345;

// In a child that has become the stranger: every way he could swap or change something on the way
// to the folder. Each one that works sets a bit of the exit code.
int strangers_attempts(const std::string& corvane, const std::string& update,
                       const std::string& elsewhere) {
  if (::setgid(STRANGER) != 0 || ::setuid(STRANGER) != 0) return 255;
  int worked = 0;
  if (::rename(corvane.c_str(), (corvane + ".alt").c_str()) == 0) worked |= 1;
  if (::rename(update.c_str(), (update + ".alt").c_str()) == 0) worked |= 2;
  if (::rename(update.c_str(), (elsewhere + "/Update").c_str()) == 0) worked |= 4;
  if (::rmdir(update.c_str()) == 0) worked |= 8;
  if (::mkdir((update + "/planted").c_str(), 0777) == 0) worked |= 16;
  if (::mkdir((corvane + "/planted").c_str(), 0777) == 0) worked |= 32;
  if (::chmod(corvane.c_str(), 0777) == 0 || ::chmod(update.c_str(), 0777) == 0) worked |= 64;
  return worked;
}

TEST_F(AdminFolder, AStrangersChainIsMovedAsideSoThatHeCanSwapNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // What the stranger made first: Corvane and an Update in it, open to all; a file of his, a link
  // out and a second name of a file that lives elsewhere.
  ASSERT_EQ(::mkdir(corvane().c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(update().c_str(), 0777), 0);
  const std::string his_file = join(corvane(), "notes.txt");
  std::ofstream(his_file) << "his";
  const std::string system_file = outside_.file("system.dll");
  std::ofstream(system_file) << "system";
  ASSERT_EQ(::chmod(system_file.c_str(), 0644), 0);
  ASSERT_EQ(::link(system_file.c_str(), join(corvane(), "second-name.dll").c_str()), 0);
  ASSERT_EQ(::symlink(outside_.path().c_str(), join(corvane(), "out").c_str()), 0);
  for (const std::string& item : {corvane(), update(), his_file}) {
    ASSERT_EQ(::lchown(item.c_str(), STRANGER, STRANGER), 0) << item;
    ASSERT_EQ(::chmod(item.c_str(), 0777), 0) << item;
  }
  test_support::TempDir elsewhere;
  ::chmod(elsewhere.path().c_str(), 0777);
  // Opened while it was his: whatever he does through it must land beside our folder, not in it.
  const int early = ::open(corvane().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(early, 0);

  const auto failure = platform::prepare_admin_only_folder(base_.path(), update());
  ASSERT_FALSE(failure) << failure.folder << ": " << failure.error.text;

  for (const std::string& folder : {corvane(), update()}) {
    const auto check = platform::check_admins_only(folder);
    EXPECT_TRUE(check.admins_only) << folder << ": " << check.detail;
  }
  EXPECT_FALSE(fs::exists(p(join(corvane(), "notes.txt"))));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(p(base_.path()))) {
    const std::string name = e.path().filename().string();
    if (name.rfind("Corvane.fremd-", 0) == 0) aside.push_back(e.path().string());
  }
  ASSERT_EQ(aside.size(), 1u);
  // Moved as it was: still his, with everything in it, the file elsewhere not touched.
  struct stat st {};
  ASSERT_EQ(::lstat(aside[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, STRANGER);
  EXPECT_EQ(test_support::read_file(join(aside[0], "notes.txt")), "his");
  EXPECT_TRUE(fs::is_symlink(p(join(aside[0], "out"))));
  EXPECT_TRUE(fs::is_directory(p(join(aside[0], "Update"))));
  ASSERT_EQ(::stat(system_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_nlink, 2u);
  ASSERT_EQ(::mkdirat(early, "planted", 0777), 0);
  ::close(early);
  EXPECT_TRUE(fs::exists(p(join(aside[0], "planted"))));
  EXPECT_FALSE(fs::exists(p(join(corvane(), "planted"))));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(strangers_attempts(corvane(), update(), elsewhere.path()));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit set for each attempt that worked";
}

#else

struct SddlCase {
  const char* name;
  const char* sddl;
  bool admins_only;
  platform::AccessScope scope = platform::AccessScope::Item;
};
void PrintTo(const SddlCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kSystemDriveRoot =
    "O:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)"
    "(A;;LC;;;AU)";

// The rule as Windows applies it to real descriptors (Wine keeps none of its own, so the files'
// own are judged below only as far as Wine can show them).
const SddlCase kSddlCases[] = {
    {"the_program_s_own", "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
    {"owned_by_system_read_for_users", "O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;BU)", true},
    {"owned_by_trusted_installer",
     "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;BA)", true},
    {"owned_by_a_user", "O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;BA)", false},
    {"no_access_list_at_all", "O:BA", false},
    {"users_may_add_files", "O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", false},
    {"users_may_add_folders", "O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)", false},
    {"everyone_may_delete", "O:BAD:(A;;SD;;;WD)", false},
    {"everyone_may_delete_inside", "O:BAD:(A;;0x40;;;WD)", false},
    {"users_may_change_permissions", "O:BAD:(A;;WD;;;BU)", false},
    {"users_may_take_ownership", "O:BAD:(A;;WO;;;BU)", false},
    {"users_may_write_attributes", "O:BAD:(A;;0x100;;;BU)", false},
    {"authenticated_users_generic_write", "O:BAD:(A;;GW;;;AU)", false},
    {"authenticated_users_generic_all", "O:BAD:(A;;GA;;;AU)", false},
    {"inherit_only_entry_for_users", "O:BAD:(A;OICIIO;FA;;;BU)(A;;FA;;;BA)", true},
    {"creator_owner_inherit_only", "O:SYD:(A;OICIIO;GA;;;CO)(A;;FA;;;SY)", true},
    // Deny entries are not weighed: the allow entry counts as it stands.
    {"denied_and_allowed_for_users", "O:BAD:(D;;FA;;;BU)(A;;FA;;;BU)", false},
    // The system drive's root as Windows ships it: Authenticated Users may make folders there.
    // Beside a program that would be a hole; above its folder it moves nothing.
    {"system_drive_root_as_the_item", kSystemDriveRoot, false},
    {"system_drive_root_above_the_item", kSystemDriveRoot, true, platform::AccessScope::Ancestor},
    {"above_users_may_delete_inside", "O:BAD:(A;;0x1200a9;;;BU)(A;;0x40;;;BU)", false,
     platform::AccessScope::Ancestor},
    {"above_users_may_change_permissions", "O:BAD:(A;;WD;;;BU)", false, platform::AccessScope::Ancestor},
    {"above_users_may_rename_it", "O:BAD:(A;;SD;;;AU)", false, platform::AccessScope::Ancestor},
    {"above_owned_by_a_user", "O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;BA)", false,
     platform::AccessScope::Ancestor},
};

class AdminCheckSddl : public testing::TestWithParam<SddlCase> {};

TEST_P(AdminCheckSddl, JudgesOwnerAndAccessList) {
  const auto check = platform::detail::judge_security_descriptor(GetParam().sddl, GetParam().scope);
  EXPECT_TRUE(check.examined) << check.detail;
  EXPECT_EQ(check.admins_only, GetParam().admins_only) << check.detail;
  if (!check.admins_only) EXPECT_FALSE(check.detail.empty());
}

INSTANTIATE_TEST_SUITE_P(Folders, AdminCheckSddl, testing::ValuesIn(kSddlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder everyone may change, as far as Wine shows it (it turns the list into mode bits and back):
// found open, moved aside with what it holds, and made anew admins-only.
TEST_F(AdminFolder, AFolderOpenToEveryoneIsMovedAsideAndMadeAnew) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                   &sd, nullptr));
  const std::string old = join(corvane(), "Old");
  for (const std::string& folder : {corvane(), update(), old}) {
    ASSERT_TRUE(CreateDirectoryW(p(folder).wstring().c_str(), nullptr));
    ASSERT_TRUE(SetFileSecurityW(p(folder).wstring().c_str(), DACL_SECURITY_INFORMATION, sd));
  }
  LocalFree(sd);
  ASSERT_FALSE(platform::check_admins_only(corvane()).admins_only);

  // Opened while it was open to everyone: such a handle keeps the rights it was granted.
  HANDLE early = CreateFileW(p(corvane()).wstring().c_str(), READ_CONTROL | WRITE_DAC,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(early, INVALID_HANDLE_VALUE);

  const auto failure = platform::prepare_admin_only_folder(base_.path(), update());
  ASSERT_FALSE(failure) << failure.folder << ": " << failure.error.text;
  for (const std::string& folder : {corvane(), update()}) {
    const auto check = platform::check_admins_only(folder);
    EXPECT_TRUE(check.admins_only) << folder << ": " << check.detail;
  }
  EXPECT_FALSE(fs::exists(p(old)));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(p(base_.path()))) {
    const std::string name = e.path().filename().string();
    if (name.rfind("Corvane.fremd-", 0) == 0) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(fs::exists(p(base_.path()) / aside[0] / "Old"));
  // The early handle names the folder moved aside, not the new one.
  PSECURITY_DESCRIPTOR open_sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                   &open_sd, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL open_dacl = nullptr;
  GetSecurityDescriptorDacl(open_sd, &present, &open_dacl, &defaulted);
  EXPECT_EQ(SetSecurityInfo(early, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            open_dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(open_sd);
  CloseHandle(early);
  EXPECT_TRUE(platform::check_admins_only(corvane()).admins_only);
}

#endif

}  // namespace
