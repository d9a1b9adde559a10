#include "platform/shell_link.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <propidl.h>
#include <propsys.h>
#include <shobjidl.h>

#include "platform/text.h"

namespace platform {
namespace {

// Spelt out here rather than taken from libuuid and propsys.
constexpr CLSID SHELL_LINK = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID SHELL_LINK_W = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID PERSIST_FILE = {0x0000010b, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID PROPERTY_STORE = {0x886d8eeb, 0x8cf2, 0x4446, {0x8d, 0x02, 0xcd, 0xba, 0x1d, 0xbd, 0xcf, 0x99}};
// PKEY_AppUserModel_ID
constexpr PROPERTYKEY APP_USER_MODEL_ID = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

}  // namespace

ShortcutAppId read_shortcut_app_id(const std::string& path) {
  ShortcutAppId r;
  const std::wstring wpath = widen(path);
  const DWORD attributes = GetFileAttributesW(wpath.c_str());
  r.exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (!r.exists) return r;
  // The thread's own apartment when it has one; else one for this call.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct ComEnd {
    bool active;
    ~ComEnd() {
      if (active) CoUninitialize();
    }
  } com_end{SUCCEEDED(com)};
  Released<IShellLinkW> link;
  if (FAILED(CoCreateInstance(SHELL_LINK, nullptr, CLSCTX_INPROC_SERVER, SHELL_LINK_W,
                              reinterpret_cast<void**>(&link.p)))) {
    return r;
  }
  Released<IPersistFile> file;
  if (FAILED(link.p->QueryInterface(PERSIST_FILE, reinterpret_cast<void**>(&file.p))) ||
      FAILED(file.p->Load(wpath.c_str(), STGM_READ))) {
    return r;
  }
  Released<IPropertyStore> store;
  if (FAILED(link.p->QueryInterface(PROPERTY_STORE, reinterpret_cast<void**>(&store.p)))) return r;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (FAILED(store.p->GetValue(APP_USER_MODEL_ID, &value))) return r;
  r.read = true;
  if (value.vt == VT_LPWSTR && value.pwszVal) r.app_id = narrow(value.pwszVal);
  PropVariantClear(&value);
  return r;
}

}  // namespace platform
