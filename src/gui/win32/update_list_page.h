// The list part of the Windows and program tabs: the toolbar ("Suchen" … on the left, "Ausgewaehlte
// installieren" at the right end), the check list under it and the lines about what the last scan
// could not list under the list. It fills what the panels above it leave of the page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/check_list.h"
#include "gui/ui.h"
#include "gui/win32/check_list_view.h"
#include "gui/win32/list_notes_view.h"
#include "gui/win32/page_part.h"

namespace gui::win32 {

class UpdateListPage final : public PagePart {
 public:
  UpdateListPage(PageContext context, const UpdateTabRequest& request,
                 std::function<void(const std::exception&)> report);
  ~UpdateListPage() override;

  Role list_role() const { return role_; }
  void set_notes(const std::vector<std::string>& lines);
  // The notes' text while they are shown, else empty.
  std::wstring notes_text() const;
  HWND notes_hwnd() const { return notes_->hwnd(); }

  int layout(const RECT& area, UINT dpi) override;
  bool fills() const override { return true; }
  int shortfall() const override { return notes_short_; }
  HWND role_hwnd(Role role) const override;
  CheckListView* list_view(Role role) const override;
  std::vector<CheckListView*> list_views() const override { return {view_.get()}; }
  void apply_theme() override;
  void apply_fonts(UINT dpi) override;

 private:
  int layout_toolbar(const RECT& content, UINT dpi);

  PageContext context_;
  Role role_;
  std::vector<HWND> left_;
  HWND primary_ = nullptr;
  std::vector<std::pair<Role, HWND>> roles_;
  std::unique_ptr<CheckListFrame> model_;
  std::unique_ptr<CheckListView> view_;
  std::unique_ptr<ListNotesView> notes_;
  int notes_short_ = 0;
};

}  // namespace gui::win32
