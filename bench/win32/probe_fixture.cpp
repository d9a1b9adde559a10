// A window that comes up in one of the ways start_window's milestones must tell apart (its test,
// start_window_test, starts it through start_window):
//
//   probe_fixture plain            shows, paints, waits
//   probe_fixture late-paint MS    shows at once but leaves its window unpainted (WM_PAINT
//                                  validates nothing) until MS milliseconds after showing it
//   probe_fixture busy MS          shows and paints, and when the first WM_NULL has been answered
//                                  blocks its thread for MS milliseconds: idle for one check only
//   probe_fixture dirty-child      paints itself, but its child window never validates anything
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

enum class Mode { plain, late_paint, busy, dirty_child } g_mode = Mode::plain;
DWORD g_ms = 0;
ULONGLONG g_shown = 0;
bool g_first_null = true;
constexpr UINT kBlock = WM_APP + 1;

LRESULT CALLBACK child_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) return 0;  // the update region stays: Windows asks again and again
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NULL:
      if (g_mode == Mode::busy && g_first_null) {
        g_first_null = false;
        PostMessageW(hwnd, kBlock, 0, 0);
      }
      return 0;
    case kBlock:
      Sleep(g_ms);
      return 0;
    case WM_PAINT:
      if (g_mode == Mode::late_paint && (g_shown == 0 || GetTickCount64() - g_shown < g_ms)) {
        Sleep(1);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 2 && !std::wcscmp(argv[1], L"late-paint")) g_mode = Mode::late_paint;
  else if (argc >= 2 && !std::wcscmp(argv[1], L"busy")) g_mode = Mode::busy;
  else if (argc >= 2 && !std::wcscmp(argv[1], L"dirty-child")) g_mode = Mode::dirty_child;
  if (argc >= 3) g_ms = DWORD(_wtoi(argv[2]));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = main_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"ProbeFixture";
  RegisterClassExW(&wc);
  wc.lpfnWndProc = child_proc;
  wc.lpszClassName = L"FixtureChild";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, L"ProbeFixture", L"Probe fixture", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr, instance,
                              nullptr);
  if (!hwnd) return 1;
  if (g_mode == Mode::dirty_child)
    CreateWindowExW(0, L"FixtureChild", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, hwnd, nullptr,
                    instance, nullptr);
  ShowWindow(hwnd, show);
  g_shown = GetTickCount64();
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
