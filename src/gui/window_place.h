// Where a stored window position may be used: a window whose title bar no screen shows (its monitor
// was removed, or the resolution shrank) could not be dragged back, so it is moved onto the nearest
// screen. Plain rectangles, so that the rule is tested apart from any monitor.
#pragma once

#include <vector>

#include "gui/ui.h"

namespace gui {

// How much of the title bar must lie on one screen's work area for the window to be grabbed and
// dragged: a strip this wide and this high from the window's top edge (pixels at 96 DPI).
inline constexpr int REACHABLE_TITLE_WIDTH = 100;
inline constexpr int REACHABLE_TITLE_HEIGHT = 40;

// `window` (the outer rectangle, in screen coordinates) as it is when at least `title` (width ×
// height, each at most the window's own) of its top strip lies inside one of `work_areas`. Else
// moved into `nearest`, the work area of the monitor nearest to it, as little as needed: its size
// kept where it fits and cut to the work area where not. An empty `nearest` (no monitor could be
// asked) leaves the window as it is.
Rect reachable_window_rect(const Rect& window, const std::vector<Rect>& work_areas,
                           const Rect& nearest, Size title);

}  // namespace gui
