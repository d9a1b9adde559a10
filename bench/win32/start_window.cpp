// Starts a program and waits for its first visible top-level window; prints how long that took
// and the process's memory a moment later, then ends the program. Used by scripts/bench (Corvane
// against Wine's notepad, side by side) and by the installer test (the installed program shows its
// window).
//
//   start_window [--timeout SECONDS] [--settle SECONDS] [--keep] PROGRAM [ARGUMENTS...]
//
// Output: the line "window_ms=<ms> title=<window title>" as soon as the window shows, then, after
// the settling time, "working_set_kib=<KiB> private_kib=<KiB>".
// Exit code 0 when a window appeared, 1 when none did within the time-out, 2 on a start failure.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK find_visible(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == s->pid && IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) == nullptr) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  double timeout_s = 30, settle_s = 2;
  bool keep = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::wcscmp(argv[i], L"--timeout") && i + 1 < argc) timeout_s = _wtof(argv[++i]);
    else if (!std::wcscmp(argv[i], L"--settle") && i + 1 < argc) settle_s = _wtof(argv[++i]);
    else if (!std::wcscmp(argv[i], L"--keep")) keep = true;
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: start_window [--timeout S] [--settle S] [--keep] PROGRAM [ARGS...]\n");
    return 2;
  }
  std::wstring cmdline;
  for (int j = i; j < argc; ++j) cmdline += (j > i ? L" " : L"") + quote(argv[j]);

  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  QueryPerformanceCounter(&t0);
  if (!CreateProcessW(argv[i], cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "start_window: cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  Search s{pi.dwProcessId, nullptr};
  const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeout_s * 1000);
  while (!s.found && GetTickCount64() < deadline) {
    EnumWindows(find_visible, reinterpret_cast<LPARAM>(&s));
    if (s.found) break;
    if (WaitForSingleObject(pi.hProcess, 5) == WAIT_OBJECT_0) break;
  }
  QueryPerformanceCounter(&t1);
  int rc = 0;
  if (!s.found) {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    std::fprintf(stderr, "start_window: no visible window%s (exit code %lu)\n",
                 code == STILL_ACTIVE ? " within the time-out" : "; the program ended", code);
    rc = 1;
  } else {
    const double ms = double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(freq.QuadPart);
    wchar_t title[256] = L"";
    GetWindowTextW(s.found, title, 256);
    std::printf("window_ms=%.1f title=%s\n", ms, utf8(title).c_str());
    std::fflush(stdout);
    Sleep(DWORD(settle_s * 1000));
    PROCESS_MEMORY_COUNTERS_EX mem{};
    mem.cb = sizeof mem;
    GetProcessMemoryInfo(pi.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem);
    std::printf("working_set_kib=%llu private_kib=%llu\n",
                (unsigned long long)(mem.WorkingSetSize / 1024),
                (unsigned long long)(mem.PrivateUsage / 1024));
    std::fflush(stdout);
  }
  if (!keep) {
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return rc;
}
