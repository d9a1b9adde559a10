// The letters Alt presses buttons by: the window's own buttons (reachable from every page) keep
// theirs, and each page gives its buttons letters of its own among the rest.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace gui::win32 {

class AccessKeys {
 public:
  // `window_buttons`: the buttons outside the pages, lettered first.
  explicit AccessKeys(std::vector<HWND> window_buttons);
  // Letters the buttons of `page` (again, when it has got more since).
  void assign_page(HWND page);
  // Alt+`key`: presses the visible, enabled button of that letter among the window's buttons and
  // those of `page`; false when there is none.
  bool press(wchar_t key, HWND page) const;

 private:
  std::vector<HWND> window_buttons_;
  std::wstring window_taken_;
};

}  // namespace gui::win32
