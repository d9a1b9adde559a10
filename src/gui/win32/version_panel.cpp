/*
 * Forms one row of a page: a bold label that takes the space left over by two buttons at the right
 * edge, all inside a frame panel. layout() measures the label's current text, switches it between
 * one line and wrapped lines, and returns the height the row uses. A subclass on the label watches
 * for new text and asks the page for a new layout, so setting the window text is enough to resize
 * the row. Button clicks and that relayout both run through the context's `guarded`.
 */
#include "gui/win32/version_panel.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "gui/win32/controls.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

class VersionPanel final : public PagePart {
 public:
  VersionPanel(const PageContext& context, const Ui::VersionPanelRequest& request)
      : context_(context) {
    PanelStyle frame;
    frame.transparent_bg = true;
    // Label and buttons are children of this frame: their positions are relative to it, and they
    // are destroyed with it.
    frame_ = create_panel(context_.page, L"", frame, WS_CLIPCHILDREN);
    PanelStyle label;
    label.transparent_bg = true;
    label.text_format = SINGLE_LINE;
    // Goes with layout(), which measures wrapped text through phrase_lines_text().
    label.phrase_lines = true;
    label_ = create_panel(frame_, platform::widen(request.version_text), label);
    // The search adds its result to the line: the row may then need another height.
    SetWindowSubclass(label_, &VersionPanel::label_proc, 1, reinterpret_cast<DWORD_PTR>(this));
    check_btn_ = create_button(frame_, platform::widen(request.check_label), ButtonKind::normal,
                               command(request.check_command));
    upgrade_btn_ = create_button(frame_, platform::widen(request.upgrade_label),
                                 ButtonKind::normal, command(request.upgrade_command));
    // Nothing in this class enables the button again; its handle is available through role_hwnd().
    EnableWindow(upgrade_btn_, FALSE);
  }

  // The subclass holds a pointer to this object, so it is removed before the windows go. The
  // IsWindow tests cover a page that was destroyed first and took its children along.
  ~VersionPanel() override {
    if (IsWindow(label_)) RemoveWindowSubclass(label_, &VersionPanel::label_proc, 1);
    if (IsWindow(frame_)) DestroyWindow(frame_);
  }

  int layout(const RECT& area, UINT dpi) override {
    const int width = area.right - area.left;
    const SIZE us = button_size(upgrade_btn_, dpi);
    const SIZE cs = button_size(check_btn_, dpi);
    // Placed from the right: a width of 600 with buttons of 120 and 180 and gaps of 6 and 12 gives
    // upgrade_x 480, check_x 294 and label_w 282. On a very narrow page label_w stops at 1.
    const int upgrade_x = width - us.cx;
    const int check_x = upgrade_x - scale(6, dpi) - cs.cx;
    const int label_w = std::max(1, check_x - scale(12, dpi));
    // The line as a whole, wrapped when the page is too narrow for it: what the search found
    // stands at its end and must not be cut off.
    HFONT font = ui_font(9, true, dpi);
    HDC dc = GetDC(label_);
    const int line_h = line_height(dc, font);
    HGDIOBJ old = SelectObject(dc, font);
    const std::wstring text = window_text(label_);
    // First pass: the plain text at the label's width. More than one line of height means it does
    // not fit. Empty text is measured as a space and so keeps the height of a line.
    RECT one{0, 0, label_w, 0};
    DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &one,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    const bool wraps = one.bottom > line_h;
    // Wrapped, each phrase of the line starts a line of its own.
    RECT need{0, 0, label_w, 0};
    // Second pass, used only when wrapping: phrases on lines of their own can need more lines than
    // the plain text. Three lines of 16 make text_h 48.
    const std::wstring shown = phrase_lines_text(text);
    DrawTextW(dc, shown.empty() ? L" " : shown.c_str(), -1, &need,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(label_, dc);
    // Set before the label is placed, so that a repaint at the new size already uses the matching
    // format.
    panel_style(label_).text_format = wraps ? WRAPPED : SINGLE_LINE;
    const int text_h = wraps ? static_cast<int>(need.bottom) : line_h;
    // The tallest item sets the height and the others are centred: text of 48 beside buttons of 26
    // puts those at y = 11.
    const int height = std::max({static_cast<int>(us.cy), static_cast<int>(cs.cy), text_h});
    place_child(frame_, area.left, area.top, width, height);
    place_child(upgrade_btn_, upgrade_x, (height - us.cy) / 2, us.cx, us.cy);
    place_child(check_btn_, check_x, (height - cs.cy) / 2, cs.cx, cs.cy);
    place_child(label_, 0, (height - text_h) / 2, label_w, text_h);
    // The returned height includes the gap below the row, although the frame itself is shorter.
    return height + scale(8, dpi);
  }

  HWND role_hwnd(Role role) const override {
    switch (role) {
      case Role::winver_label: return label_;
      case Role::winver_check_btn: return check_btn_;
      case Role::winver_upgrade_btn: return upgrade_btn_;
      default: return nullptr;
    }
  }

  // Changing the stored style does not repaint by itself, hence the redraw of the frame with all
  // its children.
  void apply_theme() override {
    panel_style(label_).foreground = palette().text;
    RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  }

  // Must name the same font as layout(), or the measured and the drawn text would differ.
  void apply_fonts(UINT dpi) override { panel_style(label_).font = ui_font(9, true, dpi); }

 private:
  // DT_VCENTER works only together with DT_SINGLELINE, so WRAPPED omits it and layout() centres
  // the label window instead.
  static constexpr UINT SINGLE_LINE = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  static constexpr UINT WRAPPED = DT_LEFT | DT_WORDBREAK;

  // The length excludes the terminator, so the buffer has one character more and is cut back
  // afterwards.
  static std::wstring window_text(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring t(n + 1, L'\0');
    GetWindowTextW(h, t.data(), n + 1);
    t.resize(n);
    return t;
  }

  static LRESULT CALLBACK label_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                     DWORD_PTR self) {
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(h, &VersionPanel::label_proc, 1);
    // The default handling runs first, so the label already holds its new text when the relayout
    // measures it.
    const LRESULT r = DefSubclassProc(h, msg, wp, lp);
    if (msg == WM_SETTEXT) {
      auto* panel = reinterpret_cast<VersionPanel*>(self);
      panel->context_.guarded([panel] {
        if (panel->context_.relayout) panel->context_.relayout();
      });
    }
    return r;
  }

  // The returned handler captures `this`, so it must not run after the panel is gone; the
  // destructor destroys the buttons with their frame. An empty command makes the click do nothing.
  std::function<void()> command(std::function<void()> fn) {
    return [this, fn = std::move(fn)] {
      context_.guarded([&] {
        if (fn) fn();
      });
    };
  }

  PageContext context_;
  HWND frame_ = nullptr, label_ = nullptr, check_btn_ = nullptr, upgrade_btn_ = nullptr;
};

}  // namespace

std::unique_ptr<PagePart> make_version_panel(const PageContext& context,
                                             const Ui::VersionPanelRequest& request) {
  return std::make_unique<VersionPanel>(context, request);
}

}  // namespace gui::win32
