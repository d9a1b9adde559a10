// The manual-updates panel at the top of the program updates tab: the packages that winget cannot
// upgrade unattended, with their maker's page and a way to take them off the list.
#pragma once

#include <memory>

#include "gui/ui.h"
#include "gui/win32/page_part.h"

namespace gui::win32 {

std::unique_ptr<PagePart> make_manual_updates_panel(
    const PageContext& context, const Ui::ManualUpdatesPanelRequest& request);

}  // namespace gui::win32
