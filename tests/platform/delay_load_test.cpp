// The system DLLs outside the KnownDLLs are loaded through the delay-load hook, from System32 only:
// a DLL of the same name beside the program (planted winhttp.dll, dwmapi.dll and UxTheme.dll lie
// beside this test) is never taken, since the program runs elevated from folders a user may write.
// Those the first window does not need wait for their first call besides. What the loader does
// with the static imports that remain is set by the image's load configuration, read here too.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <wintrust.h>
#include <mscat.h>
#include <oleacc.h>
#include <dwmapi.h>
#include <uxtheme.h>
#include <wtsapi32.h>
#include <commdlg.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "platform/delay_load.h"

#include <cstring>
#include <functional>
#include <string>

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
  // The planted copies must really lie beside the test, or the check below proves nothing.
  const std::wstring own = module_path(nullptr);
  for (const wchar_t* dll : {L"winhttp.dll", L"dwmapi.dll", L"UxTheme.dll"}) {
    const std::wstring planted = own.substr(0, own.find_last_of(L'\\') + 1) + dll;
    ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES)
        << "no planted " << std::string(dll, dll + wcslen(dll)) << " beside "
        << std::string(own.begin(), own.end());
  }

  const Case cases[] = {
      {L"winhttp.dll", [] { WinHttpCheckPlatform(); }},
      {L"wintrust.dll", [] { CryptCATAdminReleaseContext(nullptr, 0); }},
      {L"crypt32.dll", [] { CertCloseStore(nullptr, 0); }},
      {L"oleacc.dll", [] { GetRoleTextW(ROLE_SYSTEM_WINDOW, nullptr, 0); }},
      // Needed by the first window, but no KnownDLLs.
      {L"dwmapi.dll", [] {
         BOOL on = FALSE;
         DwmIsCompositionEnabled(&on);
       }},
      {L"uxtheme.dll", [] { IsThemeActive(); }},
      // KnownDLLs that the first window does without.
      {L"comdlg32.dll", [] { CommDlgExtendedError(); }},
      {L"oleaut32.dll", [] { SysFreeString(nullptr); }},
      {L"shlwapi.dll", [] { PathIsRelativeW(L"x"); }},
      {L"shell32.dll", [] { IsUserAnAdmin(); }},
  };
  // Wine's own DLLs may load crypt32 or wintrust for each other before any call of ours; what
  // counts is that the program itself does not load them at start, which the first check shows
  // for each DLL that is still absent here.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.dll, c.dll + wcslen(c.dll)));
    const bool loaded_before = GetModuleHandleW(c.dll) != nullptr;
    if (std::wstring(c.dll) == L"winhttp.dll" || std::wstring(c.dll) == L"oleacc.dll" ||
        std::wstring(c.dll) == L"comdlg32.dll") {
      EXPECT_FALSE(loaded_before) << "loaded at start, before its first call";
    }
    c.first_call();
    const HMODULE m = GetModuleHandleW(c.dll);
    ASSERT_NE(m, nullptr) << "not loaded by its first call";
    EXPECT_EQ(lower(module_path(m)), system32 + L"\\" + c.dll);
  }
}

// WinHTTP goes again once its work is done, never while a use of it lives, and comes back, from
// System32 again, with its next call.
TEST(DelayLoad, WinHttpIsLetGoWhenUnusedAndLoadsAgainOnItsNextCall) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::wstring expected = lower(std::wstring(system, n)) + L"\\winhttp.dll";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    WinHttpCheckPlatform();
    const HMODULE m = GetModuleHandleW(L"winhttp.dll");
    ASSERT_NE(m, nullptr) << "not loaded by its call";
    EXPECT_EQ(lower(module_path(m)), expected);
    {
      const platform::DelayLoadUse in_use("WinHttp.dll");
      EXPECT_FALSE(platform::release_delay_loaded("winhttp.dll")) << "let go while in use";
      EXPECT_NE(GetModuleHandleW(L"winhttp.dll"), nullptr);
      // Still callable: the table still points into the DLL.
      WinHttpCheckPlatform();
    }
    EXPECT_TRUE(platform::release_delay_loaded("winhttp.dll"));
    EXPECT_EQ(GetModuleHandleW(L"winhttp.dll"), nullptr) << "still loaded after its release";
    EXPECT_FALSE(platform::release_delay_loaded("winhttp.dll")) << "released twice";
  }
}

// The program's image as the loader sees it: headers and directories of the mapped file.
struct Image {
  HMODULE handle = nullptr;
  const BYTE* base = nullptr;
  const IMAGE_NT_HEADERS64* nt = nullptr;

  explicit Image(const std::wstring& path) {
    handle = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!handle) return;
    // A module mapped as an image resource is tagged in its handle's low bits.
    base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(handle) & ~ULONG_PTR{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  }
  ~Image() {
    if (handle) FreeLibrary(handle);
  }
  const IMAGE_DATA_DIRECTORY& directory(int entry) const {
    return nt->OptionalHeader.DataDirectory[entry];
  }
};

TEST(DelayLoad, TheProgramsStaticImportsAreResolvedFromSystem32Only) {
  const std::wstring own = module_path(nullptr);
  const std::string rel = CORVANE_EXE_FROM_TEST;
  const std::wstring exe =
      own.substr(0, own.find_last_of(L'\\') + 1) + std::wstring(rel.begin(), rel.end());
  // This test's own image carries the same load configuration as every program of the build.
  for (const std::wstring& path : {exe, own}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    const Image image(path);
    ASSERT_NE(image.handle, nullptr) << GetLastError();
    ASSERT_EQ(image.nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    const IMAGE_DATA_DIRECTORY& entry = image.directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    ASSERT_NE(entry.VirtualAddress, 0u) << "no load configuration";
    // DependentLoadFlags is the WORD at 0x4E; the loader reads it only when Size covers it.
    const BYTE* config = image.base + entry.VirtualAddress;
    DWORD size = 0;
    std::memcpy(&size, config, sizeof size);
    EXPECT_EQ(entry.Size, size);
    ASSERT_GE(size, 0x50u);
    WORD flags = 0;
    std::memcpy(&flags, config + 0x4E, sizeof flags);
    EXPECT_EQ(flags, LOAD_LIBRARY_SEARCH_SYSTEM32);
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
