// The documented way for an elevated program to start something as the signed-in user: ask the
// desktop's Explorer, which runs unelevated in the user's session, to do the ShellExecute. Its
// window is found through the shell windows registry (IShellWindows, served by Explorer), and its
// shell view's Application object is that Explorer's own IShellDispatch2.
#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>

#include <string>

#include "platform/text.h"
#include "platform/web_page.h"

namespace platform {

namespace {

template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
};

// SID_STopLevelBrowser, spelt out here: the toolchain's libuuid, which has it, clashes with the
// delay-import library of OLEACC.
constexpr GUID TOP_LEVEL_BROWSER = {0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

constexpr const char* NO_DESKTOP =
    "kein Desktop des angemeldeten Benutzers gefunden, der die Seite oeffnen koennte";

std::string failed(const char* step, HRESULT hr) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(NO_DESKTOP) + " (" + step + ": " + code + ")";
}

}  // namespace

std::optional<std::string> open_web_page(const std::string& url) {
  if (!is_web_address(url)) return std::string("keine http- oder https-Adresse");
  // The window's thread has its apartment already; a worker gets one for this call.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct Uninit {
    bool on;
    ~Uninit() {
      if (on) CoUninitialize();
    }
  } uninit{SUCCEEDED(init)};

  Com<IShellWindows> windows;
  HRESULT hr = CoCreateInstance(__uuidof(ShellWindows), nullptr, CLSCTX_LOCAL_SERVER,
                                __uuidof(IShellWindows), reinterpret_cast<void**>(windows.out()));
  if (FAILED(hr)) return failed("ShellWindows", hr);
  Variant location, root;
  location.v.vt = VT_I4;
  location.v.lVal = CSIDL_DESKTOP;
  long desktop_window = 0;
  Com<IDispatch> desktop;
  hr = windows->FindWindowSW(&location.v, &root.v, SWC_DESKTOP, &desktop_window,
                             SWFO_NEEDDISPATCH, desktop.out());
  if (hr != S_OK || !desktop) return std::string(NO_DESKTOP);
  Com<IServiceProvider> services;
  hr = desktop->QueryInterface(__uuidof(IServiceProvider), reinterpret_cast<void**>(services.out()));
  if (FAILED(hr)) return failed("IServiceProvider", hr);
  Com<IShellBrowser> browser;
  hr = services->QueryService(TOP_LEVEL_BROWSER, __uuidof(IShellBrowser),
                              reinterpret_cast<void**>(browser.out()));
  if (FAILED(hr)) return failed("IShellBrowser", hr);
  Com<IShellView> view;
  hr = browser->QueryActiveShellView(view.out());
  if (FAILED(hr) || !view) return failed("IShellView", hr);
  Com<IDispatch> background;
  hr = view->GetItemObject(SVGIO_BACKGROUND, __uuidof(IDispatch),
                           reinterpret_cast<void**>(background.out()));
  if (FAILED(hr)) return failed("SVGIO_BACKGROUND", hr);
  Com<IShellFolderViewDual> folder_view;
  hr = background->QueryInterface(__uuidof(IShellFolderViewDual),
                                  reinterpret_cast<void**>(folder_view.out()));
  if (FAILED(hr)) return failed("IShellFolderViewDual", hr);
  Com<IDispatch> application;
  hr = folder_view->get_Application(application.out());
  if (FAILED(hr) || !application) return failed("Application", hr);
  Com<IShellDispatch2> shell;
  hr = application->QueryInterface(__uuidof(IShellDispatch2), reinterpret_cast<void**>(shell.out()));
  if (FAILED(hr)) return failed("IShellDispatch2", hr);

  // Explorer may bring the browser to the front, which this process owns now.
  AllowSetForegroundWindow(ASFW_ANY);
  BSTR file = SysAllocString(widen(url).c_str());
  if (!file) return failed("SysAllocString", E_OUTOFMEMORY);
  Variant arguments, folder, operation, show;
  operation.v.vt = VT_BSTR;
  operation.v.bstrVal = SysAllocString(L"open");
  show.v.vt = VT_I4;
  show.v.lVal = SW_SHOWNORMAL;
  hr = shell->ShellExecute(file, arguments.v, folder.v, operation.v, show.v);
  SysFreeString(file);
  if (FAILED(hr)) return failed("ShellExecute", hr);
  return std::nullopt;
}

}  // namespace platform
