// Starts a program and watches its main window come up; prints when it became visible and, when
// asked, when it was painted and idle, which DLLs it had loaded by then and its memory at a given
// moment; then ends the program. Used by bench/window_start (Corvane, the floor and Wine's notepad,
// side by side) and by the installer test (the installed program shows its window).
//
//   start_window [--timeout S] [--settle S] [--idle] [--memory-at S] [--modules] [--keep]
//                PROGRAM [ARGUMENTS...]
//   start_window --hold
//
// The main window is the program's first visible top-level window that has no owner.
//
// Milestones, each in milliseconds from just before CreateProcessW:
//   visible          the main window has WS_VISIBLE (found by EnumWindows every 2 ms).
//   painted and idle (--idle) the first moment from which on, for a quiet time of 100 ms, every
//                    check passes. A check sends WM_NULL to the main window with
//                    SendMessageTimeoutW and asks for an answer within 50 ms (the window's thread
//                    is back in its message loop and would take input without a noticeable
//                    wait), then asks GetUpdateRect of the main window and of each of its visible
//                    descendant windows: none may have anything left to repaint. Checks follow
//                    each other 5 ms apart; a failed check starts the quiet time afresh. The
//                    figure is the moment the first check of the quiet time was answered, so the
//                    quiet time itself is not counted.
//
// Output, one line each, as soon as it is known:
//   window_ms=<ms> title=<title of the main window>
//   desktop=<pid>@<creation time>  the process that owns the desktop window
//   idle_ms=<ms> checks=<checks made>                             (--idle)
//   modules=<name>,<name>,...  the process's modules at the last milestone, in load order
//                                                                  (--modules)
//   working_set_kib=<KiB> private_kib=<KiB> at_ms=<ms>            --memory-at S seconds after
//                    the start (or as soon as the window shows, if that is later), else --settle
//                    S seconds after the window became visible (default 2)
// Exit code 0 when every milestone asked for was reached, 1 when one was not within the time-out
// (S seconds for each, default 30; what the last check saw goes to stderr), 2 on a start failure.
//
// --hold starts nothing: it keeps the prefix's desktop up. Wine ends a prefix's desktop process
// (and starts a new one for the next window) a few seconds after the last program of the prefix
// ended, unless its server was started persistent (wineserver -p); held, one desktop serves every
// start either way. It prints "holding desktop=<pid>@<creation time>" once the desktop is there and ends when
// its standard input does.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr double kQuietMs = 100;       // how long every check must pass for "painted and idle"
constexpr DWORD kAnswerMs = 50;        // the longest WM_NULL answer that counts as idle
constexpr DWORD kCheckPauseMs = 5;     // between two idle checks
constexpr DWORD kVisiblePollMs = 2;    // between two searches for the visible window

LARGE_INTEGER g_freq, g_start;

double now_ms() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart - g_start.QuadPart) * 1000.0 / double(g_freq.QuadPart);
}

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

std::string describe(HWND hwnd) {
  wchar_t cls[128] = L"";
  GetClassNameW(hwnd, cls, 128);
  char buf[64];
  std::snprintf(buf, sizeof buf, "window %p (class ", static_cast<void*>(hwnd));
  return buf + utf8(cls) + ")";
}

struct Dirty {
  HWND hwnd = nullptr;
  RECT rect{};
};

BOOL CALLBACK find_dirty_child(HWND hwnd, LPARAM param) {
  auto* d = reinterpret_cast<Dirty*>(param);
  RECT r;
  if (IsWindowVisible(hwnd) && GetUpdateRect(hwnd, &r, FALSE)) {
    d->hwnd = hwnd;
    d->rect = r;
    return FALSE;
  }
  return TRUE;
}

// One check of "painted and idle"; on failure `why` says what it saw.
bool idle_check(HWND main, double& answered_ms, std::string& why) {
  const double sent = now_ms();
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result)) {
    why = "WM_NULL was not answered within 1000 ms (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  answered_ms = now_ms();
  if (answered_ms - sent > kAnswerMs) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "WM_NULL took %.1f ms to be answered", answered_ms - sent);
    why = buf;
    return false;
  }
  Dirty d;
  RECT r;
  if (GetUpdateRect(main, &r, FALSE)) {
    d.hwnd = main;
    d.rect = r;
  } else {
    EnumChildWindows(main, find_dirty_child, reinterpret_cast<LPARAM>(&d));
  }
  if (d.hwnd) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " has to repaint (%ld,%ld)-(%ld,%ld)", d.rect.left, d.rect.top,
                  d.rect.right, d.rect.bottom);
    why = describe(d.hwnd) + buf;
    return false;
  }
  return true;
}

void print_modules(HANDLE process) {
  std::vector<HMODULE> mods(512);
  DWORD needed = 0;
  for (;;) {
    if (!EnumProcessModulesEx(process, mods.data(), DWORD(mods.size() * sizeof(HMODULE)), &needed,
                              LIST_MODULES_ALL)) {
      std::fprintf(stderr, "start_window: cannot list the modules (error %lu)\n", GetLastError());
      return;
    }
    if (needed <= mods.size() * sizeof(HMODULE)) break;
    mods.resize(needed / sizeof(HMODULE) + 16);
  }
  mods.resize(needed / sizeof(HMODULE));
  std::string line = "modules=";
  for (size_t k = 0; k < mods.size(); ++k) {
    wchar_t name[MAX_PATH] = L"";
    if (!GetModuleBaseNameW(process, mods[k], name, MAX_PATH)) continue;
    if (k) line += ',';
    line += utf8(name);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void print_memory(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX mem{};
  mem.cb = sizeof mem;
  GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem);
  std::printf("working_set_kib=%llu private_kib=%llu at_ms=%.1f\n",
              (unsigned long long)(mem.WorkingSetSize / 1024),
              (unsigned long long)(mem.PrivateUsage / 1024), now_ms());
  std::fflush(stdout);
}

// Sleep rounds down, and may wake a little early: the moment is reached only when the clock says.
void sleep_until(double ms) {
  for (double left; (left = ms - now_ms()) > 0;) Sleep(DWORD(left) + 1);
}

// Under Wine the desktop window belongs to the desktop process (explorer.exe). Its process id with
// its creation time names it: the id alone does not, since a desktop started afresh in a new Wine
// server gets the same small id again. The same name in every measurement shows that one desktop
// served them all.
std::string desktop_id() {
  DWORD pid = 0;
  GetWindowThreadProcessId(GetDesktopWindow(), &pid);
  unsigned long long created = 0;
  if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    FILETIME c, e, k, u;
    if (GetProcessTimes(h, &c, &e, &k, &u))
      created = (static_cast<unsigned long long>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
    CloseHandle(h);
  }
  return std::to_string(pid) + "@" + std::to_string(created);
}

int hold() {
  // Any call that needs the desktop makes Wine start it.
  if (!GetDesktopWindow()) {
    std::fprintf(stderr, "start_window: no desktop\n");
    return 2;
  }
  std::printf("holding desktop=%s\n", desktop_id().c_str());
  std::fflush(stdout);
  char buf[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got) {
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  double timeout_s = 30, settle_s = 2, memory_at_s = -1;
  bool keep = false, want_idle = false, want_modules = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::wcscmp(argv[i], L"--timeout") && i + 1 < argc) timeout_s = _wtof(argv[++i]);
    else if (!std::wcscmp(argv[i], L"--settle") && i + 1 < argc) settle_s = _wtof(argv[++i]);
    else if (!std::wcscmp(argv[i], L"--memory-at") && i + 1 < argc) memory_at_s = _wtof(argv[++i]);
    else if (!std::wcscmp(argv[i], L"--idle")) want_idle = true;
    else if (!std::wcscmp(argv[i], L"--modules")) want_modules = true;
    else if (!std::wcscmp(argv[i], L"--keep")) keep = true;
    else if (!std::wcscmp(argv[i], L"--hold") && argc == 2) return hold();
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr,
                 "usage: start_window [--timeout S] [--settle S] [--idle] [--memory-at S] [--modules] "
                 "[--keep] PROGRAM [ARGS...]\n       start_window --hold\n");
    return 2;
  }
  std::wstring cmdline;
  for (int j = i; j < argc; ++j) cmdline += (j > i ? L" " : L"") + quote(argv[j]);

  QueryPerformanceFrequency(&g_freq);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  QueryPerformanceCounter(&g_start);
  if (!CreateProcessW(argv[i], cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "start_window: cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  auto ended = [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; };
  auto report_end = [&](const char* waiting_for) {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    std::fprintf(stderr, "start_window: %s%s (exit code %lu)\n", waiting_for,
                 code == STILL_ACTIVE ? " within the time-out" : "; the program ended", code);
  };

  Search s{pi.dwProcessId, nullptr};
  double deadline = timeout_s * 1000;
  while (!s.found && now_ms() < deadline) {
    EnumWindows(find_visible, reinterpret_cast<LPARAM>(&s));
    if (s.found) break;
    if (WaitForSingleObject(pi.hProcess, kVisiblePollMs) == WAIT_OBJECT_0) break;
  }
  const double visible_ms = now_ms();
  int rc = 0;
  bool memory_done = false;
  if (!s.found) {
    report_end("no visible window");
    rc = 1;
  } else {
    wchar_t title[256] = L"";
    GetWindowTextW(s.found, title, 256);
    std::printf("window_ms=%.1f title=%s\n", visible_ms, utf8(title).c_str());
    std::printf("desktop=%s\n", desktop_id().c_str());
    std::fflush(stdout);
    if (want_idle) {
      deadline = visible_ms + timeout_s * 1000;
      double quiet_since = -1;
      int checks = 0;
      std::string why = "no check made";
      while (now_ms() < deadline && !ended()) {
        double answered = 0;
        ++checks;
        if (idle_check(s.found, answered, why)) {
          if (quiet_since < 0) quiet_since = answered;
          else if (answered - quiet_since >= kQuietMs) break;
        } else {
          quiet_since = -1;
        }
        if (memory_at_s >= 0 && !memory_done && now_ms() >= memory_at_s * 1000) {
          print_memory(pi.hProcess);
          memory_done = true;
        }
        Sleep(kCheckPauseMs);
      }
      if (quiet_since >= 0 && now_ms() - quiet_since >= kQuietMs) {
        std::printf("idle_ms=%.1f checks=%d\n", quiet_since, checks);
        std::fflush(stdout);
      } else {
        report_end("the window was not painted and idle");
        std::fprintf(stderr, "start_window: the last failed check: %s\n", why.c_str());
        rc = 1;
      }
    }
    if (want_modules && !ended()) print_modules(pi.hProcess);
    if (!memory_done && !ended()) {
      if (memory_at_s >= 0) sleep_until(memory_at_s * 1000);
      else Sleep(DWORD(settle_s * 1000));
      print_memory(pi.hProcess);
    }
  }
  if (!keep) {
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return rc;
}
