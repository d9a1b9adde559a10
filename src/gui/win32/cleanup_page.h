// The cleanup page: the toolbar, the summary label and the check list of the cleanup targets,
// filling the whole page.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "gui/ui.h"
#include "gui/win32/page_part.h"

namespace gui::win32 {

// `report` receives what a callback of the list throws.
std::unique_ptr<PagePart> make_cleanup_page(const PageContext& context,
                                            const Ui::CleanupTabRequest& request,
                                            std::function<void(const std::exception&)> report);

}  // namespace gui::win32
