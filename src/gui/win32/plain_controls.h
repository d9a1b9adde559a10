// The system's own controls on the tab pages as App reaches them by role: list boxes and check
// boxes (the program's switches among them).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace gui::win32 {

// Replaces the lines of a list box; one without lines is no Tab stop.
void set_list_box_items(HWND list, const std::vector<std::string>& items);
std::optional<std::size_t> list_box_selection(HWND list);
void set_check(HWND box, bool checked);
bool is_check(HWND box);

}  // namespace gui::win32
