// Where the main window stands: its start place (the stored geometry, else the default size where
// Windows puts it), made before the window exists so it is created there and not moved after, and
// the geometry it stores when it closes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "gui/app.h"

namespace gui::win32 {

struct StartPlace {
  Rect outer;              // the outer rectangle (only its size when !positioned)
  bool positioned = false;  // false: Windows chooses the place (CW_USEDEFAULT)
  int client_width = 0, client_height = 0;  // what the client area must come to
};

// The start place of a window of `style` from `geometry` at `dpi`: a stored geometry (in its full
// form, pixels as they were) is kept, moved where its title bar can be grabbed when its monitor is
// gone; the default size is at 96 DPI and scaled.
StartPlace start_place(const Geometry& geometry, DWORD style, DWORD ex_style, UINT dpi);

// "WxH+X+Y" of the window's client size (as it is on screen when shown normally, else its restored
// size) and its outer position in screen coordinates.
std::string window_geometry(HWND window, UINT dpi, std::optional<Rect> work_area);

}  // namespace gui::win32
