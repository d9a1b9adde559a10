// What the tests of real windows under Wine share (Windows only): running the test thread's
// messages for a while or until something holds, and reading a window's text.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/text.h"
#include "support/screenshot.h"

namespace test_support {

// Dispatches this thread's messages for `ms` milliseconds; `pretranslate`, when given, sees each
// first and keeps it from dispatch by returning true (as a program's event loop does).
inline void pump(int ms = 50, const std::function<bool(MSG&)>& pretranslate = {}) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (pretranslate && pretranslate(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

// Dispatches messages until `done` holds; false when `seconds` passed first.
inline bool pump_until(const std::function<bool()>& done, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump(20);
  }
  return true;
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

}  // namespace test_support
