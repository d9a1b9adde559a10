// The status bar's progress bar, drawn in the colours of either theme. It answers the messages of
// the common control (PBM_SETRANGE32, PBM_SETPOS, PBM_GETPOS, PBM_SETMARQUEE), so that it is used
// like one.
#pragma once

#include <windows.h>

namespace gui::win32 {

HWND create_progress_bar(HWND parent);

}  // namespace gui::win32
