// What the tests of real windows under Wine share (Windows only): running the test thread's
// messages for a while or until something holds, and reading a window's text.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>

#include "platform/text.h"
#include "support/screenshot.h"

namespace test_support {

// Dispatches this thread's messages for `ms` milliseconds; `pretranslate`, when given, sees each
// first and keeps it from dispatch by returning true (as a program's event loop does). The queue is
// emptied at least once however late the thread gets its turn: on a loaded machine a pump that
// only looked at the clock could return without having run a single message (and leave, say, the
// quit message of a window the test has just destroyed to end the next test's first message box).
inline void pump(int ms = 50, const std::function<bool(MSG&)>& pretranslate = {}) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  do {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (pretranslate && pretranslate(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (std::chrono::steady_clock::now() < end);
}

// The window's text with "\n" line ends.
inline std::string text_of(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(h, t.data(), n + 1);
  t.resize(static_cast<std::size_t>(n));
  std::string s = platform::narrow(t);
  std::erase(s, '\r');
  return s;
}

// Every top-level window of this thread, one line each: class, shown or hidden, title, and for a
// dialog (a message box among them) the texts of its controls. A box nobody answered shows here.
inline std::string thread_windows() {
  std::string out;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM lp) -> BOOL {
        auto& out = *reinterpret_cast<std::string*>(lp);
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        out += "  [" + platform::narrow(cls) + (IsWindowVisible(h) ? ", sichtbar" : ", verborgen") +
               (IsWindowEnabled(h) ? "" : ", gesperrt") + "] \"" + text_of(h) + "\"";
        if (wcscmp(cls, L"#32770") == 0 || wcsncmp(cls, L"Corvane", 7) == 0) {
          for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            const std::string t = text_of(c);
            if (!t.empty()) out += " | " + t;
          }
        }
        out += "\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out.empty() ? "  (kein Fenster)\n" : out;
}

// Dispatches messages until `done` holds; false when `seconds` passed first, after printing what
// `describe` says the test saw (and the thread's windows), so that a time-out on a loaded machine
// tells which step never came.
inline bool pump_until(const std::function<bool()>& done, int seconds,
                       const std::function<std::string()>& describe) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      std::string seen = describe ? describe() : std::string();
      std::fprintf(stderr, "pump_until: nach %d s aufgegeben. Gesehen:\n%sFenster des Threads:\n%s",
                   seconds, seen.c_str(), thread_windows().c_str());
      std::fflush(stderr);
      return false;
    }
    pump(20);
  }
  return true;
}
inline bool pump_until(const std::function<bool()>& done, int seconds = 60) {
  return pump_until(done, seconds, {});
}

// The last `n` lines of a text.
inline std::string last_lines(const std::string& text, std::size_t n) {
  std::size_t pos = text.size();
  while (pos > 0 && (text[pos - 1] == '\n' || text[pos - 1] == '\r')) --pos;
  std::size_t begin = pos;
  for (std::size_t lines = 0; begin > 0 && lines < n;) {
    --begin;
    if (text[begin] == '\n' && ++lines == n) {
      ++begin;
      break;
    }
  }
  return text.substr(begin, pos - begin);
}

}  // namespace test_support
