#include "platform/operation_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"

namespace platform {

namespace {
int fd_of(void* handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)) - 1; }
}  // namespace

OperationLock::~OperationLock() {
  release();
  if (handle_) ::close(fd_of(handle_));
}

LockAttempt OperationLock::try_acquire() {
  if (held_) return LockAttempt::Acquired;
  if (!handle_) {
    const std::string folder = join_path(known_folder(KnownFolder::ProgramData), "Corvane");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const int fd = ::open(join_path(folder, "operation.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return LockAttempt::Failed;
    handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
  }
  if (::flock(fd_of(handle_), LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return LockAttempt::Acquired;
  }
  return errno == EWOULDBLOCK ? LockAttempt::Busy : LockAttempt::Failed;
}

void OperationLock::release() {
  if (!held_) return;
  ::flock(fd_of(handle_), LOCK_UN);
  held_ = false;
}

}  // namespace platform
