// "Zuletzt gesucht: …": one line of muted text above an update tab's toolbar.
#pragma once

#include <memory>

#include "gui/ui.h"
#include "gui/win32/page_part.h"

namespace gui::win32 {

std::unique_ptr<PagePart> make_last_scan_line(const PageContext& context, Role role);

}  // namespace gui::win32
