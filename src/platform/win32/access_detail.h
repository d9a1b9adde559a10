// What the admin-only folders share with the check: judging an open item's security, the owner and
// access list that make an item admins-only, and the privileges to move a stranger's item aside.
#pragma once

#include <windows.h>

#include <string>

#include "platform/access.h"

namespace platform::win32_access {

// Owner Administrators; nothing inherited; full access for Administrators and SYSTEM, passed on to
// everything made inside.
inline constexpr const wchar_t* ADMIN_ONLY_SDDL = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// `handle` needs READ_CONTROL. Never looks at links: the caller has opened the item itself.
AccessCheck judge_handle(HANDLE handle, AccessScope scope = AccessScope::Item);

// True for a symbolic link, a junction or any other reparse point.
bool is_reparse_point(HANDLE handle);

// For its lifetime the calling thread acts with SeBackupPrivilege and SeRestorePrivilege enabled
// (on an impersonation copy of the process token, so that other threads are not affected), as far
// as the token holds them: with them an open with backup semantics reads the security of, and
// moves, a stranger's item whatever access list he gave it.
class BackupRestorePrivileges {
 public:
  BackupRestorePrivileges();
  ~BackupRestorePrivileges();
  BackupRestorePrivileges(const BackupRestorePrivileges&) = delete;
  BackupRestorePrivileges& operator=(const BackupRestorePrivileges&) = delete;

 private:
  bool impersonating_ = false;
};

}  // namespace platform::win32_access
