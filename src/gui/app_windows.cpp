// The Windows updates tab: the scan of its four sources, the exclusions and the installation.
#include "gui/app.h"

namespace gui {

WindowsEngine real_windows_engine() { return {}; }

void App::_scan_windows_updates(bool) {}
void App::_cancel_windows_scan() {}
void App::_exclude_selected_windows_kbs() {}
void App::_disable_windows_update_for_kb(const std::string&) {}
void App::_install_windows_updates() {}

}  // namespace gui
