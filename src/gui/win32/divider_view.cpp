#include "gui/win32/divider_view.h"

#include <windowsx.h>

#include <algorithm>

#include "gui/win32/controls.h"

namespace gui::win32 {

DividerView::DividerView(Args args)
    : args_(std::move(args)),
      node_([this](gui::layout::Axis, int) { return gui::layout::Item{S(2), S(2)}; },
            [this](const gui::layout::Box& b) {
              y_ = b.bottom;
              left_ = b.left + S(10);
              right_ = b.right - S(10);
            }) {}

int DividerView::S(int px) const { return scale(px, args_.dpi()); }

bool DividerView::over(POINT p) const {
  return p.x >= left_ && p.x < right_ && p.y >= y_ - S(4) && p.y < y_ + S(6);
}

void DividerView::paint(HDC dc, HPEN pen) const {
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, left_, y_, nullptr);
  LineTo(dc, right_, y_);
  SelectObject(dc, old);
}

std::optional<LRESULT> DividerView::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wp) == args_.parent && LOWORD(lp) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(args_.parent, &p);
        if (drag_ || over(p)) {
          SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
          return TRUE;
        }
      }
      return std::nullopt;
    case WM_LBUTTONDOWN: {
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (!over(p)) return std::nullopt;
      drag_ = Drag{p.y, args_.lines_shown()};
      SetCapture(args_.parent);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!drag_) return std::nullopt;
      // Half a line of movement is a line: the divider follows the mouse to the nearest line.
      const int line = std::max(1, args_.line_height());
      const int moved = drag_->start_y - GET_Y_LPARAM(lp);
      const int lines =
          std::clamp(drag_->start_lines + (moved + (moved >= 0 ? line / 2 : -line / 2)) / line,
                     args_.min_lines, args_.max_lines);
      args_.on_lines(lines);
      return 0;
    }
    case WM_LBUTTONUP:
      if (!drag_) return std::nullopt;
      ReleaseCapture();  // WM_CAPTURECHANGED ends the drag
      return 0;
    case WM_CAPTURECHANGED:
      if (drag_) {
        drag_.reset();
        args_.on_drag_end();
      }
      return 0;
  }
  return std::nullopt;
}

}  // namespace gui::win32
