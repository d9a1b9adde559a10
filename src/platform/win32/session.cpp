#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sddl.h>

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

namespace {

// Held until the process ends, like the mutex inside: closing the last handle would remove the
// namespace and let it be made anew.
HANDLE g_instance_namespace = nullptr;
HANDLE g_instance_lock = nullptr;

MutexResult mutex_result(HANDLE h, DWORD error) {
  if (error == ERROR_ALREADY_EXISTS) return MutexResult::AlreadyExists;
  return h ? MutexResult::Created : MutexResult::Failed;
}

// Wine's CreateBoundaryDescriptorW and CreatePrivateNamespaceW are stubs that return nothing and
// set no error; Windows has had both since Vista and fails them only when out of memory. So the
// plain name stands in under Wine alone, recognised by the function its ntdll exports, and a
// failure on Windows is never turned into a name that anyone could create first.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

MutexResult plain_lock(const std::wstring& name) {
  HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  if (h) g_instance_lock = h;
  return mutex_result(h, error);
}

}  // namespace

MutexResult create_instance_lock(const std::string& namespace_name, const std::string& name) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return MutexResult::Failed;
  const std::wstring wns = widen(namespace_name);
  const std::wstring local = widen(name) + L"_" + std::to_wstring(session);

  HANDLE boundary = CreateBoundaryDescriptorW(wns.c_str(), 0);
  if (!boundary) return under_wine() ? plain_lock(wns + L"_" + local) : MutexResult::Failed;
  struct Boundary {
    HANDLE h;
    ~Boundary() { DeleteBoundaryDescriptor(h); }
  } boundary_owner{boundary};
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD admins_size = sizeof admins;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size) ||
      !AddSIDToBoundaryDescriptor(&boundary_owner.h, admins)) {
    return MutexResult::Failed;
  }
  // Protected: Administrators and SYSTEM alone, for the namespace and the mutex in it.
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;BA)(A;;GA;;;SY)",
                                                            SDDL_REVISION_1, &sd, nullptr)) {
    return MutexResult::Failed;
  }
  struct Descriptor {
    PSECURITY_DESCRIPTOR p;
    ~Descriptor() { LocalFree(p); }
  } sd_owner{sd};
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};

  HANDLE ns = CreatePrivateNamespaceW(&sa, boundary_owner.h, wns.c_str());
  if (!ns && GetLastError() == ERROR_ALREADY_EXISTS) {
    ns = OpenPrivateNamespaceW(boundary_owner.h, wns.c_str());
  }
  if (!ns) return under_wine() ? plain_lock(wns + L"_" + local) : MutexResult::Failed;
  g_instance_namespace = ns;
  HANDLE h = CreateMutexW(&sa, FALSE, (wns + L"\\" + local).c_str());
  const DWORD mutex_error = GetLastError();
  if (h) g_instance_lock = h;
  return mutex_result(h, mutex_error);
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
