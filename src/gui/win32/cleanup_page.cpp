#include "gui/win32/cleanup_page.h"

#include <uxtheme.h>

#include <algorithm>
#include <map>
#include <vector>

#include "gui/check_list.h"
#include "gui/win32/check_list_view.h"
#include "gui/win32/controls.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

class CleanupPage final : public PagePart {
 public:
  CleanupPage(const PageContext& context, const Ui::CleanupTabRequest& request,
              std::function<void(const std::exception&)> report)
      : context_(context), summary_role_(request.summary_role), list_role_(request.list_role) {
    PanelStyle frame;
    frame.transparent_bg = true;
    frame_ = create_panel(context_.page, L"", frame, WS_CLIPCHILDREN);
    for (const auto& b : request.left_buttons) {
      left_.push_back(create_button(frame_, platform::widen(b.label), ButtonKind::normal,
                                    command(b.command)));
      if (b.disabled) EnableWindow(left_.back(), FALSE);
      if (b.role) roles_[*b.role] = left_.back();
    }
    primary_ = create_button(frame_, platform::widen(request.primary.label), ButtonKind::primary,
                             command(request.primary.command));
    if (request.primary.disabled) EnableWindow(primary_, FALSE);
    if (request.primary.role) roles_[*request.primary.role] = primary_;
    PanelStyle label;
    label.transparent_bg = true;
    label.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    summary_ = create_panel(frame_, platform::widen(request.summary_text), label);
    model_ = std::make_unique<CheckListFrame>(request.columns, std::vector<CheckListMenuEntry>{},
                                              request.on_header_click,
                                              request.on_selection_changed);
    view_ = std::make_unique<CheckListView>(frame_, *model_, std::move(report));
  }

  ~CleanupPage() override {
    view_.reset();
    if (IsWindow(frame_)) DestroyWindow(frame_);
  }

  bool fills() const override { return true; }

  int layout(const RECT& area, UINT dpi) override {
    const int width = area.right - area.left, height = area.bottom - area.top;
    place_child(frame_, area.left, area.top, width, height);

    int toolbar_h = 0;
    std::vector<int> widths;
    int needed = 0;
    for (HWND b : left_) {
      const SIZE s = button_size(b, dpi);
      toolbar_h = std::max<int>(toolbar_h, s.cy);
      widths.push_back(s.cx);
      needed += s.cx;
    }
    const SIZE ps = button_size(primary_, dpi);
    toolbar_h = std::max<int>(toolbar_h, ps.cy);
    needed += scale(6, dpi) * static_cast<int>(left_.size()) + scale(12, dpi) + ps.cx;
    // On a narrow page the left buttons give up their padding first; the primary one keeps its.
    if (needed > width && !widths.empty()) {
      const int n = static_cast<int>(widths.size());
      const int cut = (needed - width + n - 1) / n;
      for (std::size_t k = 0; k < widths.size(); ++k) {
        wchar_t buf[128] = {};
        GetWindowTextW(left_[k], buf, 128);
        const SIZE text = text_size(left_[k], ui_font(9, false, dpi), buf);
        widths[k] = std::max<int>(text.cx + scale(8, dpi), widths[k] - cut);
      }
    }
    int x = 0;
    for (std::size_t k = 0; k < left_.size(); ++k) {
      if (k > 0) x += scale(6, dpi);
      place_child(left_[k], x, 0, widths[k], toolbar_h);
      x += widths[k];
    }
    place_child(primary_, width - ps.cx, 0, ps.cx, toolbar_h);

    HDC dc = GetDC(summary_);
    const int label_h = line_height(dc, ui_font(9, true, dpi)) + scale(4, dpi);
    ReleaseDC(summary_, dc);
    const int label_top = toolbar_h + scale(6, dpi);
    place_child(summary_, 0, label_top, width, label_h);
    const int list_top = label_top + label_h + scale(6, dpi);
    place_child(view_->hwnd(), 0, list_top, width, height - list_top);
    view_->relayout();
    return height;
  }

  HWND role_hwnd(Role role) const override {
    if (role == summary_role_) return summary_;
    if (role == list_role_) return view_->hwnd();
    if (auto it = roles_.find(role); it != roles_.end()) return it->second;
    return nullptr;
  }

  CheckListView* list_view(Role role) const override {
    return role == list_role_ ? view_.get() : nullptr;
  }
  std::vector<CheckListView*> list_views() const override { return {view_.get()}; }

  void apply_theme() override {
    panel_style(summary_).foreground = palette().text;
    SetWindowTheme(view_->hwnd(), dark_theme() ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  }

  void apply_fonts(UINT dpi) override { panel_style(summary_).font = ui_font(9, true, dpi); }

 private:
  std::function<void()> command(std::function<void()> fn) {
    return [this, fn = std::move(fn)] {
      context_.guarded([&] {
        if (fn) fn();
      });
    };
  }

  PageContext context_;
  Role summary_role_, list_role_;
  HWND frame_ = nullptr, primary_ = nullptr, summary_ = nullptr;
  std::vector<HWND> left_;
  std::map<Role, HWND> roles_;
  std::unique_ptr<CheckListFrame> model_;
  std::unique_ptr<CheckListView> view_;
};

}  // namespace

std::unique_ptr<PagePart> make_cleanup_page(const PageContext& context,
                                            const Ui::CleanupTabRequest& request,
                                            std::function<void(const std::exception&)> report) {
  return std::make_unique<CleanupPage>(context, request, std::move(report));
}

}  // namespace gui::win32
