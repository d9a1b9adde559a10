// The floor of the start benchmark: the least a program of this toolchain with corvane.exe's DLL
// set can do to show a window. It is built by the same compiler with the same flags, has the same
// application manifest (common controls 6, DPI awareness) and imports the same DLLs the same way,
// normally or delay-loaded (floor_imports.cpp, generated from corvane.exe's own import table by
// pe_imports.py); then it registers one class, creates one window of Corvane's first size, shows
// it and paints its background. Whatever this program costs against notepad is the toolchain's and
// the DLL set's, not the window's: bench/window_start prints it beside notepad.
#include <windows.h>

extern void* const volatile floor_imports[];

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The table is read once so that the linker keeps it, and with it every import it names.
  if (floor_imports[0] == nullptr) return 1;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"CorvaneFloor";
  if (!RegisterClassExW(&wc)) return 1;
  // Corvane's main window is created at 980 x 720: the floor paints as many pixels.
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Corvane floor", WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 980, 720, nullptr, nullptr, instance,
                              nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return int(msg.wParam);
}
