// The help window: a modal dialog over the main window with the version, the manual self-update
// check, a short description and the maker.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

#include "gui/ui.h"

namespace gui::win32 {

inline constexpr wchar_t HELP_CLASS_NAME[] = L"CorvaneHelp";

// Returns when the dialog is closed; the owner takes no input meanwhile.
void show_help_window(HWND owner, const HelpDialog& dialog, UINT dpi, HICON icon_big,
                      HICON icon_small, const std::function<void(const std::exception&)>& report);

}  // namespace gui::win32
