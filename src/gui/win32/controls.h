// Pieces the Win32 windows share: colours of the two themes, DPI scaling and fonts, the painted
// panel/label class, owner-drawn buttons (plain, primary, link, toggle switch), the program's
// icon and images.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gui/constants.h"

#include "gui/bitmap_image.h"

namespace gui::win32 {

// "#rrggbb", "white", "black".
COLORREF parse_color(std::string_view color);

// The colours the themed widgets take in each theme; the plain ones get theirs from App.
// Every text colour reads at 4.5:1 or more on the backgrounds it is drawn on (hints and secondary
// lines in muted_text too); only disabled_text is exempt.
struct Palette {
  COLORREF window_bg, text, muted_text, disabled_text;
  COLORREF button_bg, button_hot, button_pressed, button_border, button_text;
  COLORREF primary_bg, primary_hot, primary_pressed, primary_text;
  COLORREF link, focus;
  COLORREF list_header_bg, list_grid, list_hot, check_border, accent;
  COLORREF switch_off, border;
  COLORREF list_selected;  // a highlighted row
};
const Palette& palette();
void set_palette_theme(UiTheme theme);
bool dark_theme();

// Pixel sizes are given at 96 DPI.
int scale(int px, UINT dpi);
// "Segoe UI" of `points`, cached per DPI.
HFONT ui_font(int points, bool bold, UINT dpi);
// Height of a line of `font`.
int line_height(HDC dc, HFONT font);
SIZE text_size(HWND hwnd, HFONT font, const std::wstring& text);
// Moves and sizes a child and has it drawn anew: the system's copy of its old pixels to the new
// place would otherwise stay where the child's own painting does not reach (negative sizes as 0).
// A child already there is left alone (window_moves.h).
void place_child(HWND h, int x, int y, int w, int hgt);

// A painted rectangle with an optional text: panels, labels, tab labels, pages. It forwards the
// notifications of the controls inside it to its parent.
struct PanelStyle {
  COLORREF background = RGB(255, 255, 255);
  COLORREF foreground = RGB(0, 0, 0);
  HFONT font = nullptr;
  int pad_left = 0, pad_right = 0;
  UINT text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  bool hand_cursor = false;
  bool transparent_bg = false;  // takes the palette's window colour
  std::function<void()> on_click;
  // For screen readers: a role (ROLE_SYSTEM_*) when the panel stands for a control, 0 for none.
  long accessible_role = 0;
  bool selected = false;
  // Makes the panel take the arrow keys and the focus (its focus shown by a dotted frame); true
  // when the key was used.
  std::function<bool(UINT vk)> on_key;
  // A wrapping text of phrases joined by "  |  " (the version line): wrapped, each phrase starts
  // a line of its own instead of breaking between its words.
  bool phrase_lines = false;
};
// What such a panel shows of `text` when wrapped.
std::wstring phrase_lines_text(const std::wstring& text);
HWND create_panel(HWND parent, const std::wstring& text, const PanelStyle& style,
                  DWORD extra_style = 0);
PanelStyle& panel_style(HWND panel);
// Adds or removes the control from the Tab order (WS_TABSTOP).
void set_tab_stop(HWND control, bool on);

enum class ButtonKind { normal, primary, link, toggle };
HWND create_button(HWND parent, const std::wstring& text, ButtonKind kind,
                   std::function<void()> command);
bool toggle_checked(HWND button);
void set_toggle_checked(HWND button, bool checked);
// What a screen reader learns about a panel or button made here (null for the system's answer).
struct SimpleAccessibility;
const SimpleAccessibility* accessibility_of(HWND control);
// WM_COMMAND and WM_DRAWITEM for the buttons above; true when handled.
bool handle_button_command(HWND control, WORD code);
bool draw_button(const DRAWITEMSTRUCT& item);
// The letter Alt reaches the button by: the character at `index` of its text, underlined when
// the system shows access keys; -1 for none.
void set_access_key(HWND button, int index);
// The upper-case access letter of a button made here, 0 when it has none.
wchar_t access_key(HWND button);
// Gives every button of `buttons` an access letter unused in `taken` (which they are added to):
// a word's first letter where free, else any letter of the text.
void assign_access_keys(const std::vector<HWND>& buttons, std::wstring& taken);
// A switch among several of one row (the days of a week, say): a page has fewer letters than such
// rows have switches, so these take none and are reached by Tab and Space, as list boxes are.
void set_in_switch_group(HWND button);
bool in_switch_group(HWND button);
// The buttons made here among the descendants of `parent`, in Z order.
std::vector<HWND> buttons_below(HWND parent);
// The natural size of a button at `dpi`.
SIZE button_size(HWND button, UINT dpi);

// An image of the program's resources (cmake/png_to_bitmap.py) with its copy at the size last
// drawn, so that a repaint blends the prepared pixels and only a new DPI or size resamples.
class AlphaImage {
 public:
  explicit AlphaImage(BitmapImage image) : image_(std::move(image)) {}
  ~AlphaImage();
  AlphaImage(const AlphaImage&) = delete;
  AlphaImage& operator=(const AlphaImage&) = delete;
  int width() const { return image_.width; }
  int height() const { return image_.height; }
  // Blends the image over what `dc` holds, scaled to `where`.
  void draw(HDC dc, const RECT& where) const;

 private:
  BitmapImage image_;
  mutable HBITMAP scaled_ = nullptr;
  mutable int scaled_w_ = 0, scaled_h_ = 0;
};
// The image resource `id` of the running program; null when it has none or it is damaged.
std::shared_ptr<AlphaImage> load_image_resource(int id);
// The program's icon (the .ico resource) at `px` square, scaled down from the nearest larger frame;
// a square of `fallback` when the resource cannot be read. The caller destroys it.
HICON load_program_icon(int px, COLORREF fallback);

std::string exe_dir();

// The window procedure of a window whose object handles every message: `handle`'s answer, or 0
// when it threw (reported through `report`), so that nothing escapes into the system.
LRESULT guarded_answer(const std::function<LRESULT()>& handle,
                       const std::function<void(const std::exception&)>& report);

// Runs `fn` and reports what it throws through the given reporter (the window boundary).
void guard(const std::function<void()>& fn,
           const std::function<void(const std::exception&)>& report);

}  // namespace gui::win32
