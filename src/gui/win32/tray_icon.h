// The icon in the notification area while the window is hidden there: its tooltip, a click that
// runs the first menu entry, and the menu of the right button. Removed when it goes.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "gui/ui.h"

namespace gui::win32 {

class TrayIcon {
 public:
  TrayIcon(HWND owner, UINT callback_message) : owner_(owner), message_(callback_message) {}
  ~TrayIcon() { remove(); }
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Shows `icon` (which it owns from now on, also when the shell refuses it).
  bool add(const TrayIconRequest& request, HICON icon);
  void set_tooltip(const std::string& text);
  void remove();
  bool shown() const { return shown_; }
  // The callback message's lParam: what the mouse or the keyboard did on the icon.
  void handle(LPARAM lp);

 private:
  HWND owner_;
  UINT message_;
  bool shown_ = false;
  NOTIFYICONDATAW nid_{};
  HICON icon_ = nullptr;
  std::vector<MenuItem> menu_;
};

}  // namespace gui::win32
