#include "gui/win32/banner_view.h"

#include <algorithm>
#include <string>

#include "gui/win32/controls.h"
#include "gui/win32/window_moves.h"

namespace gui::win32 {
namespace {

bool shown(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

}  // namespace

BannerView::BannerView(Args args)
    : args_(std::move(args)),
      node_(
          [this](gui::layout::Axis, int width) {
            const int h = height_at(width);
            return gui::layout::Item{h, h};
          },
          [this](const gui::layout::Box& b) { place(b); }, [this] { return shown(banner_); }) {
  PanelStyle plain;
  banner_ = create_panel(args_.parent, L"", plain, WS_CLIPCHILDREN);
  ShowWindow(banner_, SW_HIDE);
  PanelStyle label;
  label.text_format = DT_LEFT | DT_WORDBREAK;
  label_ = create_panel(banner_, L"", label);
  button_ = create_button(banner_, L"Jetzt neu starten", ButtonKind::normal,
                          [this] { args_.on_restart(); });
  ShowWindow(button_, SW_HIDE);
  apply_fonts();
}

int BannerView::S(int px) const { return scale(px, args_.dpi()); }

void BannerView::apply_fonts() { panel_style(label_).font = ui_font(9, false, args_.dpi()); }

int BannerView::wrap_width(int width) const {
  const int button = shown(button_) ? button_size(button_, args_.dpi()).cx + S(24) : 0;
  return std::min<int>(S(700), width - S(24) - button);
}

int BannerView::height_at(int width) const {
  const bool button = shown(button_);
  const SIZE bs = button_size(button_, args_.dpi());
  HDC dc = GetDC(label_);
  HGDIOBJ old = SelectObject(dc, ui_font(9, false, args_.dpi()));
  RECT r{0, 0, std::max(1, wrap_width(width)), 0};
  const int n = GetWindowTextLengthW(label_);
  std::wstring t(n + 1, L'\0');
  GetWindowTextW(label_, t.data(), n + 1);
  t.resize(n);
  DrawTextW(dc, t.empty() ? L" " : t.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label_, dc);
  const int text_h = r.bottom - r.top;
  return std::max(text_h + S(16), button ? static_cast<int>(bs.cy) + S(12) : 0);
}

void BannerView::place(const gui::layout::Box& b) {
  const SIZE bs = button_size(button_, args_.dpi());
  place_window(banner_, b.left, b.top, b.width(), b.height());
  place_window(label_, S(12), S(8), wrap_width(b.width()), b.height() - S(16));
  place_window(button_, b.width() - S(12) - bs.cx, (b.height() - bs.cy) / 2, bs.cx, bs.cy);
}

}  // namespace gui::win32
