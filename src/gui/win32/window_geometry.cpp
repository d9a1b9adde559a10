#include "gui/win32/window_geometry.h"

#include "gui/win32/main_window.h"

#include <vector>

#include "gui/win32/controls.h"
#include "gui/window_place.h"

namespace gui::win32 {
namespace {

Rect rect_of(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// `wanted` where a stored position puts it, moved onto the nearest monitor when its title bar
// would lie on none (reachable_window_rect).
Rect reachable_on_monitors(const Rect& wanted, Size title) {
  std::vector<Rect> areas;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM param) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
          reinterpret_cast<std::vector<Rect>*>(param)->push_back(rect_of(info.rcWork));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&areas));
  const RECT r{wanted.left, wanted.top, wanted.right, wanted.bottom};
  MONITORINFO nearest{};
  nearest.cbSize = sizeof nearest;
  if (!GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &nearest)) return wanted;
  return reachable_window_rect(wanted, areas, rect_of(nearest.rcWork), title);
}

}  // namespace

StartPlace start_place(const Geometry& g, DWORD style, DWORD ex_style, UINT dpi) {
  StartPlace place;
  place.positioned = g.position.has_value();
  place.client_width = place.positioned ? g.width : scale(g.width, dpi);
  place.client_height = place.positioned ? g.height : scale(g.height, dpi);
  RECT r{0, 0, place.client_width, place.client_height};
  AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, dpi);
  place.outer = {0, 0, r.right - r.left, r.bottom - r.top};
  if (place.positioned) {
    // A stored place on a monitor that is gone is moved where the title bar can be grabbed.
    const Rect wanted{g.position->x, g.position->y, g.position->x + place.outer.width(),
                      g.position->y + place.outer.height()};
    place.outer = reachable_on_monitors(
        wanted, {scale(REACHABLE_TITLE_WIDTH, dpi), scale(REACHABLE_TITLE_HEIGHT, dpi)});
    place.client_width -= wanted.width() - place.outer.width();
    place.client_height -= wanted.height() - place.outer.height();
  }
  return place;
}

std::string window_geometry(HWND window, UINT dpi, std::optional<Rect> work_area) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(window, &wp);
  RECT outer = wp.rcNormalPosition;
  // Placement coordinates are those of the work area; the rest of the program speaks screen.
  if (!(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
    if (work_area) OffsetRect(&outer, work_area->left, work_area->top);
  }
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, GetWindowLongW(window, GWL_STYLE), FALSE,
                           GetWindowLongW(window, GWL_EXSTYLE), dpi);
  int w = (outer.right - outer.left) - (frame.right - frame.left);
  int h = (outer.bottom - outer.top) - (frame.bottom - frame.top);
  if (!IsIconic(window) && !IsZoomed(window) && IsWindowVisible(window)) {
    // Shown as it is: the real client area, whatever frame the system drew.
    GetWindowRect(window, &outer);
    RECT client;
    GetClientRect(window, &client);
    w = client.right;
    h = client.bottom;
  }
  auto coord = [](int v) {
    std::string out(v < 0 ? "" : "+");
    out += std::to_string(v);
    return out;
  };
  return std::to_string(w) + "x" + std::to_string(h) + coord(outer.left) + coord(outer.top);
}


Size WindowDialog::size() const {
  RECT c;
  GetClientRect(hwnd_, &c);
  return {c.right, c.bottom};
}

int WindowDialog::title_bar_height() const {
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  return origin.y - outer.top;
}

void WindowDialog::move_to(Point p) {
  SetWindowPos(hwnd_, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace gui::win32
