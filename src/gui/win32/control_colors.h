// The colours App gives to the plain controls of the tab pages (list boxes, entry fields): kept
// per control with the brush made from them, and given as the answer to the WM_CTLCOLOR* messages
// their parents forward up to the main window.
#pragma once

#include <windows.h>

#include <map>
#include <optional>

namespace gui::win32 {

class ControlColors {
 public:
  ControlColors() = default;
  ~ControlColors();
  ControlColors(const ControlColors&) = delete;
  ControlColors& operator=(const ControlColors&) = delete;

  void set(HWND control, bool background, COLORREF color);
  // The answer to WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT or WM_CTLCOLORLISTBOX for a control given
  // colours here; none for any other message or control.
  std::optional<LRESULT> answer(UINT msg, WPARAM wp, LPARAM lp);

 private:
  struct Colors {
    COLORREF background = RGB(255, 255, 255), foreground = RGB(0, 0, 0);
    HBRUSH brush = nullptr;  // made at the first paint after a change
  };
  std::map<HWND, Colors> colors_;
};

}  // namespace gui::win32
