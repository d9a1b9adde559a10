// POSIX stand-in for the child processes: posix_spawnp and pipes. Reads wait in poll() together
// with an abort pipe; the exit is watched through a pidfd where the kernel has one. Each child leads
// a process group of its own, which is what a kill ends: the job object of the Windows build.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

struct Pipe {
  int read = -1, write = -1;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw StartError(std::string("Pipe konnte nicht angelegt werden: ") + std::strerror(errno),
                     static_cast<std::uint32_t>(errno));
  }
  return {fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

enum class Grouping {
  OwnGroup,    // leads a new process group: kill() ends everything it started
  OwnSession,  // detached: a session of its own, never ended by us
};

pid_t spawn_process(const SpawnOptions& options, int out_fd, int err_fd, Grouping grouping) {
  if (options.argv.empty()) throw StartError("Kein Programm angegeben.", EINVAL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal dispositions, whatever the test harness changed.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (grouping == Grouping::OwnGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  } else {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    throw StartError("Das Programm \"" + options.argv[0] + "\" konnte nicht gestartet werden: " +
                         std::strerror(rc),
                     static_cast<std::uint32_t>(rc));
  }
  return pid;
}

}  // namespace

struct Child::Impl {
  pid_t pid = -1;
  int out = -1, err = -1;
  Pipe abort;
  int pidfd = -1;
  // Guards `exited`. The child is left a zombie until this object goes: its pid, and with it the id
  // of its process group, then cannot pass to an unrelated process while a kill may still name it.
  std::mutex mutex;
  bool exited = false;
  std::uint32_t code = 0;

  ~Impl() {
    close_fd(out);
    close_fd(err);
    close_fd(abort.read);
    close_fd(abort.write);
    close_fd(pidfd);
    if (pid <= 0) return;
    if (exited) {
      ::waitpid(pid, nullptr, WNOHANG);
    } else {
      // Never killed on our behalf; reaped when it ends, so that it leaves no zombie.
      std::thread([pid = pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }

  // Under the mutex. Sees the exit without reaping.
  bool check_exit() {
    if (exited) return true;
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) {
      exited = true;
      if (info.si_code == CLD_EXITED) code = static_cast<std::uint32_t>(info.si_status) & 0xFFu;
      else code = 128u + static_cast<std::uint32_t>(info.si_status);
    } else if (r < 0 && errno == ECHILD) {
      exited = true;  // reaped by someone else; the code is lost
    }
    return exited;
  }
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::~Child() = default;

std::shared_ptr<Child> Child::spawn(const SpawnOptions& options) {
  auto impl = std::make_unique<Impl>();
  Pipe out, err;
  if (options.output != Output::None) out = make_pipe();
  if (options.output == Output::Separate) err = make_pipe();
  try {
    impl->abort = make_pipe();
    impl->pid = spawn_process(options, out.write,
                              options.output == Output::Merged ? out.write : err.write,
                              Grouping::OwnGroup);
  } catch (...) {
    close_fd(out.read), close_fd(out.write), close_fd(err.read), close_fd(err.write);
    throw;
  }
  // The parent's copies of the child's ends go at once, or the reader never sees the end.
  close_fd(out.write);
  close_fd(err.write);
  impl->out = out.read;
  impl->err = err.read;
#ifdef SYS_pidfd_open
  impl->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, impl->pid, 0));
#endif
  return std::shared_ptr<Child>(new Child(std::move(impl)));
}

void Child::spawn_detached(const SpawnOptions& options) {
  const pid_t pid = spawn_process(options, -1, -1, Grouping::OwnSession);
  // Nobody waits for it; a thread of ours reaps it so that it leaves no zombie.
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::size_t Child::read(Stream stream, char* buffer, std::size_t capacity) {
  const int fd = stream == Stream::Out ? impl_->out : impl_->err;
  if (fd < 0) return 0;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {impl_->abort.read, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    // What the child wrote before an abort is still read, as the Windows build's reads do: an
    // abort only stops the wait for more.
    if (fds[1].revents && !(fds[0].revents & POLLIN)) return 0;
    if (fds[0].revents) {
      const ssize_t n = ::read(fd, buffer, capacity);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        const int error = errno;
        throw ReadError("Lesefehler (Fehler " + std::to_string(error) + "): " + std::strerror(error),
                        static_cast<std::uint32_t>(error));
      }
      return static_cast<std::size_t>(n);
    }
  }
}

void Child::abort_reads() {
  const char b = 1;
  [[maybe_unused]] auto n = ::write(impl_->abort.write, &b, 1);
}

bool Child::wait(std::optional<std::chrono::milliseconds> timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = timeout ? clock::now() + *timeout : clock::time_point::max();
  for (;;) {
    {
      std::lock_guard lock(impl_->mutex);
      if (impl_->check_exit()) return true;
    }
    const auto now = clock::now();
    if (now >= deadline) return false;
    if (impl_->pidfd >= 0) {
      int ms = -1;
      if (timeout) {
        ms = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
      }
      pollfd fd{impl_->pidfd, POLLIN, 0};
      ::poll(&fd, 1, ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

void Child::kill() {
  std::lock_guard lock(impl_->mutex);
  // The whole group, also once the child has ended: what it started may live on. The group's id
  // is the child's pid, which stays ours while the child is a zombie (see Impl).
  ::kill(-impl_->pid, SIGKILL);
  if (!impl_->check_exit()) ::kill(impl_->pid, SIGKILL);
}

std::uint32_t Child::exit_code() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->code;
}

}  // namespace platform
