// Screenshots of windows under Wine for the tests that look at the real program (Windows only):
// the window as the screen shows it, title bar included, written as PNG.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Starts GDI+ for the life of the object: the screenshots' PNG encoder (the program itself has no
// use for GDI+).
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;

 private:
  ULONG_PTR token_ = 0;
};

// build/windows/screenshots (beside the folder of the test program's own folder), created when
// missing.
std::string screenshot_dir();
// Writes `name` into screenshot_dir(); GDI+ must be running (GdiplusSession).
bool save_screenshot(HWND hwnd, const std::string& name);

// The client area's pixels as the screen shows them, row by row (0x00RRGGBB); empty when the
// window has no client area.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> data;
  bool operator==(const Pixels&) const = default;
};
Pixels capture_client(HWND hwnd);
// How many pixels differ, and the box around them (for a failure's message).
struct PixelDifference {
  int count = 0;
  RECT box{};
};
PixelDifference compare(const Pixels& a, const Pixels& b);

}  // namespace test_support
