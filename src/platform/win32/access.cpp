// The rights that count are those that let someone change what the elevated program will run or
// trust: write and append (in a folder: add a file, add a folder), extended attributes and
// attributes (a read-only or hidden flag, time stamps, and the right a hard link needs), delete,
// delete-child, and the two that let him give himself the rest (change permissions, take
// ownership). GENERIC_WRITE and GENERIC_ALL carry them too, as they would once mapped.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/access.h"
#include "platform/text.h"
#include "platform/win32/access_detail.h"

namespace platform {
namespace {

constexpr ACCESS_MASK CHANGING_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                        FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                        WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// Of a folder above the item: what lets someone move or replace the entries below it.
constexpr ACCESS_MASK REPLACING_RIGHTS =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

ACCESS_MASK rights_that_count(AccessScope scope) {
  return scope == AccessScope::Item ? CHANGING_RIGHTS : REPLACING_RIGHTS;
}

// NT SERVICE\TrustedInstaller, which owns the system's own files.
constexpr const wchar_t* TRUSTED_INSTALLER_SID =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool under_wine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

struct LocalSid {
  PSID sid = nullptr;
  explicit LocalSid(const wchar_t* text) { ConvertStringSidToSidW(text, &sid); }
  ~LocalSid() {
    if (sid) LocalFree(sid);
  }
  LocalSid(const LocalSid&) = delete;
  LocalSid& operator=(const LocalSid&) = delete;
};

// Wine reports the running user as every file's owner and names him in the access list it makes
// from the mode bits; there he is the one who could be an admin at all.
std::vector<BYTE> wine_user_sid() {
  std::vector<BYTE> sid;
  if (!under_wine()) return sid;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* p = static_cast<const BYTE*>(user);
    sid.assign(p, p + GetLengthSid(user));
  }
  CloseHandle(token);
  return sid;
}

bool is_admin_sid(PSID sid, PSID extra_admin) {
  if (!sid || !IsValidSid(sid)) return false;
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid)) {
    return true;
  }
  static const LocalSid trusted_installer(TRUSTED_INSTALLER_SID);
  if (trusted_installer.sid && EqualSid(sid, trusted_installer.sid)) return true;
  return extra_admin && EqualSid(sid, extra_admin);
}

std::string name_of(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    std::wstring full = domain_size ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    return narrow(full);
  }
  LPWSTR text = nullptr;
  if (ConvertSidToStringSidW(sid, &text)) {
    std::string s = narrow(text);
    LocalFree(text);
    return s;
  }
  return "unbekannt";
}

AccessCheck judge(PSID owner, BOOL dacl_present, PACL dacl, PSID extra_admin,
                  AccessScope scope = AccessScope::Item) {
  AccessCheck check;
  check.examined = true;
  if (!is_admin_sid(owner, extra_admin)) {
    check.detail = "Besitzer ist " + (owner ? name_of(owner) : std::string("niemand")) +
                   ", nicht Administratoren oder SYSTEM";
    return check;
  }
  if (!dacl_present || !dacl) {
    check.detail = "keine Zugriffsliste: jeder darf es aendern";
    return check;
  }
  std::vector<std::string> others;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    PSID sid = nullptr;
    ACCESS_MASK mask = 0;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // Both have the mask and then the SID at the same place.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        mask = allowed->Mask;
        sid = const_cast<DWORD*>(&allowed->SidStart);
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Not made for files; whoever it names is taken as someone else with every right.
        others.push_back("ein Objekteintrag");
        continue;
      default:
        continue;  // deny and audit entries give nobody anything
    }
    if (!(mask & rights_that_count(scope)) || is_admin_sid(sid, extra_admin)) continue;
    const std::string name = name_of(sid);
    bool known = false;
    for (const auto& o : others) known = known || o == name;
    if (!known) others.push_back(name);
  }
  if (others.empty()) {
    check.admins_only = true;
    return check;
  }
  std::string list;
  for (const auto& o : others) list += (list.empty() ? "" : ", ") + o;
  check.detail = "aendern duerfen es auch: " + list;
  return check;
}

std::string windows_reason(DWORD code) {
  return "Windows-Fehler " + std::to_string(code);
}

bool enable_privilege(HANDLE token, const wchar_t* name) {
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

}  // namespace

namespace win32_access {

bool is_reparse_point(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Unknown counts as a link: it is then removed or refused, never trusted.
  if (!GetFileInformationByHandle(handle, &info)) return true;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

AccessCheck judge_handle(HANDLE handle, AccessScope scope) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD code = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                     nullptr, &dacl, nullptr, &sd);
  if (code != ERROR_SUCCESS) {
    AccessCheck check;
    check.detail = "Zugriffsrechte nicht lesbar (" + windows_reason(code) + ")";
    return check;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &list, &defaulted);
  std::vector<BYTE> wine_user = wine_user_sid();
  AccessCheck check =
      judge(owner, present, list, wine_user.empty() ? nullptr : wine_user.data(), scope);
  LocalFree(sd);
  return check;
}

BackupRestorePrivileges::BackupRestorePrivileges() {
  if (!ImpersonateSelf(SecurityImpersonation)) return;
  impersonating_ = true;
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, &token)) {
    // A token without them still may be granted what it meets; the open tells.
    enable_privilege(token, SE_BACKUP_NAME);
    enable_privilege(token, SE_RESTORE_NAME);
    CloseHandle(token);
  }
}

BackupRestorePrivileges::~BackupRestorePrivileges() {
  if (impersonating_) RevertToSelf();
}

}  // namespace win32_access

AccessCheck check_admins_only(const std::string& path, AccessScope scope) {
  const HANDLE handle = CreateFileW(widen(path).c_str(), READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    AccessCheck check;
    check.detail = "nicht pruefbar (" + windows_reason(GetLastError()) + ")";
    return check;
  }
  AccessCheck check;
  if (win32_access::is_reparse_point(handle)) {
    check.examined = true;
    check.detail = "ist eine Verknuepfung (Link oder Junction), deren Ziel nicht geprueft wird";
  } else {
    check = win32_access::judge_handle(handle, scope);
  }
  CloseHandle(handle);
  return check;
}

namespace detail {

AccessCheck judge_security_descriptor(const std::string& sddl, AccessScope scope) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(sddl).c_str(), SDDL_REVISION_1,
                                                            &sd, nullptr)) {
    AccessCheck check;
    check.detail = "ungueltige Beschreibung (" + windows_reason(GetLastError()) + ")";
    return check;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorOwner(sd, &owner, &defaulted);
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  AccessCheck check = judge(owner, present, dacl, nullptr, scope);
  LocalFree(sd);
  return check;
}

}  // namespace detail
}  // namespace platform
