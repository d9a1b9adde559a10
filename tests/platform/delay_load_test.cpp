// The system DLLs that the first window does not need are loaded on their first use, and then from
// System32 only: a DLL of the same name beside the program (a planted winhttp.dll lies beside
// this test) is never taken, since the program runs elevated from folders a user may write.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <wintrust.h>
#include <mscat.h>
#include <oleacc.h>
#include <wtsapi32.h>

#include <functional>
#include <string>

extern "C" void* WINAPI GdipAlloc(size_t size);
extern "C" void WINAPI GdipFree(void* ptr);

namespace {

std::wstring module_path(HMODULE m) {
  wchar_t buf[MAX_PATH] = L"";
  const DWORD n = GetModuleFileNameW(m, buf, MAX_PATH);
  return std::wstring(buf, n);
}

std::wstring lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

struct Case {
  const wchar_t* dll;
  std::function<void()> first_call;
};

TEST(DelayLoad, SystemDllsWaitForTheirFirstCallAndComeFromSystem32) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::wstring system32 = lower(std::wstring(system, n));
  // The planted copy must really lie beside the test, or the check below proves nothing.
  const std::wstring own = module_path(nullptr);
  const std::wstring planted = own.substr(0, own.find_last_of(L'\\') + 1) + L"winhttp.dll";
  ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES) << "no planted winhttp.dll beside " << std::string(own.begin(), own.end());

  const Case cases[] = {
      {L"winhttp.dll", [] { WinHttpCheckPlatform(); }},
      {L"wintrust.dll", [] { CryptCATAdminReleaseContext(nullptr, 0); }},
      {L"crypt32.dll", [] { CertCloseStore(nullptr, 0); }},
      {L"oleacc.dll", [] { GetRoleTextW(ROLE_SYSTEM_WINDOW, nullptr, 0); }},
      {L"gdiplus.dll", [] { GdipFree(GdipAlloc(16)); }},
  };
  // Wine's own DLLs may load crypt32 or wintrust for each other before any call of ours; what
  // counts is that the program itself does not load them at start, which the first check shows
  // for each DLL that is still absent here.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.dll, c.dll + wcslen(c.dll)));
    const bool loaded_before = GetModuleHandleW(c.dll) != nullptr;
    if (std::wstring(c.dll) == L"winhttp.dll" || std::wstring(c.dll) == L"gdiplus.dll" ||
        std::wstring(c.dll) == L"oleacc.dll") {
      EXPECT_FALSE(loaded_before) << "loaded at start, before its first call";
    }
    c.first_call();
    const HMODULE m = GetModuleHandleW(c.dll);
    ASSERT_NE(m, nullptr) << "not loaded by its first call";
    EXPECT_EQ(lower(module_path(m)), system32 + L"\\" + c.dll);
  }
}

// Remote Desktop Services' DLL is asked only by the unattended installation's restart (in the test
// prefix System32 holds the simulated PC's copy).
TEST(DelayLoad, TheSessionsDllWaitsForTheRestartAndComesFromSystem32) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(GetModuleHandleW(L"wtsapi32.dll"), nullptr) << "loaded at start, before its first call";
  WTSFreeMemory(nullptr);
  const HMODULE m = GetModuleHandleW(L"wtsapi32.dll");
  ASSERT_NE(m, nullptr) << "not loaded by its first call";
  EXPECT_EQ(lower(module_path(m)), lower(std::wstring(system, n)) + L"\\wtsapi32.dll");
}

}  // namespace
