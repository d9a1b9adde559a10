// The window of the interactive mode until the main window is built: a plain top-level window
// titled like the program, so that the start-up (elevation, the lock, finding the first instance)
// can be used and checked as a whole.
#include <windows.h>

#include "gui/constants.h"
#include "gui/startup.h"
#include "platform/text.h"

namespace gui {
namespace {

constexpr wchar_t CLASS_NAME[] = L"CorvaneMainWindow";

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(dc, &rc, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
      SetBkMode(dc, TRANSPARENT);
      HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
      HGDIOBJ old = SelectObject(dc, font);
      const std::wstring text = platform::widen(
          "Corvane " + std::string(APP_VERSION) +
          "\n\nDas Hauptfenster mit den Update-Listen ist in Arbeit.\n"
          "Start, Rechtepruefung und Einzelinstanz sind bereits aktiv.");
      // DT_VCENTER works for one line only: measure the block and centre it by hand.
      RECT block = rc;
      DrawTextW(dc, text.c_str(), -1, &block, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
      const int height = block.bottom - block.top;
      rc.top += (rc.bottom - rc.top - height) / 2;
      DrawTextW(dc, text.c_str(), -1, &rc, DT_CENTER | DT_WORDBREAK);
      SelectObject(dc, old);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int run_main_window() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = CLASS_NAME;
  RegisterClassExW(&wc);
  const std::wstring title = platform::widen(APP_TITLE);
  HWND hwnd = CreateWindowExW(0, CLASS_NAME, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 640, 360, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace gui
