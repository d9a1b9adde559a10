// The settings tab's page: one column of headings, hints, list boxes with their entry fields and
// buttons, the restore-point switch and the daily check's row, on a canvas that scrolls when the
// column is taller than the page.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "gui/win32/page_part.h"

namespace gui::win32 {

class SettingsPage final : public PagePart {
 public:
  SettingsPage(PageContext context, const Ui::SettingsTabRequest& request);
  ~SettingsPage() override;
  SettingsPage(const SettingsPage&) = delete;
  SettingsPage& operator=(const SettingsPage&) = delete;

  int layout(const RECT& area, UINT dpi) override;
  bool fills() const override { return true; }
  HWND role_hwnd(Role role) const override;
  void apply_theme() override;
  void apply_fonts(UINT dpi) override;

  // For the tests: how far the column is scrolled, its height and the canvas's visible height.
  int scroll_offset() const { return offset_; }
  int content_height() const { return content_h_; }
  int view_height() const;

 private:
  using Kind = Ui::SettingsTabRequest::Kind;
  struct Item {
    Kind kind;
    std::optional<Role> role;
    int lines = 0;
    HWND label = nullptr, suffix = nullptr;  // texts: heading, hint, status, the hour row's two
    HWND frame = nullptr, pad = nullptr;     // the border around a list box or an entry field
    HWND control = nullptr;                  // list box, entry field, switch, drop-down, line
    std::vector<HWND> buttons;
    // A control row's parts, left to right.
    struct Part {
      Ui::SettingsTabRequest::Part::Type type;
      std::optional<Role> role;
      HWND hwnd = nullptr;
      int chars = 4;
      std::function<void()> command;  // a drop-down's, after the user chose
    };
    std::vector<Part> parts;
  };

  static LRESULT CALLBACK canvas_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT CALLBACK inner_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT CALLBACK pass_wheel_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  void build(const Ui::SettingsTabRequest& request);
  // The button beside an entry field; null for any other control.
  HWND entry_button(HWND field) const;
  HWND label(const std::string& text, UINT format);
  void place_content();
  void update_scrollbar();
  void scroll_to(int offset);
  void on_vscroll(WORD code);
  void on_wheel(int delta, POINT screen);
  void ensure_visible(HWND control);
  // Labels, borders and entry fields take the canvas's colour, whatever gave it.
  void sync_background();
  bool owns_colored(HWND control) const;
  bool owns_list(HWND control) const;
  // The drop-down part `control` with the command it runs after a choice; null for any other.
  const Item::Part* drop_down_part(HWND control) const;
  // Places a control row from `y` within `width`; returns its height.
  int place_control_row(Item& item, int y, int width);
  void draw_list_line(const DRAWITEMSTRUCT& dis);
  int S(int px) const;

  PageContext context_;
  UINT dpi_ = 96;
  HWND canvas_ = nullptr, inner_ = nullptr;
  std::vector<Item> items_;
  int offset_ = 0, content_h_ = 0;
  COLORREF synced_bg_ = RGB(255, 255, 255);
  bool synced_ = false;
  HBRUSH field_brush_ = nullptr;
};

std::unique_ptr<PagePart> make_settings_page(const PageContext& context,
                                             const Ui::SettingsTabRequest& request);

// The generic operations of the Ui on the controls of this page: a list box's line, a read-only
// drop-down's values and its shown value.
std::string list_box_line(HWND list, std::size_t index);
// Replaces a list box's lines; a line whose flag is set is drawn greyed.
void set_list_box_lines(HWND list, const std::vector<std::string>& lines,
                        const std::vector<bool>& greyed);
void set_combo_values(HWND combo, const std::vector<std::string>& values);
void set_combo_choice(HWND combo, const std::string& value);
std::string combo_choice(HWND combo);

}  // namespace gui::win32
