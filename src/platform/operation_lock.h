// One operation at a time on the machine, between the window and the unattended installation: a
// lock that only administrators can create or take, so that no standard user can hold it to keep
// a PC from being patched.
#pragma once

#include <string>

namespace platform {

enum class LockAttempt {
  Acquired,   // this process holds the lock now (also when it held it already)
  Busy,       // another process holds it
  Untrusted,  // an object of that name exists that someone other than the administrators made
  Failed,     // it could not be asked (no rights, no such kernel object support)
};

// Win32: the mutex Global\Corvane.Operation, created with an owner and a DACL of Administrators
// and SYSTEM only; one created before by anybody else is refused. The mutex belongs to the thread
// that took it: take and release it on the same thread. POSIX: an flock on a file in the
// ProgramData stand-in.
class OperationLock {
 public:
  OperationLock() = default;
  ~OperationLock();
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;

  LockAttempt try_acquire();
  void release();
  bool held() const { return held_; }

 private:
  void* handle_ = nullptr;  // HANDLE, or the file descriptor + 1
  bool held_ = false;
};

}  // namespace platform
