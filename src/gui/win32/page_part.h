// A piece of a tab page that a tab flow builds in its own file: the panels above an update list
// (Windows version, manual updates) and the whole-page tabs (cleanup, settings). The main window
// owns the parts, lays them out from the top of the page down, forwards theme and DPI changes to
// them and finds their widgets by role.
#pragma once

#include <vector>

#include <windows.h>

#include <functional>
#include <string>

#include "gui/ui.h"

namespace gui::win32 {

class CheckListView;

// What a part gets from the main window.
struct PageContext {
  HWND page = nullptr;  // the tab page: parent of the part's windows
  std::function<UINT()> dpi;
  // Runs a command of the part's widgets at the window boundary (failures logged and shown).
  std::function<void(const std::function<void()>&)> guarded;
  // Asks for a new layout, e.g. after the part showed or hid something.
  std::function<void()> relayout;
};

class PagePart {
 public:
  virtual ~PagePart() = default;
  // Places the part at the top of `area` (client coordinates of the page) and returns the height
  // it takes, spacing below it included; 0 when it shows nothing. A part that fills() takes the
  // whole area.
  virtual int layout(const RECT& area, UINT dpi) = 0;
  virtual bool fills() const { return false; }
  // Pixels the part lacked at its last layout to show what the user must see (the window takes
  // them from the log); 0 when it had enough.
  virtual int shortfall() const { return 0; }
  // The part's widget under `role`; null when it has none.
  virtual HWND role_hwnd(Role) const { return nullptr; }
  // The part's check list under `role` (so that Ui::check_list finds it); null when it has none.
  virtual CheckListView* list_view(Role) const { return nullptr; }
  // Every check list of the part: the window keeps room for a few rows of each.
  virtual std::vector<CheckListView*> list_views() const { return {}; }
  // After the palette changed (controls.h: palette(), dark_theme()).
  virtual void apply_theme() {}
  // After the DPI changed, before the next layout.
  virtual void apply_fonts(UINT) {}
};

}  // namespace gui::win32
