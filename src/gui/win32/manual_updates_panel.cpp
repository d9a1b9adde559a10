/*
 * Builds a labelled list box with two buttons beside it as one part of a tab page. The constructor
 * creates nested windows: a frame on the page, a content panel inside it, and the widgets inside
 * that. The content panel starts hidden, and layout() takes no room until its visible style is
 * set. Fonts must be applied before layout(), which measures the list box rows. Button clicks go
 * through the page context's guarded runner.
 */
#include "gui/win32/manual_updates_panel.h"

#include <uxtheme.h>

#include <algorithm>

#include "gui/win32/controls.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

constexpr int LIST_LINES = 3;

class ManualUpdatesPanel final : public PagePart {
 public:
  // The request is only read here: its texts and commands are copied, so it need not outlive the
  // call. Colours and fonts are left to apply_theme() and apply_fonts().
  ManualUpdatesPanel(const PageContext& context, const Ui::ManualUpdatesPanelRequest& request)
      : context_(context), content_role_(request.content), listbox_role_(request.listbox) {
    PanelStyle plain;
    plain.transparent_bg = true;
    frame_ = create_panel(context_.page, L"", plain, WS_CLIPCHILDREN);
    content_ = create_panel(frame_, L"", plain, WS_CLIPCHILDREN);
    ShowWindow(content_, SW_HIDE);
    PanelStyle label;
    label.transparent_bg = true;
    label.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    label_ = create_panel(content_, platform::widen(request.label), label);
    // The list box draws no border of its own that would follow the theme: it sits 1 pixel inside
    // a panel of the border colour.
    PanelStyle border;
    // As the list box's parent, this panel is the window that gets its WM_COMMAND notifications
    // and colour requests.
    list_border_ = create_panel(content_, L"", border, WS_CLIPCHILDREN);
    // A list box keeps its selection when text is selected elsewhere, as the buttons need.
    listbox_ = CreateWindowExW(0, L"LISTBOX", L"",
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY |
                                   LBS_NOINTEGRALHEIGHT,
                               0, 0, 0, 0, list_border_, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    homepage_btn_ = create_button(content_, platform::widen(request.homepage_label),
                                  ButtonKind::normal, command(request.homepage_command));
    remove_btn_ = create_button(content_, platform::widen(request.remove_label),
                                ButtonKind::normal, command(request.remove_command));
  }

  ~ManualUpdatesPanel() override {
    // Destroying the frame takes its child windows with it. The check covers a page that was
    // destroyed first and took the frame along.
    if (IsWindow(frame_)) DestroyWindow(frame_);
  }

  int layout(const RECT& area, UINT dpi) override {
    const int width = area.right - area.left;
    // Hidden content: the tab starts with the toolbar.
    if (!(GetWindowLongW(content_, GWL_STYLE) & WS_VISIBLE)) {
      place_child(frame_, area.left, area.top, width, 0);
      return 0;
    }
    HDC dc = GetDC(label_);
    const int label_h = line_height(dc, ui_font(9, true, dpi));
    ReleaseDC(label_, dc);
    const int item_h = static_cast<int>(SendMessageW(listbox_, LB_GETITEMHEIGHT, 0, 0));
    // The 2 extra pixels are the border above and below: rows of 15 give 3 * 15 + 2 = 47, and the
    // list box inside gets 45. The minimum of 1 also absorbs LB_ERR, which is -1.
    const int list_h = LIST_LINES * std::max(1, item_h) + 2;
    const SIZE hs = button_size(homepage_btn_, dpi);
    const SIZE rs = button_size(remove_btn_, dpi);
    const int column_w = std::max<int>(hs.cx, rs.cx);
    const int column_h = hs.cy + scale(4, dpi) + rs.cy;
    const int row_top = label_h + scale(2, dpi);
    const int row_h = std::max(list_h, column_h);
    const int content_h = row_top + row_h;

    place_child(frame_, area.left, area.top, width, content_h);
    place_child(content_, 0, 0, width, content_h);
    place_child(label_, 0, 0, width, label_h);
    const int column_x = width - column_w;
    const int list_w = column_x - scale(6, dpi);
    place_child(list_border_, 0, row_top, list_w, list_h);
    place_child(listbox_, 1, 1, list_w - 2, list_h - 2);
    place_child(homepage_btn_, column_x, row_top, hs.cx, hs.cy);
    place_child(remove_btn_, column_x, row_top + hs.cy + scale(4, dpi), rs.cx, rs.cy);
    // The gap below is part of the returned height but not of the frame.
    return content_h + scale(6, dpi);
  }

  HWND role_hwnd(Role role) const override {
    if (role == content_role_) return content_;
    if (role == listbox_role_) return listbox_;
    return nullptr;
  }

  void apply_theme() override {
    panel_style(label_).foreground = palette().text;
    panel_style(list_border_).background = palette().border;
    SetWindowTheme(listbox_, dark_theme() ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  void apply_fonts(UINT dpi) override {
    panel_style(label_).font = ui_font(9, true, dpi);
    SendMessageW(listbox_, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font(9, false, dpi)), TRUE);
  }

 private:
  std::function<void()> command(std::function<void()> fn) {
    // The wrapper holds this, so the buttons must not outlive the part; an empty command makes the
    // click do nothing.
    return [this, fn = std::move(fn)] {
      context_.guarded([&] {
        if (fn) fn();
      });
    };
  }

  PageContext context_;
  Role content_role_, listbox_role_;
  HWND frame_ = nullptr, content_ = nullptr, label_ = nullptr, list_border_ = nullptr,
       listbox_ = nullptr, homepage_btn_ = nullptr, remove_btn_ = nullptr;
};

}  // namespace

std::unique_ptr<PagePart> make_manual_updates_panel(
    const PageContext& context, const Ui::ManualUpdatesPanelRequest& request) {
  return std::make_unique<ManualUpdatesPanel>(context, request);
}

}  // namespace gui::win32
