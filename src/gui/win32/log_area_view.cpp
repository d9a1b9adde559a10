#include "gui/win32/log_area_view.h"

#include <uxtheme.h>

#include <algorithm>

#include "gui/win32/controls.h"
#include "gui/win32/window_moves.h"

namespace gui::win32 {

LogAreaView::LogAreaView(Args args)
    : args_(std::move(args)),
      node_(
          [this](gui::layout::Axis, int) {
            const int h = height();
            return gui::layout::Item{h, h};
          },
          [this](const gui::layout::Box& b) { place(b); }) {
  export_ = create_button(args_.parent, L"Protokoll exportieren", ButtonKind::link,
                          [this] { args_.on_export(); });
  // A view of its own rather than an edit control: those spend time on all the text they hold at
  // every append, which a flood of log lines makes long.
  log_ = std::make_unique<LogView>(args_.parent, L"Protokoll", args_.report);
}

int LogAreaView::S(int px) const { return scale(px, args_.dpi()); }

void LogAreaView::apply_theme() {
  SetWindowTheme(log_->hwnd(), dark_theme() ? L"DarkMode_Explorer" : L"Explorer", nullptr);
}

int LogAreaView::line_height() const {
  HDC dc = GetDC(args_.parent);
  const int line = gui::win32::line_height(dc, ui_font(9, false, args_.dpi()));
  ReleaseDC(args_.parent, dc);
  return line;
}

int LogAreaView::row_height() const {
  HDC dc = GetDC(args_.parent);
  const int label_h = gui::win32::line_height(dc, ui_font(9, true, args_.dpi()));
  ReleaseDC(args_.parent, dc);
  return std::max<int>(label_h, button_size(export_, args_.dpi()).cy);
}

int LogAreaView::height() const {
  const int edit_h = args_.lines() * line_height() + 2 * S(6);  // the view's own margins
  return S(6) + row_height() + S(2) + edit_h + 2 + S(10);
}

void LogAreaView::place(const gui::layout::Box& b) {
  const SIZE es = button_size(export_, args_.dpi());
  const int row_h = row_height();
  label_ = {b.left + S(10), b.top + S(6), b.left + S(10) + S(200), b.top + S(6) + row_h};
  place_window(export_, b.right - S(10) - es.cx, b.top + S(6), es.cx, es.cy);
  const int frame_top = b.top + S(6) + row_h + S(2);
  frame_ = {b.left + S(10), frame_top, b.right - S(10), b.bottom - S(10)};
  place_window(log_->hwnd(), frame_.left + 1, frame_.top + 1, frame_.right - frame_.left - 2,
               frame_.bottom - frame_.top - 2);
}

void LogAreaView::paint(HDC dc, HPEN pen) const {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, palette().text);
  HGDIOBJ of = SelectObject(dc, ui_font(9, true, args_.dpi()));
  RECT label = label_;
  DrawTextW(dc, L"Protokoll", -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, of);
  HGDIOBJ op = SelectObject(dc, pen);
  HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, frame_.left, frame_.top, frame_.right, frame_.bottom);
  SelectObject(dc, ob);
  SelectObject(dc, op);
}

}  // namespace gui::win32
