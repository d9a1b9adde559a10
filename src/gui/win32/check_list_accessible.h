// What a screen reader learns about a check list: a list whose rows are check buttons, each named
// by its texts and checked or not (MSAA, answered on WM_GETOBJECT).
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <string>

namespace gui::win32 {

class CheckListView;

// The accessible object of a check list window, with one reference for the caller.
IAccessible* new_check_list_accessible(HWND list);

// The answer to WM_GETOBJECT for the view's client area; 0 for any other object.
LRESULT check_list_get_object(CheckListView& view, WPARAM wp, LPARAM lp);

// A painted control that stands for one thing: a role, a state read when asked, a name (its window
// text unless told otherwise), a value, and a default action. The rest comes from the system's own
// object for the window.
struct SimpleAccessibility {
  long role;
  long (*state)(HWND);        // STATE_SYSTEM_* flags besides focusable/focused; may be null
  const wchar_t* action;      // name of the default action; null for none
  void (*act)(HWND);          // carries it out
  std::wstring (*name)(HWND) = nullptr;   // null: the window text
  std::wstring (*value)(HWND) = nullptr;  // null: no value
};
IAccessible* new_simple_accessible(HWND control, const SimpleAccessibility& what);
LRESULT simple_get_object(HWND control, const SimpleAccessibility& what, WPARAM wp, LPARAM lp);

}  // namespace gui::win32
