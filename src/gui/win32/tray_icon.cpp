#include "gui/win32/tray_icon.h"

#include <algorithm>
#include <iterator>

#include "platform/text.h"

namespace gui::win32 {

bool TrayIcon::add(const TrayIconRequest& request, HICON icon) {
  remove();
  icon_ = icon;
  nid_ = NOTIFYICONDATAW{};
  nid_.cbSize = sizeof nid_;
  nid_.hWnd = owner_;
  nid_.uID = 1;
  nid_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid_.uCallbackMessage = message_;
  nid_.hIcon = icon_;
  const std::wstring tip = platform::widen(request.tooltip);
  wcsncpy(nid_.szTip, tip.c_str(), ARRAYSIZE(nid_.szTip) - 1);
  if (!Shell_NotifyIconW(NIM_ADD, &nid_)) {
    if (icon_) DestroyIcon(icon_);
    icon_ = nullptr;
    return false;
  }
  menu_ = request.menu;
  shown_ = true;
  return true;
}

void TrayIcon::set_tooltip(const std::string& text) {
  if (!shown_) return;
  const std::wstring tip = platform::widen(text);
  std::fill(std::begin(nid_.szTip), std::end(nid_.szTip), L'\0');
  wcsncpy(nid_.szTip, tip.c_str(), ARRAYSIZE(nid_.szTip) - 1);
  nid_.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &nid_);
  nid_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
}

void TrayIcon::remove() {
  if (!shown_) return;
  Shell_NotifyIconW(NIM_DELETE, &nid_);
  if (icon_) DestroyIcon(icon_);
  icon_ = nullptr;
  shown_ = false;
  menu_.clear();
}

void TrayIcon::handle(LPARAM lp) {
  switch (LOWORD(lp)) {
    case WM_LBUTTONUP:
    case NIN_SELECT:
    case NIN_KEYSELECT:
      if (!menu_.empty() && menu_[0].command) menu_[0].command();
      return;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: {
      HMENU menu = CreatePopupMenu();
      for (std::size_t i = 0; i < menu_.size(); ++i) {
        AppendMenuW(menu, MF_STRING, i + 1, platform::widen(menu_[i].label).c_str());
      }
      SetMenuDefaultItem(menu, 1, FALSE);
      POINT pt;
      GetCursorPos(&pt);
      // The menu closes when the user clicks elsewhere only if the window is in front.
      SetForegroundWindow(owner_);
      const int cmd =
          TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, owner_, nullptr);
      DestroyMenu(menu);
      PostMessageW(owner_, WM_NULL, 0, 0);
      if (cmd > 0 && static_cast<std::size_t>(cmd) <= menu_.size()) {
        // A copy: the command may remove the icon and its menu with it.
        auto fn = menu_[cmd - 1].command;
        if (fn) fn();
      }
      return;
    }
  }
}

}  // namespace gui::win32
