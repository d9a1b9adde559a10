/*
 * Builds a scrolling settings tab from a list of requested elements and keeps it placed, coloured
 * and scrolled. The constructor creates a canvas with the scroll bar, a column inside it and the
 * controls in that column, and remembers them in items_. layout sizes the canvas and has
 * place_content stack the items, which sets content_h_ and limits offset_, the two values that
 * scrolling works with. Messages come back through three subclass procedures: one for the canvas,
 * one for the column, and one for the list boxes, entry fields and drop-downs. Fonts must be
 * applied before a layout, because the rows are measured from them. The free functions at the end
 * fill and read list boxes and drop-downs.
 */
#include "gui/win32/settings_page.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>

#include "gui/check_list.h"
#include "gui/win32/controls.h"
#include "gui/win32/window_moves.h"
#include "platform/text.h"

namespace gui::win32 {

namespace {

// One id serves the three procedures, since Windows tells subclasses apart by window, procedure
// and id together. Removal has to name the same pair that was set.
constexpr UINT_PTR SUBCLASS_ID = 0x5E77;
// Unscaled pixels: place_content passes them through S() and keeps that strip free at the right of
// the rows.
constexpr int RIGHT_MARGIN_PX = 12;
// Lines that the opened list of a drop-down has room for; part of the height handed to size_combo.
constexpr int DROP_DOWN_LINES = 10;

std::wstring W(std::string_view s) { return platform::widen(s); }

int font_line(HWND h, HFONT font) {
  HDC dc = GetDC(h);
  const int line = line_height(dc, font);
  ReleaseDC(h, dc);
  return line;
}

// Measures without drawing: DT_CALCRECT keeps the given width and extends the rectangle downward.
// A space stands in for an empty text so that it still measures as one line, and the width is at
// least 1 so that a very narrow page gives no empty or negative rectangle.
int wrapped_height(HWND h, HFONT font, const std::wstring& text, int width) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, std::max(1, width), 0};
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_LEFT);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return r.bottom - r.top;
}

std::wstring text_of(HWND h) {
  const int n = GetWindowTextLengthW(h);
  // One character more than the text, because GetWindowTextW also writes the terminating null; the
  // resize below cuts it off again.
  std::wstring t(n + 1, L'\0');
  GetWindowTextW(h, t.data(), n + 1);
  t.resize(n);
  return t;
}

// The opened list of a combo box is a window of its own and no child of the combo box, so its
// handle has to be asked for. Null when the query fails.
HWND combo_list(HWND combo) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  return GetComboBoxInfo(combo, &info) ? info.hwndList : nullptr;
}

// IsChild is false for a window and itself, hence the separate comparison.
bool is_descendant(HWND ancestor, HWND h) { return h && (h == ancestor || IsChild(ancestor, h)); }

}  // namespace

// Without a dpi callback the page starts at 96, the unscaled DPI of Windows. The windows are
// created here, but neither placed, themed nor given their fonts: layout, apply_theme and
// apply_fonts do that.
SettingsPage::SettingsPage(PageContext context, const Ui::SettingsTabRequest& request)
    : context_(std::move(context)) {
  dpi_ = context_.dpi ? context_.dpi() : 96;
  build(request);
}

// The subclasses hold a raw pointer to this page, so they are removed before DestroyWindow:
// destroying a window sends it further messages, which would otherwise reach an object being torn
// down. Destroying the canvas takes the column and the controls with it. If the parent has already
// destroyed the canvas, only the brush is left to free.
SettingsPage::~SettingsPage() {
  if (IsWindow(canvas_)) {
    RemoveWindowSubclass(canvas_, &SettingsPage::canvas_proc, SUBCLASS_ID);
    if (IsWindow(inner_)) RemoveWindowSubclass(inner_, &SettingsPage::inner_proc, SUBCLASS_ID);
    for (const Item& item : items_) {
      // These are the kinds that build subclasses with pass_wheel_proc, besides the drop-downs
      // among the parts. A kind added there has to be added here as well.
      if (item.kind == Kind::list_row || item.kind == Kind::entry_row ||
          item.kind == Kind::hour_row) {
        RemoveWindowSubclass(item.control, &SettingsPage::pass_wheel_proc, SUBCLASS_ID);
      }
      for (const auto& part : item.parts) {
        if (part.type == Ui::SettingsTabRequest::Part::Type::drop_down) {
          RemoveWindowSubclass(part.hwnd, &SettingsPage::pass_wheel_proc, SUBCLASS_ID);
        }
      }
    }
    DestroyWindow(canvas_);
  }
  // The page owns this brush and lends it to the controls through the WM_CTLCOLOR* answers, so it
  // goes after the windows that use it.
  if (field_brush_) DeleteObject(field_brush_);
}

int SettingsPage::S(int px) const { return scale(px, dpi_); }

// The label becomes a child of inner_, which therefore has to exist before the first call.
HWND SettingsPage::label(const std::string& text, UINT format) {
  PanelStyle style;
  style.text_format = format;
  return create_panel(inner_, W(text), style);
}

// Makes one Item for each requested element, in the order of the request. That order is the one
// from top to bottom in place_content, and as windows are created in it, Tab follows it too. The
// controls made here directly start with no size; place_content gives them one.
void SettingsPage::build(const Ui::SettingsTabRequest& request) {
  PanelStyle plain;
  // The canvas owns the scroll bar; the inner column moves inside it.
  canvas_ = create_panel(context_.page, L"", plain, WS_VSCROLL | WS_CLIPCHILDREN);
  inner_ = create_panel(canvas_, L"", plain, WS_CLIPCHILDREN);
  SetWindowSubclass(canvas_, &SettingsPage::canvas_proc, SUBCLASS_ID,
                    reinterpret_cast<DWORD_PTR>(this));
  SetWindowSubclass(inner_, &SettingsPage::inner_proc, SUBCLASS_ID,
                    reinterpret_cast<DWORD_PTR>(this));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Wraps a command so that it runs through context_.guarded. The wrapper can be called even when
  // the command is empty or no guard was given; it then does nothing. It captures this, so it must
  // not be called after the page is gone.
  auto guarded_command = [this](std::function<void()> command) {
    return [this, command = std::move(command)] {
      if (command && context_.guarded) context_.guarded(command);
    };
  };
  // The border is a panel of its own: place_content puts the control one pixel inside it, and the
  // rim left uncovered shows the border colour from apply_theme. A padded control gets a second
  // panel between, which gives a one-line field some room around its text. The control's parent is
  // thus the frame or the pad, and its notifications go there first; inner_proc relies on these
  // panels handing them up.
  auto framed = [&](Item& item, const wchar_t* cls, DWORD style, bool padded) {
    PanelStyle border;
    item.frame = create_panel(inner_, L"", border, WS_CLIPCHILDREN);
    HWND parent = item.frame;
    if (padded) {
      item.pad = create_panel(item.frame, L"", plain, WS_CLIPCHILDREN);
      parent = item.pad;
    }
    item.control = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0,
                                   0, 0, parent, nullptr, instance, nullptr);
  };

  for (const auto& e : request.elements) {
    Item item;
    item.kind = e.kind;
    item.role = e.role;
    item.lines = e.lines;
    switch (e.kind) {
      case Kind::heading:
        item.label = label(e.text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        break;
      case Kind::hint:
        item.label = label(e.text, DT_LEFT | DT_WORDBREAK);
        break;
      case Kind::status:
        item.label = label("", DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        break;
      case Kind::separator: {
        PanelStyle line;
        item.control = create_panel(inner_, L"", line);
        break;
      }
      // LBS_HASSTRINGS makes an owner-drawn list box keep the texts itself. list_box_line needs
      // that: without it LB_GETTEXT would give the item's value instead of its text.
      case Kind::list_row:
        // One line selected at a time; the lines stay in the order they are given.
        // Drawn here so that a line the machine policy sets can be greyed (its item data is 1).
        framed(item, L"LISTBOX",
               WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS,
               false);
        SetWindowSubclass(item.control, &SettingsPage::pass_wheel_proc, SUBCLASS_ID,
                          reinterpret_cast<DWORD_PTR>(this));
        break;
      case Kind::entry_row:
        framed(item, L"EDIT", ES_AUTOHSCROLL, true);
        SetWindowSubclass(item.control, &SettingsPage::pass_wheel_proc, SUBCLASS_ID,
                          reinterpret_cast<DWORD_PTR>(this));
        break;
      case Kind::check_box:
        item.control = create_button(inner_, W(e.text), ButtonKind::toggle,
                                     guarded_command(e.command));
        break;
      case Kind::hour_row:
        item.label = label(e.text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        item.control = CreateWindowExW(0, L"COMBOBOX", L"",
                                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL |
                                           CBS_DROPDOWNLIST,
                                       0, 0, 0, 0, inner_, nullptr, instance, nullptr);
        SetWindowSubclass(item.control, &SettingsPage::pass_wheel_proc, SUBCLASS_ID,
                          reinterpret_cast<DWORD_PTR>(this));
        item.suffix = label(e.suffix, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        break;
      case Kind::control_row:
        for (const auto& part : e.parts) {
          using Type = Ui::SettingsTabRequest::Part::Type;
          Item::Part made;
          made.type = part.type;
          made.role = part.role;
          made.chars = part.chars;
          switch (part.type) {
            case Type::label:
              made.hwnd = label(part.text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
              break;
            case Type::drop_down:
              made.hwnd = CreateWindowExW(0, L"COMBOBOX", L"",
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL |
                                              CBS_DROPDOWNLIST,
                                          0, 0, 0, 0, inner_, nullptr, instance, nullptr);
              SetWindowSubclass(made.hwnd, &SettingsPage::pass_wheel_proc, SUBCLASS_ID,
                                reinterpret_cast<DWORD_PTR>(this));
              // A combo box has no command of its own, so the part keeps it and inner_proc runs it
              // when the selection changes. Switches and buttons were given theirs when they were
              // created.
              made.command = guarded_command(part.command);
              break;
            case Type::check:
              made.hwnd = create_button(inner_, W(part.text), ButtonKind::toggle,
                                        guarded_command(part.command));
              set_in_switch_group(made.hwnd);
              break;
            case Type::button:
              made.hwnd = create_button(inner_, W(part.text), ButtonKind::normal,
                                        guarded_command(part.command));
              break;
          }
          item.parts.push_back(std::move(made));
        }
        break;
    }
    // A list_row or entry_row needs at least one button: place_content reads buttons.at(0), which
    // throws on an empty vector. It places just that first one beside the field.
    for (const auto& b : e.buttons) {
      item.buttons.push_back(
          create_button(inner_, W(b.label), ButtonKind::normal, guarded_command(b.command)));
    }
    items_.push_back(std::move(item));
  }
}

// The first match in page order wins, an item's own role before those of its parts. Headings,
// hints and status lines have a label but no control, so the label is given; a row with both gives
// the control, not its caption.
HWND SettingsPage::role_hwnd(Role role) const {
  if (role == Role::settings_canvas) return canvas_;
  for (const Item& item : items_) {
    if (item.role == role) return item.label && !item.control ? item.label : item.control;
    for (const auto& part : item.parts) {
      if (part.role == role) return part.hwnd;
    }
  }
  return nullptr;
}

// The client area leaves out the scroll bar and starts at 0, so its bottom is its height.
int SettingsPage::view_height() const {
  RECT c;
  GetClientRect(canvas_, &c);
  return c.bottom;
}

// The page takes the whole area whatever its content needs; what does not fit is scrolled. dpi_
// has to be set before place_content, whose measures go through it.
int SettingsPage::layout(const RECT& area, UINT dpi) {
  dpi_ = dpi;
  place_child(canvas_, area.left, area.top, area.right - area.left, area.bottom - area.top);
  place_content();
  return area.bottom - area.top;
}

// Stacks the items from the top, with y as the running height in the column's own coordinates. The
// scroll position plays no part until the end, when the whole column is moved up by offset_.
void SettingsPage::place_content() {
  RECT c;
  GetClientRect(canvas_, &c);
  const int width = std::max(0, static_cast<int>(c.right) - S(RIGHT_MARGIN_PX));
  const HFONT normal = ui_font(9, false, dpi_);
  const int line = font_line(inner_, normal);
  const int heading_line = font_line(inner_, ui_font(10, true, dpi_));
  // The buttons beside the list boxes and entry fields share one width, so that the fields end
  // on one line.
  int side_w = 0;
  for (const Item& item : items_) {
    if (item.kind != Kind::list_row && item.kind != Kind::entry_row) continue;
    for (HWND b : item.buttons) side_w = std::max<int>(side_w, button_size(b, dpi_).cx);
  }
  int y = 0;
  for (Item& item : items_) {
    switch (item.kind) {
      case Kind::heading:
        y += S(4);
        place_child(item.label, 0, y, width, heading_line);
        y += heading_line + S(2);
        break;
      case Kind::hint: {
        // Hints wrap at a fixed reading width on a wide page and at the page's width on a narrow
        // one. The height has to be measured with the same width that the label is then given, or
        // its last lines would be cut off.
        const int wrap = std::min(S(500), width);
        const int h = wrapped_height(item.label, normal, text_of(item.label), wrap);
        place_child(item.label, 0, y, wrap, h);
        y += h + S(4);
        break;
      }
      case Kind::list_row: {
        const int item_h = static_cast<int>(SendMessageW(item.control, LB_GETITEMHEIGHT, 0, 0));
        // The 2 is the border, one pixel above and one below. At 96 DPI with width 500, side_w 90,
        // four lines and a line height of 15, the frame is 404 wide and 62 high, the list box
        // inside it 402 by 60, and the button runs from 410 to 500.
        const int list_h = std::max(1, item.lines) * std::max(1, item_h) + 2;
        const SIZE bs = button_size(item.buttons.at(0), dpi_);
        const int list_w = width - S(6) - side_w;
        place_child(item.frame, 0, y, list_w, list_h);
        place_child(item.control, 1, 1, list_w - 2, list_h - 2);
        place_child(item.buttons[0], list_w + S(6), y, side_w, bs.cy);
        y += std::max<int>(list_h, bs.cy) + S(4);
        break;
      }
      case Kind::entry_row: {
        // Field and button are centred on the higher of the two. At 96 DPI with a line of 15 the
        // field is 23 high; beside a button of 27 it starts 2 pixels down. The pad inside the
        // border is 21 high, and the text field sits 3 pixels down in it.
        const int field_h = line + S(8);
        const SIZE bs = button_size(item.buttons.at(0), dpi_);
        const int row_h = std::max<int>(field_h, bs.cy);
        const int field_w = width - S(6) - side_w;
        place_child(item.frame, 0, y + (row_h - field_h) / 2, field_w, field_h);
        place_child(item.pad, 1, 1, field_w - 2, field_h - 2);
        place_child(item.control, S(4), (field_h - 2 - line) / 2, field_w - 2 - S(8), line);
        place_child(item.buttons[0], field_w + S(6), y + (row_h - bs.cy) / 2, side_w, bs.cy);
        y += row_h + S(12);
        break;
      }
      case Kind::separator:
        y += S(8);
        place_child(item.control, 0, y, width, 1);
        y += 1 + S(8);
        break;
      case Kind::check_box: {
        const SIZE s = button_size(item.control, dpi_);
        place_child(item.control, 0, y, std::min<int>(s.cx, width), s.cy);
        y += s.cy + S(12);
        break;
      }
      case Kind::hour_row: {
        // The row is as high as its highest button or the closed drop-down, so both are measured
        // before anything is placed; label and suffix get the full height and centre their text in
        // it.
        int row_h = 0;
        for (HWND b : item.buttons) row_h = std::max<int>(row_h, button_size(b, dpi_).cy);
        // The drop-down is as wide as four characters and its arrow; the height given to it is
        // that of its opened list, the closed field takes the font's height.
        HDC dc = GetDC(inner_);
        HGDIOBJ old = SelectObject(dc, normal);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(inner_, dc);
        const int combo_w =
            4 * tm.tmAveCharWidth + GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_) + S(12);
        const int item_h = static_cast<int>(SendMessageW(item.control, CB_GETITEMHEIGHT, 0, 0));
        const int combo_h = size_combo(item.control, combo_w,
                                       line + S(8) + DROP_DOWN_LINES * std::max(1, item_h));
        row_h = std::max(row_h, combo_h);
        int x = 0;
        const SIZE ls = text_size(item.label, normal, text_of(item.label));
        place_child(item.label, x, y, ls.cx, row_h);
        x += ls.cx + S(4);
        // Moved only: size_combo has already set the size, and a height given to a combo box is
        // that of its opened list, so placing it with row_h would cut the list short.
        move_child(item.control, x, y + (row_h - combo_h) / 2);
        x += combo_w + S(4);
        const SIZE ss = text_size(item.suffix, normal, text_of(item.suffix));
        place_child(item.suffix, x, y, ss.cx + S(2), row_h);
        x += ss.cx + S(2);
        for (std::size_t i = 0; i < item.buttons.size(); ++i) {
          const SIZE bs = button_size(item.buttons[i], dpi_);
          x += i == 0 ? S(12) : S(6);
          place_child(item.buttons[i], x, y + (row_h - bs.cy) / 2, bs.cx, bs.cy);
          x += bs.cx;
        }
        y += row_h;
        break;
      }
      case Kind::status:
        y += S(4);
        place_child(item.label, 0, y, width, line);
        y += line;
        break;
      case Kind::control_row:
        y += place_control_row(item, y, width) + S(8);
        break;
    }
  }
  // The full height, scrolled or not. The clamp below pulls back an offset that a taller window or
  // shorter content has left past the end: with content 900 and a view of 600 the offset goes up
  // to 300; if the view grows to 800, an offset of 300 becomes 100.
  content_h_ = y;
  // The column reaches down to the canvas's bottom at least, so that a click anywhere in it lands
  // on the column (which gives the canvas the focus the wheel needs).
  offset_ = std::clamp(offset_, 0, std::max(0, content_h_ - static_cast<int>(c.bottom)));
  place_child(inner_, 0, -offset_, c.right, std::max<int>(content_h_, c.bottom));
  update_scrollbar();
}

// Lays out the parts of one row from left to right, wrapping them like words, and returns the
// height of the lines together. It works in two passes: the sizes first, then line by line, as the
// height of a line is known only once its last part is.
int SettingsPage::place_control_row(Item& item, int y, int width) {
  using Type = Ui::SettingsTabRequest::Part::Type;
  const HFONT normal = ui_font(9, false, dpi_);
  HDC dc = GetDC(inner_);
  HGDIOBJ old = SelectObject(dc, normal);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(inner_, dc);
  const int line = font_line(inner_, normal);
  // Each part's size first: a line holds as many as fit, all centred on the line's height.
  std::vector<SIZE> sizes;
  for (auto& part : item.parts) {
    SIZE sz{};
    switch (part.type) {
      case Type::label: {
        const SIZE t = text_size(part.hwnd, normal, text_of(part.hwnd));
        sz = {t.cx + S(2), line};
        break;
      }
      case Type::drop_down: {
        const int w = part.chars * tm.tmAveCharWidth + GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_) + S(12);
        const int item_h = static_cast<int>(SendMessageW(part.hwnd, CB_GETITEMHEIGHT, 0, 0));
        // The drop-down is resized here already, in the measuring pass; sizes gets the height that
        // size_combo returns, and the second pass only moves the window.
        sz = {w, size_combo(part.hwnd, w, line + S(8) + DROP_DOWN_LINES * std::max(1, item_h))};
        break;
      }
      case Type::check:
      case Type::button:
        sz = button_size(part.hwnd, dpi_);
        break;
    }
    sizes.push_back(sz);
  }
  // A row that begins with its label continues under what follows the label, not under the label.
  const int indent = item.parts.size() > 1 && item.parts[0].type == Type::label
                         ? std::min<int>(sizes[0].cx + S(8), width / 3)
                         : 0;
  // At 96 DPI with width 300, take a label measured at 60, a drop-down of 120 and buttons of 100
  // and 80. The indent is 68, the smaller of 60 + 8 and 300 / 3. The first three end at 60, 188
  // and 294; the last would end at 380, so it starts a second line at x 68.
  int total = 0;
  std::size_t i = 0;
  while (i < item.parts.size()) {
    // The parts of this line: at least one, then as many as fit into the width.
    const int start = i == 0 ? 0 : indent;
    std::size_t end = i;
    int x = start, line_h = 0;
    while (end < item.parts.size()) {
      const int gap = end == i ? 0 : (item.parts[end].type == Type::button ? S(6) : S(8));
      // The test for end > i lets a part through that is wider than the row by itself. Without it
      // end would stay at i and the outer loop would never finish.
      if (end > i && x + gap + sizes[end].cx > width) break;
      x += gap + sizes[end].cx;
      line_h = std::max<int>(line_h, sizes[end].cy);
      ++end;
    }
    x = start;
    for (std::size_t k = i; k < end; ++k) {
      auto& part = item.parts[k];
      // These gaps must be the same as in the loop above, which decided with them what fits on the
      // line.
      if (k > i) x += part.type == Type::button ? S(6) : S(8);
      const int top = y + total + (line_h - sizes[k].cy) / 2;
      if (part.type == Type::drop_down) {
        move_child(part.hwnd, x, top);
      } else {
        place_child(part.hwnd, x, top, sizes[k].cx, sizes[k].cy);
      }
      x += sizes[k].cx;
    }
    // The gap stands between lines only; the space below the row is added by place_content.
    total += line_h + (end < item.parts.size() ? S(4) : 0);
    i = end;
  }
  return total;
}

// nMax is the last pixel, not the height, and the system lets the thumb go up to nMax - nPage + 1.
// With content 900 and a view of 600 that is 899 - 600 + 1 = 300, the same limit that scroll_to
// keeps.
void SettingsPage::update_scrollbar() {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  // SIF_DISABLENOSCROLL greys the bar instead of hiding it when everything fits. A bar that came
  // and went would change the canvas's client width, which place_content has just laid out for.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = std::max(0, content_h_ - 1);
  si.nPage = static_cast<UINT>(std::max(0, view_height()));
  si.nPos = offset_;
  SetScrollInfo(canvas_, SB_VERT, &si, TRUE);
}

// Callers may pass any position, as it is clamped here. Only the column is moved; its controls go
// with it, so no new layout is needed. An unchanged position returns early and repaints nothing.
void SettingsPage::scroll_to(int offset) {
  const int clamped = std::clamp(offset, 0, std::max(0, content_h_ - view_height()));
  if (clamped == offset_) return;
  offset_ = clamped;
  SetWindowPos(inner_, nullptr, 0, -offset_, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  update_scrollbar();
}

void SettingsPage::on_vscroll(WORD code) {
  // A unit is a tenth of the visible height, as for the wheel.
  const int unit = std::max(1, view_height() / 10);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(canvas_, SB_VERT, &si);
  int pos = offset_;
  switch (code) {
    case SB_LINEUP: pos -= unit; break;
    case SB_LINEDOWN: pos += unit; break;
    case SB_PAGEUP: pos -= view_height(); break;
    case SB_PAGEDOWN: pos += view_height(); break;
    case SB_THUMBTRACK:
    // The position is taken from GetScrollInfo because the message itself carries only 16 bits of
    // it.
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    case SB_TOP: pos = 0; break;
    // Past the last valid offset on purpose of the clamp in scroll_to, which turns it into the end
    // of the content.
    case SB_BOTTOM: pos = content_h_; break;
    default: return;
  }
  scroll_to(pos);
}

void SettingsPage::on_wheel(int delta, POINT screen) {
  // Only a wheel turned over this tab scrolls it: a message that reaches the canvas from a
  // control with the focus while the pointer is elsewhere (over the log, another tab) does not.
  if (!is_descendant(context_.page, WindowFromPoint(screen))) return;
  // A positive number of units moves towards the end of the page. In a view of 600 one unit is 60
  // pixels.
  const int units = CheckListFrame::wheel_units(delta, content_h_, view_height());
  if (units != 0) scroll_to(offset_ + units * std::max(1, view_height() / 10));
}

void SettingsPage::ensure_visible(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // In the column's coordinates the position no longer depends on the scrolling and can be
  // compared with offset_. With a view of 600 at offset 0, a control from 700 to 725 scrolls to
  // 725 - 600 + 4 = 129, which leaves 4 pixels free below it.
  MapWindowPoints(nullptr, inner_, reinterpret_cast<POINT*>(&r), 2);
  const int view = view_height();
  if (r.top < offset_) {
    scroll_to(r.top - S(4));
  } else if (r.bottom > offset_ + view) {
    scroll_to(r.bottom - view + S(4));
  }
}

// Tells inner_proc which controls it colours itself. The opened list of a drop-down asks for its
// colours under its own handle, so both handles are compared. The list boxes of list_row are not
// among them and get the default answer.
bool SettingsPage::owns_colored(HWND h) const {
  for (const Item& item : items_) {
    if (item.kind == Kind::entry_row && item.control == h) return true;
    if (item.kind == Kind::hour_row && (item.control == h || combo_list(item.control) == h)) {
      return true;
    }
    for (const auto& part : item.parts) {
      if (part.type == Ui::SettingsTabRequest::Part::Type::drop_down &&
          (part.hwnd == h || combo_list(part.hwnd) == h)) {
        return true;
      }
    }
  }
  return false;
}

// Finds the drop-downs of control rows only, so a selection in an hour_row runs no command. The
// pointer leads into items_ and holds only as long as items_ is unchanged.
const SettingsPage::Item::Part* SettingsPage::drop_down_part(HWND control) const {
  for (const Item& item : items_) {
    for (const auto& part : item.parts) {
      if (part.type == Ui::SettingsTabRequest::Part::Type::drop_down && part.hwnd == control) {
        return &part;
      }
    }
  }
  return nullptr;
}

bool SettingsPage::owns_list(HWND h) const {
  for (const Item& item : items_) {
    if (item.kind == Kind::list_row && item.control == h) return true;
  }
  return false;
}

void SettingsPage::draw_list_line(const DRAWITEMSTRUCT& dis) {
  HDC dc = dis.hDC;
  // The colours the window gives the list box (light or dark), asked as the list box itself
  // would ask them.
  HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(
      GetParent(dis.hwndItem), WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
      reinterpret_cast<LPARAM>(dis.hwndItem)));
  // Read after the message above, because answering it sets the text colour on this dc.
  const COLORREF text_color = GetTextColor(dc);
  // An empty list box has no line to draw but still asks for one with the id -1, so that the focus
  // can be shown.
  if (dis.itemID == static_cast<UINT>(-1)) {
    FillRect(dc, &dis.rcItem, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
    if (dis.itemState & ODS_FOCUS) DrawFocusRect(dc, &dis.rcItem);
    return;
  }
  const bool selected = (dis.itemState & ODS_SELECTED) != 0;
  const bool greyed =
      SendMessageW(dis.hwndItem, LB_GETITEMDATA, dis.itemID, 0) == 1;
  // The selection goes before the grey: a greyed line that is selected is drawn in the system's
  // highlight colours.
  if (selected) {
    FillRect(dc, &dis.rcItem, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    FillRect(dc, &dis.rcItem, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
    SetTextColor(dc, greyed ? palette().disabled_text : text_color);
  }
  SetBkMode(dc, TRANSPARENT);
  const std::wstring line = W(list_box_line(dis.hwndItem, dis.itemID));
  RECT r = dis.rcItem;
  r.left += S(2);
  HGDIOBJ old = SelectObject(dc, ui_font(9, false, dpi_));
  DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &r,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old);
  if (dis.itemState & ODS_FOCUS) DrawFocusRect(dc, &dis.rcItem);
}

// Hands the canvas's background on to the column, the labels and the pads, and renews the brush of
// the fields. It runs at each WM_PAINT and itself asks for a repaint, so the early return is what
// keeps the page from painting without end. The new colour is therefore stored before the redraw.
// synced_ makes the first call go through whatever colour synced_bg_ happens to hold.
void SettingsPage::sync_background() {
  const COLORREF bg = panel_style(canvas_).background;
  if (synced_ && bg == synced_bg_) return;
  synced_ = true;
  synced_bg_ = bg;
  panel_style(inner_).background = bg;
  for (const Item& item : items_) {
    for (HWND h : {item.label, item.suffix, item.pad}) {
      if (h) panel_style(h).background = bg;
    }
    for (const auto& part : item.parts) {
      if (part.type == Ui::SettingsTabRequest::Part::Type::label) panel_style(part.hwnd).background = bg;
    }
  }
  if (field_brush_) DeleteObject(field_brush_);
  field_brush_ = CreateSolidBrush(bg);
  RedrawWindow(inner_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// Sets text and border colours and the visual styles of the system controls. Of the backgrounds
// only frames and separators are set here, since theirs is the border colour; the others follow
// the canvas at the next paint, through sync_background.
void SettingsPage::apply_theme() {
  const bool dark = dark_theme();
  const Palette& p = palette();
  SetWindowTheme(canvas_, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
  for (const Item& item : items_) {
    if (item.label) {
      panel_style(item.label).foreground =
          item.kind == Kind::hint ? p.muted_text : p.text;
    }
    if (item.suffix) panel_style(item.suffix).foreground = p.text;
    if (item.frame) panel_style(item.frame).background = p.border;
    for (const auto& part : item.parts) {
      using Type = Ui::SettingsTabRequest::Part::Type;
      if (part.type == Type::label) panel_style(part.hwnd).foreground = p.text;
      if (part.type == Type::drop_down) {
        // A null theme name gives the control back its normal visual style. The opened list is a
        // separate window and needs its own call.
        SetWindowTheme(part.hwnd, dark ? L"DarkMode_CFD" : nullptr, nullptr);
        if (HWND list = combo_list(part.hwnd)) {
          SetWindowTheme(list, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
        }
      }
    }
    switch (item.kind) {
      case Kind::separator:
        panel_style(item.control).background = p.border;
        break;
      case Kind::list_row:
        SetWindowTheme(item.control, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
        break;
      case Kind::hour_row:
        // Windows 10 and 11 draw the closed drop-down dark with this theme; elsewhere the colours
        // come from the WM_CTLCOLOR* answers.
        SetWindowTheme(item.control, dark ? L"DarkMode_CFD" : nullptr, nullptr);
        if (HWND list = combo_list(item.control)) {
          SetWindowTheme(list, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
        }
        break;
      default:
        break;
    }
  }
  RedrawWindow(canvas_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// Has to run before the layout that follows a DPI change: place_content asks list boxes and
// drop-downs for their line heights, which come from what is set here. The fonts belong to
// ui_font; the page does not delete them.
void SettingsPage::apply_fonts(UINT dpi) {
  dpi_ = dpi;
  const HFONT normal = ui_font(9, false, dpi);
  for (const Item& item : items_) {
    if (item.label) {
      panel_style(item.label).font = item.kind == Kind::heading ? ui_font(10, true, dpi) : normal;
    }
    if (item.suffix) panel_style(item.suffix).font = normal;
    if (item.kind == Kind::list_row || item.kind == Kind::entry_row ||
        item.kind == Kind::hour_row) {
      SendMessageW(item.control, WM_SETFONT, reinterpret_cast<WPARAM>(normal), TRUE);
    }
    if (item.kind == Kind::list_row) {
      // An owner-drawn list box keeps the line height it was first given, whatever its font.
      SendMessageW(item.control, LB_SETITEMHEIGHT, 0, font_line(inner_, normal));
    }
    if (item.kind == Kind::entry_row) {
      // The field needs no margins of its own, as place_content leaves S(4) free on either side of
      // it within the pad.
      SendMessageW(item.control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    }
    for (const auto& part : item.parts) {
      using Type = Ui::SettingsTabRequest::Part::Type;
      if (part.type == Type::label) panel_style(part.hwnd).font = normal;
      if (part.type == Type::drop_down) {
        SendMessageW(part.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(normal), TRUE);
      }
    }
  }
}

// Scrolling messages end here; painting and clicks are only noted and go on to the default
// handling. If a handler throws, handled is still false and the message takes the default way as
// well.
LRESULT CALLBACK SettingsPage::canvas_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                           DWORD_PTR ref) {
  auto* self = reinterpret_cast<SettingsPage*>(ref);
  LRESULT result = 0;
  bool handled = false;
  // Nothing escapes into the system's window procedure.
  guard(
      [&] {
        switch (msg) {
          case WM_VSCROLL:
            self->on_vscroll(LOWORD(wp));
            handled = true;
            break;
          case WM_MOUSEWHEEL:
            self->on_wheel(GET_WHEEL_DELTA_WPARAM(wp), POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            handled = true;
            break;
          case WM_PAINT:
            // Before the default painting, so that the canvas's present colour has reached the
            // column first.
            self->sync_background();
            break;
          case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            break;
        }
      },
      [](const std::exception&) {});
  return handled ? result : DefSubclassProc(hwnd, msg, wp, lp);
}

// Answers what the controls ask of their parent: colours, line height, drawing and commands. A
// message that is not marked as handled goes on to the default procedure, even when something was
// done for it, as with WM_COMMAND.
LRESULT CALLBACK SettingsPage::inner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                          DWORD_PTR ref) {
  auto* self = reinterpret_cast<SettingsPage*>(ref);
  LRESULT result = 0;
  bool handled = false;
  guard(
      [&] {
        switch (msg) {
          // A disabled entry field asks with WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT, so that
          // message belongs here too.
          case WM_CTLCOLOREDIT:
          case WM_CTLCOLORLISTBOX:
          case WM_CTLCOLORSTATIC:
            // The entry fields and the drop-down: the canvas's colour and the theme's text.
            if (self->owns_colored(reinterpret_cast<HWND>(lp))) {
              // First, so that the brush exists and has the present colour. The background colour
              // set below has to match it, or the text would stand on a strip of another colour.
              self->sync_background();
              HDC dc = reinterpret_cast<HDC>(wp);
              SetTextColor(dc, IsWindowEnabled(reinterpret_cast<HWND>(lp))
                                   ? palette().text
                                   : palette().disabled_text);
              SetBkColor(dc, self->synced_bg_);
              result = reinterpret_cast<LRESULT>(self->field_brush_);
              handled = true;
            }
            break;
          // The list box asks this while it is being created, before its item is in items_, so
          // owns_list could not know it yet and the type alone decides. dpi_ is already set, as
          // the constructor does that before build.
          case WM_MEASUREITEM: {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
            if (mis->CtlType == ODT_LISTBOX) {
              mis->itemHeight = font_line(self->inner_, ui_font(9, false, self->dpi_));
              result = TRUE;
              handled = true;
            }
            break;
          }
          case WM_DRAWITEM: {
            const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (dis->CtlType == ODT_LISTBOX && self->owns_list(dis->hwndItem)) {
              self->draw_list_line(*dis);
              result = TRUE;
              handled = true;
            }
            break;
          }
          case WM_COMMAND: {
            // A control that takes the focus by the keyboard is scrolled into view.
            const WORD code = HIWORD(wp);
            if (lp && (code == EN_SETFOCUS || code == LBN_SETFOCUS || code == CBN_SETFOCUS)) {
              self->ensure_visible(reinterpret_cast<HWND>(lp));
            }
            // CBN_SELCHANGE has the same number as LBN_SELCHANGE, so the code alone does not prove
            // a drop-down; the lookup by handle does.
            if (lp && code == CBN_SELCHANGE) {
              if (const auto* part = self->drop_down_part(reinterpret_cast<HWND>(lp))) {
                if (part->command) {
                  const auto command = part->command;  // the command may rebuild the row
                  command();
                }
              }
            }
            break;
          }
          case WM_PAINT:
            self->sync_background();
            break;
          case WM_LBUTTONDOWN:
            SetFocus(self->canvas_);
            break;
        }
      },
      [](const std::exception&) {});
  return handled ? result : DefSubclassProc(hwnd, msg, wp, lp);
}

// Null for anything but an entry field with a button. pass_wheel_proc uses this to leave Enter
// alone in list boxes and drop-downs, which share the procedure.
HWND SettingsPage::entry_button(HWND field) const {
  for (const auto& item : items_) {
    if (item.kind == Kind::entry_row && item.control == field && !item.buttons.empty()) {
      return item.buttons[0];
    }
  }
  return nullptr;
}

// Sits on the list boxes, entry fields and drop-downs. It gives Enter in an entry field to the
// button beside it and passes on to the canvas a wheel that the control has no use for.
LRESULT CALLBACK SettingsPage::pass_wheel_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp,
                                               UINT_PTR, DWORD_PTR ref) {
  auto* self = reinterpret_cast<SettingsPage*>(ref);
  // Enter in an entry field adds what it holds, as its button beside it does.
  if (msg == WM_GETDLGCODE && lp) {
    // The dialog handling asks the control about each key before using it itself, with the key's
    // message in lp. Claiming just Enter keeps it from being taken as the dialog's default button,
    // while Tab and Escape still work as in a dialog.
    const auto* key = reinterpret_cast<const MSG*>(lp);
    if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN && self->entry_button(hwnd)) {
      return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_WANTALLKEYS;
    }
  }
  // A key press arrives as WM_KEYDOWN and then as WM_CHAR. The first clicks the button, unless it
  // is disabled; both are swallowed.
  if ((msg == WM_KEYDOWN || msg == WM_CHAR) && wp == VK_RETURN) {
    if (HWND add = self->entry_button(hwnd)) {
      if (msg == WM_KEYDOWN && IsWindowEnabled(add)) SendMessageW(add, BM_CLICK, 0, 0);
      return 0;  // a one-line field would only beep at the character
    }
  }
  if (msg == WM_MOUSEWHEEL) {
    // A closed drop-down would change the hour under a wheel meant for the page, a one-line
    // entry field has nothing to scroll (and does not always hand the wheel on), nor has a list
    // box whose lines all show: they give the wheel to the canvas.
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    bool pass = false;
    if (_wcsicmp(cls, L"Edit") == 0) {
      pass = true;
    } else if (_wcsicmp(cls, L"ComboBox") == 0) {
      pass = !SendMessageW(hwnd, CB_GETDROPPEDSTATE, 0, 0);
    } else {
      RECT c;
      GetClientRect(hwnd, &c);
      const LRESULT count = SendMessageW(hwnd, LB_GETCOUNT, 0, 0);
      const LRESULT item_h = SendMessageW(hwnd, LB_GETITEMHEIGHT, 0, 0);
      // The list box is as high as the lines it was laid out for. With room for five lines of 15
      // its client height is 75: five lines give the wheel away, a sixth makes 90 and the box
      // scrolls itself.
      pass = count != LB_ERR && item_h != LB_ERR && count * item_h <= c.bottom;
    }
    // wp and lp go on unchanged, so on_wheel still gets the pointer in screen coordinates.
    if (pass) return SendMessageW(self->canvas_, WM_MOUSEWHEEL, wp, lp);
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

std::unique_ptr<PagePart> make_settings_page(const PageContext& context,
                                             const Ui::SettingsTabRequest& request) {
  return std::make_unique<SettingsPage>(context, request);
}

// Gives an empty string for a null handle or an index the box does not have. The buffer has room
// for the terminating null, and the result is cut to the length that LB_GETTEXT reports.
std::string list_box_line(HWND list, std::size_t index) {
  if (!list) return {};
  const LRESULT n = SendMessageW(list, LB_GETTEXTLEN, index, 0);
  if (n == LB_ERR || n < 0) return {};
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const LRESULT got =
      SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  if (got == LB_ERR || got < 0) return {};
  text.resize(static_cast<std::size_t>(got));
  return platform::narrow(text);
}

// Replaces the lines and marks the greyed ones with the item data 1, which draw_list_line looks
// for. greyed may be shorter than lines; the lines beyond its end are drawn normally.
void set_list_box_lines(HWND list, const std::vector<std::string>& lines,
                        const std::vector<bool>& greyed) {
  if (!list) return;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The widened text lives until the end of this statement, which is long enough: the box copies
    // the string while it handles the message.
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(lines[i]).c_str()));
    if (at >= 0 && i < greyed.size() && greyed[i]) SendMessageW(list, LB_SETITEMDATA, at, 1);
  }
  set_tab_stop(list, !lines.empty());  // nothing to go through: Tab passes on
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// Leaves the drop-down without a selection, so combo_choice gives an empty string until a value is
// chosen.
void set_combo_values(HWND combo, const std::vector<std::string>& values) {
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const auto& v : values) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(v).c_str()));
  }
}

// Selects the first entry equal to value; if there is none, the selection stays as it was.
// CB_SETCURSEL sends no CBN_SELCHANGE, so a choice set from here does not run the part's command.
void set_combo_choice(HWND combo, const std::string& value) {
  if (!combo) return;
  // Compared whole and exactly (CB_FINDSTRINGEXACT would ignore case).
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
    if (len == CB_ERR) continue;
    std::wstring t(static_cast<std::size_t>(len) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<std::size_t>(len));
    if (platform::narrow(t) == value) {
      SendMessageW(combo, CB_SETCURSEL, i, 0);
      return;
    }
  }
}

// An empty string stands for a null handle, no selection or a failed query alike, so an entry with
// an empty text could not be told from these.
std::string combo_choice(HWND combo) {
  if (!combo) return {};
  const LRESULT i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (i == CB_ERR) return {};
  const LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
  if (len == CB_ERR) return {};
  std::wstring t(static_cast<std::size_t>(len) + 1, L'\0');
  SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(t.data()));
  t.resize(static_cast<std::size_t>(len));
  return platform::narrow(t);
}

}  // namespace gui::win32
