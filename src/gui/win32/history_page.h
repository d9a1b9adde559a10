// The history page: the filter row (source, "nur Fehler", search), the buttons, the status line
// and the timeline as a list view that fills the rest. The list holds no copy of the rows' texts
// beyond the one it is given: it asks for each cell as it paints (a virtual list view), so that a
// record of 100,000 lines is shown at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "gui/win32/page_part.h"

namespace gui::win32 {

class HistoryPage : public PagePart {
 public:
  virtual void set_rows(std::vector<std::vector<std::string>> rows) = 0;
  virtual std::optional<std::size_t> selection() const = 0;
  virtual void set_sort_mark(int column, bool ascending) = 0;
  // For tests: the list view itself.
  virtual HWND list_hwnd() const = 0;
};

std::unique_ptr<HistoryPage> make_history_page(const PageContext& context,
                                               const Ui::HistoryTabRequest& request);

}  // namespace gui::win32
