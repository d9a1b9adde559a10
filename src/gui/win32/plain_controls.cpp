/*
 * Fills and reads list boxes and check boxes through window messages; a null handle makes the
 * setters do nothing and the getters answer nullopt or false.
 */
#include "gui/win32/plain_controls.h"

#include "gui/win32/controls.h"
#include "platform/text.h"

namespace gui::win32 {

void set_list_box_items(HWND h, const std::vector<std::string>& items) {
  if (!h) return;
  // Drawing is off while the lines are replaced, so the box does not flicker line by line.
  // Switching it on again repaints nothing by itself, hence the InvalidateRect at the end.
  SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  SendMessageW(h, LB_RESETCONTENT, 0, 0);
  for (const auto& item : items) {
    SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(platform::widen(item).c_str()));
  }
  set_tab_stop(h, !items.empty());  // nothing to go through: Tab passes on
  SendMessageW(h, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(h, nullptr, TRUE);
}

std::optional<std::size_t> list_box_selection(HWND h) {
  if (!h) return std::nullopt;
  const LRESULT i = SendMessageW(h, LB_GETCURSEL, 0, 0);
  // LB_ERR is the answer when no line is selected.
  if (i == LB_ERR || i < 0) return std::nullopt;
  return static_cast<std::size_t>(i);
}

void set_check(HWND h, bool checked) {
  if (!h) return;
  // The program's own switches keep their state themselves; system check boxes in BM_SETCHECK.
  set_toggle_checked(h, checked);
  SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  InvalidateRect(h, nullptr, FALSE);
}

bool is_check(HWND h) {
  if (!h) return false;
  return toggle_checked(h) || SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

}  // namespace gui::win32
