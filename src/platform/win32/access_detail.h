// What the admin-only folders share with the check: judging an open item's security, the owner and
// access list that make an item admins-only, and the privileges to impose them on a stranger's item.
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

// Sets ADMIN_ONLY_SDDL on the item (owner and access list, nothing passed on to items inside: each
// is set on its own). `handle` needs WRITE_OWNER and WRITE_DAC. Returns 0 or the Windows error.
DWORD impose_admin_only(HANDLE handle);

// For its lifetime the calling thread acts with SeTakeOwnershipPrivilege and SeRestorePrivilege
// enabled (on an impersonation copy of the process token, so that other threads are not affected),
// as far as the token holds them: taking over a stranger's folder needs both.
class OwnershipPrivileges {
 public:
  OwnershipPrivileges();
  ~OwnershipPrivileges();
  OwnershipPrivileges(const OwnershipPrivileges&) = delete;
  OwnershipPrivileges& operator=(const OwnershipPrivileges&) = delete;

 private:
  bool impersonating_ = false;
};

}  // namespace platform::win32_access
