// The column of tab labels at the left of the main window: one stop of the Tab order (its selected
// label, framed while it has the focus), whose arrows, Home and End change the tab, and where a
// click on a label selects that tab and gives the column the focus.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string_view>

#include "gui/layout.h"
#include "gui/ui.h"

namespace gui::win32 {

class TabColumnView {
 public:
  struct Args {
    HWND parent = nullptr;
    // Selects the tab; `focus_label` when the column is to take the focus with it.
    std::function<void(TabKey key, bool focus_label)> select;
    std::function<UINT()> dpi;
  };
  explicit TabColumnView(Args args);
  TabColumnView(const TabColumnView&) = delete;
  TabColumnView& operator=(const TabColumnView&) = delete;

  // The column's window, whose own background is also the room above the first label.
  HWND hwnd() const { return column_; }
  HWND label(TabKey key) const { return labels_[index(key)]; }
  // The next (+1) or previous (-1) tab, round.
  static TabKey neighbour(TabKey key, int step);

  // The selected label in bold, in the colours App gives; it alone is the column's Tab stop.
  void style_label(TabKey key, COLORREF background, COLORREF foreground, bool selected);
  void apply_fonts();
  // Its place in the window's tree: as wide as the widest label in bold, the whole body high.
  gui::layout::Node& node() { return node_; }

 private:
  static std::size_t index(TabKey key) { return static_cast<std::size_t>(key); }
  int natural_width() const;
  void place(const gui::layout::Box& bounds);
  int S(int px) const;

  Args args_;
  HWND column_ = nullptr;
  std::array<HWND, TAB_ORDER.size()> labels_{};
  std::array<bool, TAB_ORDER.size()> bold_{};
  gui::layout::Leaf node_;
};

}  // namespace gui::win32
