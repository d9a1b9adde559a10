// What an Intune or RMM agent does with `corvane.exe --silent-check --json`: starts it with a pipe
// as its standard output (no console, no window), reads the pipe to its end, waits, and passes on
// what it read and the exit code. Arguments: the program, then its arguments.
#ifdef _WIN32
#include <windows.h>

#include <string>

namespace {

struct Reader {
  HANDLE pipe = nullptr;
  CRITICAL_SECTION lock;
  std::string output;
};

DWORD WINAPI read_all(void* arg) {
  auto* r = static_cast<Reader*>(arg);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(r->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    EnterCriticalSection(&r->lock);
    r->output.append(buffer, got);
    LeaveCriticalSection(&r->lock);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  std::wstring command;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command += L' ';
    command += L'"';
    command += argv[i];
    command += L'"';
  }
  // The child gets the pipe and nothing else of ours: not this program's own standard handles.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Reader reader;
  InitializeCriticalSection(&reader.lock);
  HANDLE write_end = nullptr;
  if (!CreatePipe(&reader.pipe, &write_end, &inherit, 0)) return 101;
  SetHandleInformation(reader.pipe, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    return 102;
  }
  CloseHandle(write_end);
  HANDLE thread = CreateThread(nullptr, 0, read_all, &reader, 0, nullptr);
  WaitForSingleObject(pi.hProcess, INFINITE);
  // As agents do: what the program wrote before it ended counts, even when a process it started
  // (or Wine's own services, started by the first program of a prefix) still holds the pipe.
  if (thread) WaitForSingleObject(thread, 2000);
  DWORD code = 103;
  GetExitCodeProcess(pi.hProcess, &code);
  EnterCriticalSection(&reader.lock);
  const std::string output = reader.output;
  LeaveCriticalSection(&reader.lock);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD wrote = 0;
  if (!output.empty()) WriteFile(out, output.data(), static_cast<DWORD>(output.size()), &wrote, nullptr);
  FlushFileBuffers(out);
  ExitProcess(code);  // without waiting for a reader that may never return
}
#else
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  int fds[2];
  if (pipe(fds) != 0) return 101;
  const pid_t pid = fork();
  if (pid < 0) return 102;
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  if (!output.empty() && write(STDOUT_FILENO, output.data(), output.size()) < 0) return 104;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 103;
}
#endif
