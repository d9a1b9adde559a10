// Screenshots of windows under Wine for the tests that look at the real program (Windows only):
// the window as the screen shows it, title bar included, written as PNG.
#pragma once

#include <windows.h>

#include <string>

namespace test_support {

// build/windows/screenshots (beside the folder of the test program's own folder), created when
// missing.
std::string screenshot_dir();
// Writes `name` into screenshot_dir(); GDI+ must be running (gui::win32::GdiplusSession).
bool save_screenshot(HWND hwnd, const std::string& name);

}  // namespace test_support
