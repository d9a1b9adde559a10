// The access lists the installers set (installer/corvane.nsi, the MSI's MsiLockPermissionsEx takes
// the same strings) judged by the rule the elevated program applies to what it runs and trusts:
// Windows itself sets them only on a real system, so here the lists are checked as descriptors.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "installer_access_lists.h"
#include "platform/access.h"
#include "platform/text.h"

namespace {

struct InstallerList {
  const char* name;
  const char* sddl;
  bool folder;  // passed on to what is made inside
  bool trusted_installer;
};

const InstallerList kLists[] = {
    {"install_folder", CORVANE_SDDL_INSTALL_FOLDER, true, true},
    {"install_file", CORVANE_SDDL_INSTALL_FILE, false, true},
    {"data_folder", CORVANE_SDDL_DATA_FOLDER, true, false},
    {"data_file", CORVANE_SDDL_DATA_FILE, false, false},
};

class InstallerAccessList : public testing::TestWithParam<InstallerList> {};

TEST_P(InstallerAccessList, IsAdminsOnlyProtectedAndReadableByUsers) {
  const InstallerList& list = GetParam();
  const auto check = platform::detail::judge_security_descriptor(list.sddl);
  EXPECT_TRUE(check.examined) << check.detail;
  EXPECT_TRUE(check.admins_only) << list.sddl << ": " << check.detail;

  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      platform::widen(list.sddl).c_str(), SDDL_REVISION_1, &sd, nullptr))
      << list.sddl;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherits from the folder above: " << list.sddl;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
  EXPECT_TRUE(owner && IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) << list.sddl;

  BOOL present = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  PSID trusted_installer = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(
      L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &trusted_installer));
  bool admins = false, system = false, installer = false, users_read = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &entry));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << list.sddl;
    const BYTE inherit = ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(inherit, list.folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0) << list.sddl;
    const PSID sid = const_cast<DWORD*>(&ace->SidStart);
    const bool full = (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    admins = admins || (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) && full);
    system = system || (IsWellKnownSid(sid, WinLocalSystemSid) && full);
    installer = installer || (EqualSid(sid, trusted_installer) && full);
    if (IsWellKnownSid(sid, WinBuiltinUsersSid)) {
      users_read = ace->Mask == (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE);
    }
  }
  EXPECT_TRUE(admins) << list.sddl;
  EXPECT_TRUE(system) << list.sddl;
  EXPECT_EQ(installer, list.trusted_installer) << list.sddl;
  // Users start the program and read its assets; without this the installed program runs for
  // nobody but the administrators.
  EXPECT_TRUE(users_read) << list.sddl;
  LocalFree(trusted_installer);
  LocalFree(sd);
}

INSTANTIATE_TEST_SUITE_P(Installers, InstallerAccessList, testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
