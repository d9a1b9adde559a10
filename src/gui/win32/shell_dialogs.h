// The shell's services the main window hands the App: the save dialog and the clipboard.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "gui/ui.h"

namespace gui::win32 {

// The chosen path; none when the user cancelled.
std::optional<std::string> save_file_dialog(HWND owner, const SaveFileRequest& request);
// Puts `text` on the clipboard as Unicode text; false when the clipboard could not be had.
bool put_on_clipboard(HWND owner, const std::string& text);

}  // namespace gui::win32
