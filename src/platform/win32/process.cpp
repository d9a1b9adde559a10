// Child processes on Windows: CreateProcessW with CREATE_NO_WINDOW and an explicit list of the
// handles the child inherits, so that two threads starting children at once never hand each other
// their pipe ends (a pipe whose write end leaks into another child never reports its end).
// The read ends are overlapped named pipes, so that a read can be given up without closing the
// handle under a thread that uses it. Each child runs in a job object of its own, so that a kill
// ends what it started as well (an installer's helpers, PowerShell's own children).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win32/system_message.h"

namespace platform {
namespace {

using win32::system_message;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    reset();
    h_ = o.h_;
    o.h_ = nullptr;
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

[[noreturn]] void throw_start_error(const std::string& program, DWORD code) {
  std::string text = "Das Programm \"" + program + "\" konnte nicht gestartet werden (Windows-Fehler " +
                     std::to_string(code) + ")";
  const std::string detail = system_message(code);
  if (!detail.empty()) text += ": " + detail;
  throw StartError(text, code);
}

bool is_file(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A program without a folder is looked up on PATH only. CreateProcessW on its own would first try
// the folder of our executable and the current folder, and the program runs elevated from
// wherever it was downloaded to: a "winget.exe" placed beside it must not be started.
std::wstring resolve_program(const std::string& program) {
  if (program.find_first_of("\\/:") != std::string::npos) return widen(program);
  const std::wstring name = widen(program);
  const bool has_extension = program.find('.') != std::string::npos;
  const std::wstring path = widen(get_env("PATH").value_or(""));
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    if (has_extension && is_file(dir + name)) return dir + name;
    for (const wchar_t* ext : {L".exe", L".com"}) {
      if (is_file(dir + name + ext)) return dir + name + ext;
    }
  }
  throw_start_error(program, ERROR_FILE_NOT_FOUND);
}

std::atomic<unsigned> pipe_serial{0};

// Read end: overlapped, not inheritable. Write end: synchronous, inheritable (only the child
// receives it, through the handle list).
void make_pipe(Handle& read_end, Handle& write_end) {
  wchar_t name[96];
  swprintf(name, 96, L"\\\\.\\pipe\\corvane-%lu-%u", GetCurrentProcessId(), pipe_serial++);
  read_end = Handle(CreateNamedPipeW(
      name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      64 * 1024, 0, nullptr));
  if (!read_end) throw_start_error("pipe", GetLastError());
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  write_end = Handle(CreateFileW(name, GENERIC_WRITE, 0, &sa, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write_end) throw_start_error("pipe", GetLastError());
}

// The child closing its end is the normal end of a stream (ERROR_BROKEN_PIPE on a pipe); any other
// failure is the caller's to judge, since the child may still be running and writing.
std::size_t end_or_throw(DWORD error) {
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  std::string text = "Lesefehler (Windows-Fehler " + std::to_string(error) + ")";
  const std::string detail = system_message(error);
  if (!detail.empty()) text += ": " + detail;
  throw ReadError(text, error);
}

struct Started {
  Handle process;
  Handle job;  // none when the child could not be put into one
};

enum class Placement {
  OwnJob,    // in a job of its own before it runs a single instruction
  Detached,  // outside every job of ours, and out of the one we run in where that one allows it
};

// Without JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE: children outlive the program (and the Child object)
// unless they are killed on purpose.
Handle job_for(HANDLE process) {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return {};
  // Fails where nested jobs are refused (before Windows 8, when we run in a job ourselves); the
  // child then runs without one and a kill ends the child alone.
  if (!AssignProcessToJobObject(job.get(), process)) return {};
  return job;
}

bool running_in_job() {
  BOOL in_job = FALSE;
  return IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) && in_job;
}

Started create_process(const SpawnOptions& options, HANDLE out, HANDLE err, Placement placement) {
  if (options.argv.empty()) throw StartError("Kein Programm angegeben.", ERROR_INVALID_PARAMETER);
  const std::wstring program = resolve_program(options.argv[0]);
  std::vector<std::string> argv = options.argv;
  argv[0] = narrow(program);
  std::wstring command_line = widen(windows_command_line(argv));
  const std::wstring cwd = widen(options.working_dir);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  Handle null_in;
  std::vector<HANDLE> inherit;
  const bool piped = out != nullptr;
  if (piped) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    null_in = Handle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, 0, nullptr));
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.get();
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    if (null_in) inherit.push_back(null_in.get());
    inherit.push_back(out);
    if (err != out) inherit.push_back(err);
  }

  std::vector<char> attr_buffer;
  LPPROC_THREAD_ATTRIBUTE_LIST attrs = nullptr;
  if (!inherit.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attr_buffer.resize(size);
    attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                   inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
      throw_start_error(options.argv[0], GetLastError());
    }
    si.lpAttributeList = attrs;
  }

  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                (attrs ? EXTENDED_STARTUPINFO_PRESENT : 0);
  // Suspended until it is in its job, so that nothing it starts can escape the job.
  if (placement == Placement::OwnJob) flags |= CREATE_SUSPENDED;
  // A detached start (the installer hand-off) must survive us even when we run in a job ourselves,
  // such as the Task Scheduler's; a job that allows no breakaway refuses the flag.
  const bool breakaway = placement == Placement::Detached && running_in_job();
  PROCESS_INFORMATION pi{};
  auto create = [&](DWORD creation_flags) {
    return CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                          piped ? TRUE : FALSE, creation_flags, nullptr,
                          cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi);
  };
  BOOL ok = create(flags | (breakaway ? CREATE_BREAKAWAY_FROM_JOB : 0));
  DWORD error = GetLastError();
  if (!ok && breakaway && error == ERROR_ACCESS_DENIED) {
    ok = create(flags);
    error = GetLastError();
  }
  if (attrs) DeleteProcThreadAttributeList(attrs);
  if (!ok) throw_start_error(options.argv[0], error);
  Started started{Handle(pi.hProcess), {}};
  if (placement == Placement::OwnJob) {
    started.job = job_for(pi.hProcess);
    if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
      const DWORD resume_error = GetLastError();
      TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hThread);
      throw_start_error(options.argv[0], resume_error);
    }
  }
  CloseHandle(pi.hThread);
  return started;
}

}  // namespace

struct Child::Impl {
  Handle process;
  Handle job;
  Handle out, err;
  Handle abort_event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::~Child() = default;

std::shared_ptr<Child> Child::spawn(const SpawnOptions& options) {
  auto impl = std::make_unique<Impl>();
  Handle out_write, err_write;
  if (options.output != Output::None) make_pipe(impl->out, out_write);
  if (options.output == Output::Separate) make_pipe(impl->err, err_write);
  HANDLE out = out_write.get();
  HANDLE err = options.output == Output::Merged ? out : err_write.get();
  Started started = create_process(options, out, err, Placement::OwnJob);
  impl->process = std::move(started.process);
  impl->job = std::move(started.job);
  // out_write and err_write close here: the parent must not keep the child's ends, or the end of
  // the stream is never seen.
  return std::shared_ptr<Child>(new Child(std::move(impl)));
}

void Child::spawn_detached(const SpawnOptions& options) {
  create_process(options, nullptr, nullptr, Placement::Detached);
}

std::size_t Child::read(Stream stream, char* buffer, std::size_t capacity) {
  HANDLE pipe = stream == Stream::Out ? impl_->out.get() : impl_->err.get();
  if (!pipe) return 0;
  Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const DWORD want = static_cast<DWORD>(capacity > 1u << 20 ? 1u << 20 : capacity);
  // A zero-byte write of the child completes a read with no data: that is not the end.
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = done.get();
    DWORD n = 0;
    if (!ReadFile(pipe, buffer, want, &n, &ov)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return end_or_throw(error);
      HANDLE events[2] = {done.get(), impl_->abort_event.get()};
      const DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0) CancelIoEx(pipe, &ov);
      const BOOL ok = GetOverlappedResult(pipe, &ov, &n, TRUE);
      if (w != WAIT_OBJECT_0) return 0;
      if (!ok) return end_or_throw(GetLastError());
    }
    if (n > 0) return n;
    if (WaitForSingleObject(impl_->abort_event.get(), 0) == WAIT_OBJECT_0) return 0;
  }
}

void Child::abort_reads() { SetEvent(impl_->abort_event.get()); }

bool Child::wait(std::optional<std::chrono::milliseconds> timeout) {
  DWORD ms = INFINITE;
  if (timeout) {
    const auto count = timeout->count();
    ms = count <= 0 ? 0 : count >= 0xFFFFFFFELL ? 0xFFFFFFFEu : static_cast<DWORD>(count);
  }
  return WaitForSingleObject(impl_->process.get(), ms) == WAIT_OBJECT_0;
}

void Child::kill() {
  // The job also once the child has ended: what it started may live on. The child's own exit code
  // is kept, since an ended process is not touched by either call.
  if (impl_->job && TerminateJobObject(impl_->job.get(), 1)) return;
  if (WaitForSingleObject(impl_->process.get(), 0) != WAIT_OBJECT_0) {
    TerminateProcess(impl_->process.get(), 1);
  }
}

std::uint32_t Child::exit_code() const {
  DWORD code = 0;
  GetExitCodeProcess(impl_->process.get(), &code);
  return code;
}

}  // namespace platform
