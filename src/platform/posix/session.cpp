// POSIX stand-ins: elevation is the effective user 0 and cannot be requested; the single-instance
// mutex is a lock file; there are no windows to find; a message box goes to stderr.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/environment.h"
#include "platform/session.h"

namespace platform {

void harden_dll_search() {}

bool is_user_an_admin() { return ::geteuid() == 0; }

long long shell_execute_runas(const std::string&, const std::string&) {
  return 5;  // SE_ERR_ACCESSDENIED: there is no elevation prompt to show
}

MutexResult create_session_mutex(const std::string& name) {
  std::string dir = get_env("XDG_RUNTIME_DIR").value_or("");
  if (dir.empty()) dir = known_folder(KnownFolder::Temp);
  const std::string path = dir + "/" + name + ".lock";
  // Kept open until the process ends, like the mutex handle it stands for.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return MutexResult::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return MutexResult::AlreadyExists;
  }
  return MutexResult::Created;
}

MutexResult create_instance_lock(const std::string& namespace_name, const std::string& name) {
  return create_session_mutex(namespace_name + "_" + name + "_private");
}

bool focus_window_titled(const std::string&) { return false; }

int message_box(const std::string& text, const std::string& title, unsigned) {
  std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
  return 1;  // IDOK
}

}  // namespace platform
