// The keys of the main window: the tab column's Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+1 to Ctrl+5, the
// buttons' Alt letters, F1, Escape, and Tab and the arrows as in a dialog.
#include <windows.h>

#include "gui/win32/access_keys.h"
#include "gui/win32/banner_view.h"
#include "gui/win32/log_area_view.h"
#include "gui/win32/main_window.h"
#include "gui/win32/status_bar_view.h"

namespace gui::win32 {

void MainWindow::assign_all_access_keys() {
  access_keys_ = std::make_unique<AccessKeys>(std::vector<HWND>{
      banner_->button(), log_area_->export_button(), status_->dark_switch(),
      status_->help_button()});
  for (HWND page : pages_) access_keys_->assign_page(page);
}

void MainWindow::select_tab_by_key(TabKey key, bool focus_label) {
  run_guarded([this, key] { app_->_select_tab(key); });
  // A focus left on a control of the page just hidden would take the keys unseen: it goes to the
  // column, where the next Tab starts into the page shown.
  HWND focus = GetFocus();
  const bool lost = focus && IsChild(hwnd_, focus) && !IsWindowVisible(focus);
  if (focus_label || lost) SetFocus(tabs_->label(app_->current_tab()));
}

bool MainWindow::pretranslate(MSG& msg) {
  if (!hwnd_ || !IsWindow(hwnd_)) return false;
  if (help_ && !IsWindow(help_)) help_ = nullptr;
  if (help_ && (msg.hwnd == help_ || IsChild(help_, msg.hwnd))) {
    // The help window is no modal dialog: its Tab, arrows and Escape are handled here.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1) return true;
    return IsDialogMessageW(help_, &msg) != 0;
  }
  // Only for keys meant for this window, not for a dialog or message box above it.
  if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) return false;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1 && !ctrl && !shift &&
      GetKeyState(VK_MENU) >= 0) {
    run_guarded([this] { app_->_show_help(); });
    return true;
  }
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && !ctrl) {
    bool used = false;
    run_guarded([&] { used = app_->_cancel_running_scan(); });
    if (used) return true;
  }
  if (msg.message == WM_KEYDOWN && ctrl) {
    if (msg.wParam == VK_TAB) {
      select_tab_by_key(TabColumnView::neighbour(app_->current_tab(), shift ? -1 : 1), false);
      return true;
    }
    if (msg.wParam >= '1' && msg.wParam < '1' + static_cast<WPARAM>(TAB_ORDER.size())) {
      select_tab_by_key(TAB_ORDER[msg.wParam - '1'], false);
      return true;
    }
  }
  if (msg.message == WM_SYSKEYDOWN && (msg.lParam & (1 << 29)) && !ctrl) {
    if (access_keys_ && access_keys_->press(static_cast<wchar_t>(msg.wParam),
                                            pages_[index(app_->current_tab())])) {
      return true;
    }
  }
  // Tab and the arrow keys move between the controls as in a dialog.
  return IsDialogMessageW(hwnd_, &msg) != 0;
}

}  // namespace gui::win32
