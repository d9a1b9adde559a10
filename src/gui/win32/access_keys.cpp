#include "gui/win32/access_keys.h"

#include "gui/win32/controls.h"

namespace gui::win32 {

AccessKeys::AccessKeys(std::vector<HWND> window_buttons)
    : window_buttons_(std::move(window_buttons)) {
  assign_access_keys(window_buttons_, window_taken_);
}

void AccessKeys::assign_page(HWND page) {
  std::wstring taken = window_taken_;
  assign_access_keys(buttons_below(page), taken);
}

bool AccessKeys::press(wchar_t key, HWND page) const {
  if (!((key >= L'A' && key <= L'Z') || (key >= L'0' && key <= L'9'))) return false;
  std::vector<HWND> candidates = window_buttons_;
  for (HWND b : buttons_below(page)) candidates.push_back(b);
  for (HWND b : candidates) {
    if (access_key(b) == key && IsWindowVisible(b) && IsWindowEnabled(b)) {
      SetFocus(b);
      SendMessageW(b, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

}  // namespace gui::win32
