#include "gui/win32/control_colors.h"

namespace gui::win32 {

ControlColors::~ControlColors() {
  for (auto& [h, c] : colors_) {
    if (c.brush) DeleteObject(c.brush);
  }
}

void ControlColors::set(HWND control, bool background, COLORREF color) {
  Colors& c = colors_[control];
  (background ? c.background : c.foreground) = color;
  if (c.brush) DeleteObject(c.brush);
  c.brush = nullptr;
  InvalidateRect(control, nullptr, TRUE);
}

std::optional<LRESULT> ControlColors::answer(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_CTLCOLORSTATIC && msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORLISTBOX) {
    return std::nullopt;
  }
  auto it = colors_.find(reinterpret_cast<HWND>(lp));
  if (it == colors_.end()) return std::nullopt;
  HDC dc = reinterpret_cast<HDC>(wp);
  SetTextColor(dc, it->second.foreground);
  SetBkColor(dc, it->second.background);
  if (!it->second.brush) it->second.brush = CreateSolidBrush(it->second.background);
  return reinterpret_cast<LRESULT>(it->second.brush);
}

}  // namespace gui::win32
