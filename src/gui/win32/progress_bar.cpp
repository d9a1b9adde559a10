/*
 * Implements a child window that draws a rounded track with an accent-coloured fill, either as a
 * share of a range or as a block that keeps moving. Each window owns a State, kept in
 * GWLP_USERDATA from WM_NCCREATE to WM_NCDESTROY. The progress messages and the timer only change
 * that State and invalidate the window; the drawing itself happens at WM_PAINT, from the State as
 * it then stands.
 */
#include "gui/win32/progress_bar.h"

#include <commctrl.h>

#include <algorithm>

#include "gui/win32/controls.h"

namespace gui::win32 {
namespace {

constexpr wchar_t CLASS_NAME[] = L"CorvaneProgress";
constexpr UINT_PTR STEP_TIMER = 1;

struct State {
  int low = 0, high = 100, pos = 0;
  bool marquee = false;
  int phase = 0;  // position of the moving block, in steps
};

// Draws into a memory bitmap and copies it to the window in one BitBlt, so that the track is not
// seen without its fill.
void paint(HWND hwnd, const State& s) {
  PAINTSTRUCT ps;
  HDC target = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int w = rc.right, h = rc.bottom;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bmp = CreateCompatibleBitmap(target, std::max(1, w), std::max(1, h));
  HGDIOBJ old = SelectObject(dc, bmp);
  const Palette& p = palette();
  // Behind the rounded track: the status bar's own colour.
  COLORREF behind = p.window_bg;
  if (HWND parent = GetParent(hwnd)) {
    wchar_t cls[32] = {};
    GetClassNameW(parent, cls, 32);
    if (wcscmp(cls, L"CorvanePanel") == 0) behind = panel_style(parent).background;
  }
  HBRUSH bb = CreateSolidBrush(behind);
  FillRect(dc, &rc, bb);
  DeleteObject(bb);
  const COLORREF track = dark_theme() ? RGB(0x24, 0x24, 0x24) : RGB(0xd3, 0xdb, 0xe2);
  HBRUSH tb = CreateSolidBrush(track);
  HPEN tp = CreatePen(PS_SOLID, 1, track);
  HGDIOBJ ob = SelectObject(dc, tb), op = SelectObject(dc, tp);
  RoundRect(dc, 0, 0, w, h, h, h);
  int from = 0, to = 0;
  if (s.marquee) {
    const int block = std::max(h, w / 4);
    // The block enters from beyond the left edge and leaves beyond the right. With w = 240 and h =
    // 16, block is 60, travel 300 and a step 4 pixels: phase 0 gives x = -60 (hidden), phase 15
    // gives x = 0, and phase 75 wraps to -60.
    const int travel = w + block;
    const int x = (s.phase * std::max(1, w / 60)) % travel - block;
    from = std::max(0, x);
    to = std::min(w, x + block);
  } else if (s.high > s.low) {
    from = 0;
    // Range 0 to 200, position 50 and w = 240 give 60. An empty or reversed range does not get
    // here, which also keeps the divisor above zero.
    to = MulDiv(std::clamp(s.pos, s.low, s.high) - s.low, w, s.high - s.low);
  }
  if (to > from) {
    HBRUSH fb = CreateSolidBrush(p.accent);
    HPEN fp = CreatePen(PS_SOLID, 1, p.accent);
    SelectObject(dc, fb);
    SelectObject(dc, fp);
    // The fill is a plain rectangle cut by the track's rounding, so its ends follow the track
    // however narrow it is.
    HRGN clip = CreateRoundRectRgn(0, 0, w + 1, h + 1, h, h);
    SelectClipRgn(dc, clip);
    Rectangle(dc, from, 0, to, h);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    // A brush or pen must not be deleted while it is selected into a device context.
    SelectObject(dc, tb);
    SelectObject(dc, tp);
    DeleteObject(fb);
    DeleteObject(fp);
  }
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(tb);
  DeleteObject(tp);
  BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_NCCREATE:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new State));
      break;
    case WM_NCDESTROY:
      delete s;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_ERASEBKGND:
      // Claims the erasing as done, since the copy in paint covers the whole client area; erasing
      // first would flicker.
      return 1;
    case WM_PAINT:
      if (s) {
        paint(hwnd, *s);
        return 0;
      }
      break;
    case PBM_SETRANGE32:
      if (s) {
        s->low = static_cast<int>(wp);
        s->high = static_cast<int>(lp);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case PBM_SETPOS:
      if (s) {
        const int previous = s->pos;
        // Stored as given, even outside the range: only paint clamps it, so PBM_GETPOS returns the
        // value that was set.
        s->pos = static_cast<int>(wp);
        InvalidateRect(hwnd, nullptr, FALSE);
        return previous;
      }
      return 0;
    case PBM_GETPOS:
      return s ? s->pos : 0;
    case PBM_SETMARQUEE:
      if (s) {
        s->marquee = wp != 0;
        if (s->marquee) {
          // Repeating the message while the timer runs replaces its interval and keeps the phase;
          // an interval of zero or less becomes 30 ms.
          SetTimer(hwnd, STEP_TIMER, lp > 0 ? static_cast<UINT>(lp) : 30, nullptr);
        } else {
          KillTimer(hwnd, STEP_TIMER);
          s->phase = 0;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return TRUE;
    case WM_TIMER:
      if (s && wp == STEP_TIMER) {
        ++s->phase;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// Registers the window class on the first call. The window starts with no size, so the caller has
// to place it.
HWND create_progress_bar(HWND parent) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = CLASS_NAME;
    RegisterClassExW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, CLASS_NAME, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace gui::win32
