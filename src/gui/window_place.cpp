#include "gui/window_place.h"

#include <algorithm>

namespace gui {

namespace {

bool title_reachable(const Rect& window, const Rect& area, Size title) {
  const int need_w = std::min(title.width, window.width());
  const int need_h = std::min(title.height, window.height());
  const int left = std::max(window.left, area.left);
  const int right = std::min(window.right, area.right);
  const int top = std::max(window.top, area.top);
  const int bottom = std::min(window.top + need_h, area.bottom);
  return right - left >= need_w && bottom - top >= need_h;
}

}  // namespace

Rect reachable_window_rect(const Rect& window, const std::vector<Rect>& work_areas,
                           const Rect& nearest, Size title) {
  for (const Rect& area : work_areas) {
    if (title_reachable(window, area, title)) return window;
  }
  if (nearest.width() <= 0 || nearest.height() <= 0) return window;
  const int width = std::min(window.width(), nearest.width());
  const int height = std::min(window.height(), nearest.height());
  const int left = std::clamp(window.left, nearest.left, nearest.right - width);
  const int top = std::clamp(window.top, nearest.top, nearest.bottom - height);
  return {left, top, left + width, top + height};
}

}  // namespace gui
