#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "platform/session.h"
#include "platform/text.h"

namespace platform {
namespace {
// Held from creation until the process ends; the system releases it then.
HANDLE g_instance_mutex = nullptr;
}  // namespace

void harden_dll_search() {
  // Only System32 and the program's own import table; never the current or download folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
  SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
}

bool is_user_an_admin() {
  // shell32 exports IsUserAnAdmin by name; asked through the loader so that a system without it
  // counts as not elevated instead of failing to start.
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  if (!shell) shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!shell) return false;
  using Fn = BOOL(WINAPI*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shell, "IsUserAnAdmin")));
  return fn && fn() != FALSE;
}

long long shell_execute_runas(const std::string& file, const std::string& parameters) {
  const std::wstring wfile = widen(file), wparams = widen(parameters);
  HINSTANCE r = ShellExecuteW(nullptr, L"runas", wfile.c_str(), wparams.c_str(), nullptr,
                              SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r);
}

MutexResult create_session_mutex(const std::string& name) {
  HANDLE h = CreateMutexW(nullptr, FALSE, widen(name).c_str());
  const DWORD error = GetLastError();
  if (h) g_instance_mutex = h;
  if (error == ERROR_ALREADY_EXISTS) return MutexResult::AlreadyExists;
  return h ? MutexResult::Created : MutexResult::Failed;
}

bool focus_window_titled(const std::string& title) {
  HWND w = FindWindowW(nullptr, widen(title).c_str());
  if (!w) return false;
  ShowWindow(w, SW_RESTORE);
  SetForegroundWindow(w);
  return true;
}

int message_box(const std::string& text, const std::string& title, unsigned style) {
  return MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), style);
}

}  // namespace platform
