// The help window over the main window: the version, the manual self-update check, a short
// description, the help's sections in a scrolling text, and the maker.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

#include "gui/ui.h"

namespace gui::win32 {

inline constexpr wchar_t HELP_CLASS_NAME[] = L"CorvaneHelp";

// Opens the help window above `owner` (owned by it, so it stays in front of it and goes with
// it) and returns at once; the owner stays usable. Null when it could not be made. Escape,
// "Schliessen" and the close box destroy it.
HWND open_help_window(HWND owner, const HelpDialog& dialog, UINT dpi, HICON icon_big,
                      HICON icon_small, const std::function<void(const std::exception&)>& report);

// The read-only text that holds the help's sections, for the tests.
HWND help_text_control(HWND help);

// Takes the colours of the theme now in force (the theme was switched while the help is open).
void apply_help_theme(HWND help);

}  // namespace gui::win32
