#include "gui/win32/status_bar_view.h"

#include <commctrl.h>

#include <algorithm>

#include "gui/win32/controls.h"
#include "gui/win32/progress_bar.h"
#include "gui/win32/window_moves.h"

namespace gui::win32 {

StatusBarView::StatusBarView(Args args)
    : args_(std::move(args)),
      node_([this](gui::layout::Axis, int) { return gui::layout::Item{S(44), S(44)}; },
            [this](const gui::layout::Box& b) { place(b); }) {
  PanelStyle plain;
  bar_ = create_panel(args_.parent, L"", plain, WS_CLIPCHILDREN);
  progress_ = create_progress_bar(bar_);
  SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
  SendMessageW(progress_, PBM_SETPOS, 0, 0);
  PanelStyle status;
  status.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  status_ = create_panel(bar_, L"Bereit.", status);
  // The switch before "Hilfe": the Tab order follows the screen's order.
  dark_switch_ = create_button(bar_, L"Dunkelmodus", ButtonKind::toggle,
                               [this] { args_.on_dark_mode(toggle_checked(dark_switch_)); });
  help_ = create_button(bar_, L"Hilfe", ButtonKind::normal, [this] { args_.on_help(); });
  set_toggle_checked(dark_switch_, args_.dark);
  apply_fonts();
}

int StatusBarView::S(int px) const { return scale(px, args_.dpi()); }

void StatusBarView::apply_fonts() {
  panel_style(status_).font = ui_font(9, false, args_.dpi());
  panel_style(status_).pad_left = 0;
}

void StatusBarView::progress_indeterminate(int step_ms) {
  SendMessageW(progress_, PBM_SETMARQUEE, TRUE, step_ms);
}

void StatusBarView::progress_determinate(double percent) {
  SendMessageW(progress_, PBM_SETMARQUEE, FALSE, 0);
  SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
  SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0.0, 100.0)), 0);
}

void StatusBarView::place(const gui::layout::Box& b) {
  const UINT dpi = args_.dpi();
  const int w = b.width(), h = b.height();
  place_window(bar_, b.left, b.top, w, h);
  const int bar_h = S(10);
  place_window(progress_, S(18), (h - bar_h) / 2, S(160), bar_h);
  const SIZE hs = button_size(help_, dpi);
  const int help_x = w - S(18) - hs.cx;
  place_window(help_, help_x, (h - hs.cy) / 2, hs.cx, hs.cy);
  const SIZE ss = button_size(dark_switch_, dpi);
  const int switch_x = help_x - S(18) - S(6) - ss.cx;
  place_window(dark_switch_, switch_x, (h - ss.cy) / 2, ss.cx, ss.cy);
  const int status_x = S(18) + S(160) + S(8);
  place_window(status_, status_x, 0, switch_x - S(12) - status_x, h);
}

}  // namespace gui::win32
