// The loader of the delay-imported system DLLs (cmake/delay_import.cmake): each one from System32
// only. The program runs elevated and may be started from a folder a user can write (Downloads),
// so neither the program's own folder nor the search path may ever supply one of them.
#include <windows.h>
#include <delayimp.h>

#include <string>

namespace {

FARPROC WINAPI load_from_system32(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  // The names are the linker's own ASCII DLL names (winhttp.dll, ...).
  std::wstring name;
  for (const char* c = info->szDll; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return reinterpret_cast<FARPROC>(LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

// Read by the toolchain's delay-load helper before it loads a DLL itself; a module handle returned
// here is used instead. A DLL that System32 does not have stays unloaded, and the helper raises its
// failure then, as it would for any missing system DLL.
PfnDliHook __pfnDliNotifyHook2 = load_from_system32;
