// The Windows version panel: the installed release, the search for a newer one and the upgrade.
#include "gui/app.h"

namespace gui {

VersionEngine real_version_engine() { return {}; }

void App::_build_windows_version_panel(TabKey) {}

}  // namespace gui
