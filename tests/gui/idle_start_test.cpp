// The window's start under Wine: the self-update check's network DLL (WinHTTP, and what it pulls
// in) is not loaded when the window first paints, the check runs once the window is idle, and the
// DLL is let go again after it. Run in a process of its own, so that no other test's window or
// request has loaded WinHTTP before.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "gui/app.h"
#include "gui/win32/main_window.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "support/address_policy.h"
#include "support/http_server.h"
#include "support/window_test.h"

namespace {

using test_support::HttpAnswer;

constexpr wchar_t CHILD[] = L"CORVANE_TEST_IDLE_START";

TEST(IdleStart, WinHttpLoadsOnlyAfterTheFirstPaintAndIsLetGoAfterTheCheck) {
  if (GetEnvironmentVariableW(CHILD, nullptr, 0) == 0) {
    SetEnvironmentVariableW(CHILD, L"1");
    std::wstring cmd = L"\"" + platform::widen(platform::own_executable_path()) +
                       L"\" --gtest_filter=IdleStart.WinHttpLoadsOnlyAfterTheFirstPaintAndIsLetGoAfterTheCheck";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const bool started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &si, &pi);
    DWORD code = 1;
    if (started) {
      WaitForSingleObject(pi.hProcess, 120000);
      GetExitCodeProcess(pi.hProcess, &code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    SetEnvironmentVariableW(CHILD, nullptr);
    ASSERT_TRUE(started) << GetLastError();
    EXPECT_EQ(code, 0u) << "the run in a process of its own failed (its output is above)";
    return;
  }

  // A version file that offers nothing newer: no dialog, the check just ends.
  test_support::HttpServer server;
  server.answer("/version.json", HttpAnswer::ok(R"({"version": "1.0"})"));
  test_support::AddressPolicy policy;
  policy.set("VersionUrl", server.url("/version.json"));

  ASSERT_EQ(GetModuleHandleW(L"winhttp.dll"), nullptr) << "loaded before the window was made";
  gui::AppServices s = gui::win32::windows_app_services();  // the real engines, as the program has them
  s.get_saved_geometry = [] { return std::optional<std::string>("1000x700+10+10"); };
  s.save_geometry = [](const std::string&) {};
  auto window = std::make_unique<gui::win32::MainWindow>(s);
  ASSERT_TRUE(window->create(SW_SHOWNORMAL)) << GetLastError();
  // create() has shown the window and painted it (UpdateWindow): nothing of the check yet.
  RECT dirty{};
  EXPECT_FALSE(GetUpdateRect(window->hwnd(), &dirty, FALSE)) << "the first paint has not happened";
  EXPECT_EQ(GetModuleHandleW(L"winhttp.dll"), nullptr) << "WinHTTP loaded before the first paint";
  EXPECT_TRUE(server.requests().empty());

  // Idle, the window asks for the version file, then lets WinHTTP go.
  const bool done = test_support::pump_until(
      [&] { return !server.requests().empty() && GetModuleHandleW(L"winhttp.dll") == nullptr; },
      60, [&] {
        return std::string("Anfragen: ") + std::to_string(server.requests().size()) +
               ", winhttp.dll geladen: " + (GetModuleHandleW(L"winhttp.dll") ? "ja" : "nein") +
               "\nProtokoll:\n" + window->log_text() + "\n";
      });
  EXPECT_TRUE(done) << "the check never asked, or WinHTTP stayed loaded after it";
  EXPECT_EQ(server.requests().size(), 1u);
  window.reset();
  test_support::pump(50);
}

}  // namespace
