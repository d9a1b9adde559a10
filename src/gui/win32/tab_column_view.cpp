#include "gui/win32/tab_column_view.h"

#include <oleacc.h>

#include <algorithm>

#include "gui/win32/controls.h"
#include "gui/win32/window_moves.h"
#include "platform/text.h"

namespace gui::win32 {

TabColumnView::TabColumnView(Args args)
    : args_(std::move(args)),
      node_([this](gui::layout::Axis axis, int) {
              const int w = natural_width();
              return axis == gui::layout::Axis::horizontal ? gui::layout::Item{w, w}
                                                           : gui::layout::Item{0, 0, 1};
            },
            [this](const gui::layout::Box& b) { place(b); }) {
  PanelStyle plain;
  column_ = create_panel(args_.parent, L"", plain, WS_CLIPCHILDREN);
  for (TabKey k : TAB_ORDER) {
    PanelStyle tab;
    tab.hand_cursor = true;
    tab.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    // A click selects the tab and gives the column the focus, so that the arrows go on from it.
    tab.on_click = [this, k] { args_.select(k, true); };
    tab.accessible_role = ROLE_SYSTEM_PAGETAB;
    // The tab column is one stop of the Tab order (its selected label, as in a tab control);
    // the arrow keys move the selection through it.
    tab.on_key = [this, k](UINT vk) {
      TabKey to;
      if (vk == VK_UP || vk == VK_LEFT) to = neighbour(k, -1);
      else if (vk == VK_DOWN || vk == VK_RIGHT) to = neighbour(k, 1);
      else if (vk == VK_HOME) to = TAB_ORDER.front();
      else if (vk == VK_END) to = TAB_ORDER.back();
      else return false;
      // Keys were used: the focus frame shows from now on, also after a click.
      SendMessageW(args_.parent, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
      args_.select(to, true);
      return true;
    };
    labels_[index(k)] = create_panel(column_, platform::widen(tab_label(k)), tab);
  }
  apply_fonts();
}

int TabColumnView::S(int px) const { return scale(px, args_.dpi()); }

TabKey TabColumnView::neighbour(TabKey key, int step) {
  const int n = static_cast<int>(TAB_ORDER.size());
  return TAB_ORDER[((static_cast<int>(index(key)) + step) % n + n) % n];
}

void TabColumnView::style_label(TabKey key, COLORREF background, COLORREF foreground,
                                bool selected) {
  HWND h = labels_[index(key)];
  bold_[index(key)] = selected;
  auto& st = panel_style(h);
  st.background = background;
  st.foreground = foreground;
  st.font = ui_font(10, selected, args_.dpi());
  st.selected = selected;
  set_tab_stop(h, selected);
  InvalidateRect(h, nullptr, FALSE);
}

void TabColumnView::apply_fonts() {
  for (TabKey k : TAB_ORDER) {
    auto& st = panel_style(labels_[index(k)]);
    st.font = ui_font(10, bold_[index(k)], args_.dpi());
    st.pad_left = S(14);
    st.pad_right = S(14);
  }
}

int TabColumnView::natural_width() const {
  // The selected label is bold: every label measured so, with its padding, whichever is selected.
  const UINT dpi = args_.dpi();
  int widest = 0;
  for (HWND label : labels_) {
    wchar_t buf[128] = {};
    GetWindowTextW(label, buf, 128);
    widest = std::max<int>(widest, text_size(label, ui_font(10, true, dpi), buf).cx);
  }
  return std::max(scale(170, dpi), widest + 2 * scale(14, dpi) + scale(4, dpi));
}

void TabColumnView::place(const gui::layout::Box& b) {
  place_window(column_, b.left, b.top, b.width(), b.height());
  HDC dc = GetDC(column_);
  const int tab_h = line_height(dc, ui_font(10, true, args_.dpi())) + S(20);
  ReleaseDC(column_, dc);
  int y = S(64);
  for (HWND label : labels_) {
    place_window(label, 0, y, b.width(), tab_h);
    y += tab_h;
  }
}

}  // namespace gui::win32
