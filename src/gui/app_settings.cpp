// The settings tab: the exclusion lists, the restore-point switch and the daily silent check.
#include "gui/app.h"

namespace gui {

SettingsTabEngine real_settings_tab_engine() { return {}; }

void App::_build_settings_tab(TabKey) {}

}  // namespace gui
