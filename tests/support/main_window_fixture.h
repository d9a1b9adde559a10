// How a window test opens the main window (Windows only): the program's own services with the
// theme and the saved place the test holds, and the creation itself, tried once more when Wine's
// display refuses the first and reported with what the system said when both fail.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "gui/app.h"
#include "gui/win32/main_window.h"

namespace test_support {

// The program's services with the theme read from and saved to `dark` (set to `dark_mode` first)
// and `geometry` as the saved place and size, which is never overwritten. A test sets what it
// needs besides on the result.
inline gui::AppServices window_services(bool& dark, bool dark_mode,
                                        const std::string& geometry = "1000x700+10+10") {
  dark = dark_mode;
  gui::AppServices s = gui::default_app_services();
  s.get_dark_mode = [&dark] { return dark; };
  s.save_dark_mode = [&dark](bool v) { dark = v; };
  s.get_saved_geometry = [geometry] { return std::optional<std::string>(geometry); };
  s.save_geometry = [](const std::string&) {};
  return s;
}

// The main window over `services`, created and shown. The first window of a fresh Wine session
// can lose a race with its display: one more try, then an exception that names the error and the
// display, so that a test that could not even start says why.
inline std::unique_ptr<gui::win32::MainWindow> open_main_window(const gui::AppServices& services) {
  auto window = std::make_unique<gui::win32::MainWindow>(services);
  if (window->create(SW_SHOWNORMAL)) return window;
  window = std::make_unique<gui::win32::MainWindow>(services);
  if (window->create(SW_SHOWNORMAL)) return window;
  const DWORD error = GetLastError();
  const char* display = std::getenv("DISPLAY");
  throw std::runtime_error("no main window (error " + std::to_string(error) + ", DISPLAY " +
                           (display ? display : "unset") + ")");
}

}  // namespace test_support
