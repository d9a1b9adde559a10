#include "gui/win32/list_notes_view.h"

#include <oleacc.h>

#include <algorithm>

#include "gui/constants.h"
#include "gui/win32/controls.h"
#include "gui/win32/window_moves.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

constexpr int PAD_X = 10, PAD_Y = 6;

}  // namespace

ListNotesView::ListNotesView(HWND page) {
  hwnd_ = create_panel(page, L"", PanelStyle{}, WS_CLIPCHILDREN);
  PanelStyle style;
  style.text_format = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
  style.accessible_role = ROLE_SYSTEM_STATICTEXT;
  label_ = create_panel(hwnd_, L"", style);
  ShowWindow(hwnd_, SW_HIDE);
  apply_theme(96);
}

void ListNotesView::set_lines(const std::vector<std::string>& lines) {
  std::wstring t;
  for (const auto& l : lines) {
    if (l.empty()) continue;
    if (!t.empty()) t += L"\r\n";
    t += platform::widen(l);
  }
  text_ = t;
  SetWindowTextW(label_, text_.c_str());
  show_child(hwnd_, !text_.empty());
  InvalidateRect(hwnd_, nullptr, FALSE);
}

int ListNotesView::height_for(int width, int max_height, UINT dpi) const {
  if (text_.empty()) return 0;
  HDC dc = GetDC(label_);
  HGDIOBJ old = SelectObject(dc, ui_font(9, false, dpi));
  RECT r{0, 0, std::max(1, width - 2 * scale(PAD_X, dpi)), 0};
  DrawTextW(dc, text_.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label_, dc);
  const int h = static_cast<int>(r.bottom - r.top) + 2 * scale(PAD_Y, dpi);
  return std::max(0, std::min(h, max_height));
}

int ListNotesView::place_at_bottom(const RECT& area, int max_height, UINT dpi) {
  const int w = area.right - area.left;
  const int h = height_for(w, max_height, dpi);
  if (h <= 0) return 0;
  place_child(hwnd_, area.left, area.bottom - h, w, h);
  place_child(label_, scale(PAD_X, dpi), scale(PAD_Y, dpi), w - 2 * scale(PAD_X, dpi),
              h - 2 * scale(PAD_Y, dpi));
  return h;
}

void ListNotesView::apply_theme(UINT dpi) {
  const bool dark = dark_theme();
  for (HWND h : {hwnd_, label_}) {
    PanelStyle& st = panel_style(h);
    st.background = parse_color(dark ? NOTICE_BG_DARK : NOTICE_BG);
    st.foreground = parse_color(dark ? NOTICE_FG_DARK : NOTICE_FG);
    st.font = ui_font(9, false, dpi);
    InvalidateRect(h, nullptr, FALSE);
  }
}

}  // namespace gui::win32
