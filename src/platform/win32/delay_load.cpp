// The loader of the delay-imported system DLLs (cmake/delay_import.cmake): each one from System32
// only. The program runs elevated and may be started from a folder a user can write (Downloads),
// so neither the program's own folder nor the search path may ever supply one of them.
//
// It also lets a DLL go again (platform/delay_load.h). The toolchain's __FUnloadDelayLoadedDLL2
// cannot: it looks the DLL up in the image's delay-import directory, which ld leaves empty for
// mingw's descriptors. The hook sees each descriptor when its DLL is first loaded, though, and keeps
// what unloading needs: the module handle's slot and the import address table as it was before any
// call was bound (each entry then points at the helper's stub in this image). Unloading puts those
// entries back, clears the slot and frees the DLL, so that the next call goes through the helper
// and the hook again.
#include <windows.h>
#include <delayimp.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/delay_load.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace platform {
namespace {

struct Descriptor {
  HMODULE* module_slot = nullptr;
  FARPROC* iat = nullptr;
  std::vector<FARPROC> unbound;  // the table before its first binding
};

struct State {
  std::mutex lock;
  std::map<std::string, Descriptor> loaded;  // by lower-case DLL name
  std::map<std::string, int> uses;
};

State& state() {
  static State s;  // constructed on first use: the hook may run before any static constructor
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

BYTE* from_rva(DWORD rva) { return reinterpret_cast<BYTE*>(&__ImageBase) + rva; }

bool in_own_image(const void* p) {
  const auto* base = reinterpret_cast<const BYTE*>(&__ImageBase);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
  const auto* q = static_cast<const BYTE*>(p);
  return q >= base && q < base + nt->OptionalHeader.SizeOfImage;
}

// Kept the first time a DLL is loaded: later loads find the same stubs, since unloading restores
// them, and the first copy is the one no binding can have touched.
void remember(const char* dll, PCImgDelayDescr d) {
  if (d == nullptr || !(d->grAttrs & dlattrRva) || d->rvaHmod == 0 || d->rvaIAT == 0 ||
      d->rvaINT == 0) {
    return;
  }
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const std::string name = lower(dll);
  if (s.loaded.count(name)) return;
  Descriptor entry;
  entry.module_slot = reinterpret_cast<HMODULE*>(from_rva(d->rvaHmod));
  entry.iat = reinterpret_cast<FARPROC*>(from_rva(d->rvaIAT));
  const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(from_rva(d->rvaINT));
  for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) entry.unbound.push_back(entry.iat[i]);
  s.loaded.emplace(name, std::move(entry));
}

FARPROC WINAPI load_from_system32(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  remember(info->szDll, info->pidd);
  // The names are the linker's own ASCII DLL names (winhttp.dll, ...).
  std::wstring name;
  for (const char* c = info->szDll; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return reinterpret_cast<FARPROC>(LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

DelayLoadUse::DelayLoadUse(std::string_view dll) : dll_(lower(dll)) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.uses[dll_];
}

DelayLoadUse::~DelayLoadUse() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  --s.uses[dll_];
}

bool release_delay_loaded(std::string_view dll) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const std::string name = lower(dll);
  if (s.uses[name] > 0) return false;
  const auto it = s.loaded.find(name);
  if (it == s.loaded.end()) return false;
  Descriptor& d = it->second;
  HMODULE module = *d.module_slot;
  if (module == nullptr) return false;
  // An entry of the copy that is no stub of this image was bound already when it was taken (two
  // first calls at once): putting it back would leave a pointer into the freed DLL.
  for (FARPROC p : d.unbound) {
    if (!in_own_image(reinterpret_cast<const void*>(p))) return false;
  }
  for (std::size_t i = 0; i < d.unbound.size(); ++i) {
    InterlockedExchangePointer(reinterpret_cast<void**>(&d.iat[i]), reinterpret_cast<void*>(d.unbound[i]));
  }
  InterlockedExchangePointer(reinterpret_cast<void**>(d.module_slot), nullptr);
  FreeLibrary(module);
  return true;
}

}  // namespace platform

// Read by the toolchain's delay-load helper before it loads a DLL itself; a module handle returned
// here is used instead. A DLL that System32 does not have stays unloaded, and the helper raises its
// failure then, as it would for any missing system DLL.
PfnDliHook __pfnDliNotifyHook2 = platform::load_from_system32;
