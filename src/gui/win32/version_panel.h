// The Windows version panel's row above the Windows update list: the installed version on the left,
// "Neue Windows-Version suchen" and "Upgrade starten" at the right edge.
#pragma once

#include <memory>

#include "gui/ui.h"
#include "gui/win32/page_part.h"

namespace gui::win32 {

std::unique_ptr<PagePart> make_version_panel(const PageContext& context,
                                             const Ui::VersionPanelRequest& request);

}  // namespace gui::win32
