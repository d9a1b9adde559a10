// The self-update: the check against the version server, the offer, the download and the hand-off
// to the installer.
#include "gui/app.h"

namespace gui {

SelfUpdateEngine real_self_update_engine() { return {}; }

void App::_background_update_check(bool) {}
void App::_manual_check_for_update() {}

}  // namespace gui
