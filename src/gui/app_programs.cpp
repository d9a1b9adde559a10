// The program updates tab: winget scan, installation, exclusions and the manual-updates panel.
#include "gui/app.h"

namespace gui {

ProgramsEngine real_programs_engine() { return {}; }

void App::_build_manual_updates_panel(TabKey) {}
void App::_scan_winget_updates() {}
void App::_cancel_winget_scan() {}
void App::_exclude_selected_winget_ids() {}
void App::_install_winget_updates() {}
void App::_disable_winget_update_for_id(const std::string&) {}

}  // namespace gui
