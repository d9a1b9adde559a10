#include "gui/win32/update_list_page.h"

#include <uxtheme.h>

#include <algorithm>
#include <climits>

#include "gui/win32/controls.h"
#include "platform/text.h"

namespace gui::win32 {

UpdateListPage::UpdateListPage(PageContext context, const UpdateTabRequest& request,
                               std::function<void(const std::exception&)> report)
    : context_(std::move(context)), role_(request.list_attr) {
  HWND page = context_.page;
  auto add = [&](const UpdateTabRequest::Button& b, ButtonKind kind) {
    auto cmd = b.command;
    auto guarded = context_.guarded;
    HWND h = create_button(page, platform::widen(b.label), kind,
                           [guarded, cmd] { guarded([&] { if (cmd) cmd(); }); });
    if (b.disabled) EnableWindow(h, FALSE);
    if (b.role) roles_.emplace_back(*b.role, h);
    return h;
  };
  for (const auto& b : request.left_buttons) left_.push_back(add(b, ButtonKind::normal));
  primary_ = add(request.primary, ButtonKind::primary);
  model_ = std::make_unique<CheckListFrame>(request.columns, request.context_menu);
  view_ = std::make_unique<CheckListView>(page, *model_, std::move(report));
  notes_ = std::make_unique<ListNotesView>(page);
}

UpdateListPage::~UpdateListPage() = default;

HWND UpdateListPage::role_hwnd(Role role) const {
  for (const auto& [r, h] : roles_) {
    if (r == role) return h;
  }
  return role == role_ ? view_->hwnd() : nullptr;
}

CheckListView* UpdateListPage::list_view(Role role) const {
  return role == role_ ? view_.get() : nullptr;
}

void UpdateListPage::apply_theme() {
  SetWindowTheme(view_->hwnd(), dark_theme() ? L"DarkMode_Explorer" : L"Explorer", nullptr);
  notes_->apply_theme(context_.dpi());
}

void UpdateListPage::apply_fonts(UINT dpi) { notes_->apply_theme(dpi); }

void UpdateListPage::set_notes(const std::vector<std::string>& lines) {
  notes_->set_lines(lines);
  context_.relayout();
}

std::wstring UpdateListPage::notes_text() const {
  return IsWindowVisible(notes_->hwnd()) ? notes_->text() : std::wstring();
}

int UpdateListPage::layout_toolbar(const RECT& content, UINT dpi) {
  auto S = [dpi](int px) { return scale(px, dpi); };
  int toolbar_h = 0;
  for (HWND b : left_) toolbar_h = std::max<int>(toolbar_h, button_size(b, dpi).cy);
  toolbar_h = std::max<int>(toolbar_h, button_size(primary_, dpi).cy);
  // When the page is too narrow for every button at its natural width, the left ones first give
  // up their padding (the install button keeps its own); when that is not enough either, they
  // wrap onto further rows under the first, which keeps the install button at its right end.
  const SIZE ps = button_size(primary_, dpi);
  std::vector<int> widths;
  int needed = 0;
  for (HWND b : left_) {
    widths.push_back(button_size(b, dpi).cx);
    needed += widths.back();
  }
  needed += S(6) * static_cast<int>(left_.size()) + S(12) + ps.cx;
  const int available = content.right - content.left;
  if (needed > available && !widths.empty()) {
    std::vector<int> tight = widths;
    int tight_needed = S(6) * static_cast<int>(left_.size()) + S(12) + ps.cx;
    for (std::size_t k = 0; k < tight.size(); ++k) {
      wchar_t buf[128] = {};
      GetWindowTextW(left_[k], buf, 128);
      tight[k] = text_size(left_[k], ui_font(9, false, dpi), buf).cx + S(8);
      tight_needed += tight[k];
    }
    if (tight_needed <= available) {
      const int cut = (needed - available + static_cast<int>(widths.size()) - 1) /
                      static_cast<int>(widths.size());
      for (std::size_t k = 0; k < widths.size(); ++k) {
        widths[k] = std::max(tight[k], widths[k] - cut);
      }
    }
  }
  int x = content.left;
  int row_top = content.top;
  int row_right = content.right - ps.cx - S(12);  // the first row shares its line with install
  for (std::size_t k = 0; k < left_.size(); ++k) {
    if (x > content.left && x + S(6) + widths[k] > row_right) {
      x = content.left;
      row_top += toolbar_h + S(6);
      row_right = content.right;
    } else if (x > content.left) {
      x += S(6);
    }
    place_child(left_[k], x, row_top, widths[k], toolbar_h);
    x += widths[k];
  }
  place_child(primary_, content.right - ps.cx, content.top, ps.cx, toolbar_h);
  return row_top - content.top + toolbar_h;
}

int UpdateListPage::layout(const RECT& content, UINT dpi) {
  const int list_top = content.top + layout_toolbar(content, dpi) + scale(6, dpi);
  // The notes take at most half of what is under the toolbar; the list keeps the rest and scrolls.
  // A failure the user must see comes before the list's fifth row: what the notes and the list
  // lack, the log gives up first (the window's relayout, through shortfall()).
  RECT below{content.left, list_top, content.right, content.bottom};
  const int below_h = content.bottom - list_top;
  const int whole = notes_->height_for(content.right - content.left, INT_MAX, dpi);
  const int notes_h = notes_->place_at_bottom(below, below_h / 2, dpi);
  notes_short_ = std::max(0, whole - notes_h);
  const int list_bottom = notes_h > 0 ? content.bottom - notes_h - scale(6, dpi) : content.bottom;
  place_child(view_->hwnd(), content.left, list_top, content.right - content.left,
              list_bottom - list_top);
  view_->relayout();
  return content.bottom - content.top;
}

}  // namespace gui::win32
