#include "platform/operation_lock.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace platform {

namespace {

// Owner Administrators, full access for Administrators and SYSTEM, nobody else: a standard user
// can neither open the mutex to hold it nor change who may.
constexpr const wchar_t* LOCK_SDDL = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";
constexpr const wchar_t* LOCK_NAME = L"Global\\Corvane.Operation";

bool made_by_admins(HANDLE mutex) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                            IsWellKnownSid(owner, WinLocalSystemSid));
  LocalFree(sd);
  return ok;
}

}  // namespace

OperationLock::~OperationLock() {
  release();
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

LockAttempt OperationLock::try_acquire() {
  if (held_) return LockAttempt::Acquired;
  if (!handle_) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(LOCK_SDDL, SDDL_REVISION_1, &sd,
                                                              nullptr)) {
      return LockAttempt::Failed;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    HANDLE mutex = CreateMutexW(&sa, FALSE, LOCK_NAME);
    const DWORD error = GetLastError();
    LocalFree(sd);
    if (!mutex) return error == ERROR_ACCESS_DENIED ? LockAttempt::Untrusted : LockAttempt::Failed;
    if (error == ERROR_ALREADY_EXISTS && !made_by_admins(mutex)) {
      CloseHandle(mutex);
      return LockAttempt::Untrusted;
    }
    handle_ = mutex;
  }
  switch (WaitForSingleObject(static_cast<HANDLE>(handle_), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without releasing it: the operation is over
      held_ = true;
      return LockAttempt::Acquired;
    case WAIT_TIMEOUT:
      return LockAttempt::Busy;
    default:
      return LockAttempt::Failed;
  }
}

void OperationLock::release() {
  if (!held_) return;
  ReleaseMutex(static_cast<HANDLE>(handle_));
  held_ = false;
}

}  // namespace platform
