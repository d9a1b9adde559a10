#include "gui/win32/last_scan_line.h"

#include "gui/win32/controls.h"
#include "gui/win32/window_moves.h"

namespace gui::win32 {
namespace {

// What the update list's toolbar (two rows of buttons on a narrow page) and five rows take at 96
// DPI.
constexpr int ROOM_BELOW = 280;

class LastScanLine final : public PagePart {
 public:
  LastScanLine(const PageContext& context, Role role) : role_(role) {
    PanelStyle style;
    style.transparent_bg = true;
    style.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    label_ = create_panel(context.page, L"", style);
  }
  ~LastScanLine() override {
    if (IsWindow(label_)) DestroyWindow(label_);
  }

  int layout(const RECT& area, UINT dpi) override {
    HDC dc = GetDC(label_);
    const int h = line_height(dc, ui_font(9, false, dpi)) + scale(2, dpi);
    ReleaseDC(label_, dc);
    // The list below keeps its five rows first: on a page too short for the line, the toolbar and
    // five rows, the line gives way.
    if (area.bottom - area.top < h + scale(4, dpi) + scale(ROOM_BELOW, dpi)) {
      show_child(label_, false);
      return 0;
    }
    show_child(label_, true);
    place_child(label_, area.left, area.top, area.right - area.left, h);
    return h + scale(4, dpi);
  }
  HWND role_hwnd(Role role) const override { return role == role_ ? label_ : nullptr; }
  void apply_theme() override {
    panel_style(label_).foreground = palette().muted_text;
    InvalidateRect(label_, nullptr, FALSE);
  }
  void apply_fonts(UINT dpi) override { panel_style(label_).font = ui_font(9, false, dpi); }

 private:
  Role role_;
  HWND label_ = nullptr;
};

}  // namespace

std::unique_ptr<PagePart> make_last_scan_line(const PageContext& context, Role role) {
  return std::make_unique<LastScanLine>(context, role);
}

}  // namespace gui::win32
