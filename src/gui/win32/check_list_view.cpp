#include "gui/win32/check_list_view.h"

#include <windowsx.h>

#include <algorithm>

#include "gui/constants.h"
#include "gui/layout.h"
#include "gui/win32/check_list_accessible.h"
#include "gui/win32/controls.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

constexpr wchar_t CLASS_NAME[] = L"CorvaneCheckList";

void register_class() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return DefWindowProcW(h, m, w, l);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = CLASS_NAME;
  RegisterClassExW(&wc);
  done = true;
}

int text_pad(Anchor a, UINT dpi) { return scale(a == Anchor::e ? 8 : 4, dpi); }

// A cell's text in lines that fit `width` in the font selected into `dc`.
std::vector<std::wstring> cell_lines(HDC dc, const std::wstring& text, int width) {
  return layout::wrap(text, std::max(1, width), [dc](std::wstring_view s) {
    SIZE size{};
    GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &size);
    return static_cast<int>(size.cx);
  });
}

void fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

}  // namespace

CheckListView::CheckListView(HWND parent, CheckListFrame& model,
                             std::function<void(const std::exception&)> report)
    : model_(model), report_(std::move(report)) {
  register_class();
  hwnd_ = CreateWindowExW(0, CLASS_NAME, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, 0, 0,
                          0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CheckListView::proc));
  model_.set_on_changed([this] {
    sync_tab_stop();
    relayout();
    InvalidateRect(hwnd_, nullptr, FALSE);
  });
  sync_tab_stop();
  relayout();
}

void CheckListView::sync_tab_stop() {
  // A list without rows has nothing to go through: Tab passes it by.
  set_tab_stop(hwnd_, !model_.rows().empty());
}

CheckListView::~CheckListView() {
  model_.set_on_changed({});
  if (IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

UINT CheckListView::dpi() const {
  const UINT d = GetDpiForWindow(hwnd_);
  return d ? d : 96;
}

int CheckListView::header_height() const {
  HDC dc = GetDC(hwnd_);
  const int h = line_height(dc, ui_font(9, true, dpi()));
  ReleaseDC(hwnd_, dc);
  return h + scale(10, dpi());
}

int CheckListView::view_height() const {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  return std::max(0, static_cast<int>(rc.bottom) - header_height() - 1);
}

std::vector<int> CheckListView::column_lefts() const {
  // The widths are minimums: the first text column takes what the list has beyond them, and on a
  // list narrower than their sum gives up to half of its own before the others are cut.
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const UINT d = dpi();
  std::vector<layout::Item> items;
  bool stretching = false;
  for (const auto& c : model_.columns()) {
    const int w = scale(c.width_px, d);
    layout::Item item{w, w};
    if (!stretching && c.anchor != Anchor::e) {
      item.stretch = 1;
      item.min = w / 2;
      stretching = true;
    }
    items.push_back(item);
  }
  const int check = scale(CHECKBOX_COL_PX, d);
  const auto widths = layout::distribute(items, static_cast<int>(rc.right) - 2 - check);
  std::vector<int> lefts;
  int x = 1;
  lefts.push_back(x);
  x += check;
  for (int w : widths) {
    lefts.push_back(x);
    x += w;
  }
  lefts.push_back(x);
  return lefts;
}

int CheckListView::min_height(int rows) const {
  const UINT d = dpi();
  HDC dc = GetDC(hwnd_);
  const int line = line_height(dc, ui_font(9, false, d));
  ReleaseDC(hwnd_, dc);
  // Rows as they wrap now; where there are fewer, rows of one line.
  int h = header_height() + 2;
  for (int i = 0; i < rows; ++i) {
    h += i < static_cast<int>(row_heights_.size()) ? row_heights_[i]
                                                   : std::max(line, scale(18, d)) + scale(10, d);
  }
  return h;
}

void CheckListView::relayout() {
  const UINT d = dpi();
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, ui_font(9, false, d));
  const int line = line_height(dc, ui_font(9, false, d));
  row_tops_.clear();
  row_heights_.clear();
  const auto lefts = column_lefts();
  RECT client;
  GetClientRect(hwnd_, &client);
  laid_out_width_ = client.right;
  int y = 0;
  for (const auto& row : model_.rows()) {
    int h = std::max(line, scale(18, d));
    for (std::size_t c = 0; c < model_.columns().size(); ++c) {
      const auto& col = model_.columns()[c];
      if (row.texts[c].empty()) continue;
      const int width = lefts[c + 2] - lefts[c + 1] - scale(4, d) - text_pad(col.anchor, d);
      const auto lines = cell_lines(dc, platform::widen(row.texts[c]), width);
      h = std::max(h, static_cast<int>(lines.size()) * line);
    }
    h += scale(10, d);
    row_tops_.push_back(y);
    row_heights_.push_back(h);
    y += h;
  }
  rows_height_ = y;
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  if (focus_ >= static_cast<int>(row_tops_.size())) focus_ = static_cast<int>(row_tops_.size()) - 1;
  update_scrollbar();
  if (watch_.on_change) {
    const int need = min_height(watch_.rows);
    if (need != watch_.last) {
      watch_.last = need;
      watch_.on_change();
    }
  }
}

void CheckListView::update_scrollbar() {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = std::max(0, rows_height_ - 1);
  si.nPage = static_cast<UINT>(std::max(0, view_height()));
  si.nPos = model_.scroll_offset();
  SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
}

RECT CheckListView::row_rect(std::size_t row) const {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int top = header_height() + row_tops_.at(row) - model_.scroll_offset();
  return {1, top, rc.right - 1, top + row_heights_.at(row)};
}

int CheckListView::row_at(POINT p) const {
  const int y = p.y - header_height() + model_.scroll_offset();
  if (p.y < header_height() || y < 0) return -1;
  for (std::size_t i = 0; i < row_tops_.size(); ++i) {
    if (y >= row_tops_[i] && y < row_tops_[i] + row_heights_[i]) return static_cast<int>(i);
  }
  return -1;
}

void CheckListView::scroll_to(int offset) { model_.scroll_to(offset, rows_height_, view_height()); }

void CheckListView::ensure_visible(int row) {
  if (row < 0 || row >= static_cast<int>(row_tops_.size())) return;
  const int top = row_tops_[row], bottom = top + row_heights_[row];
  if (top < model_.scroll_offset()) {
    scroll_to(top);
  } else if (bottom > model_.scroll_offset() + view_height()) {
    scroll_to(bottom - view_height());
  }
}

void CheckListView::set_focus_row(int row) {
  if (row_tops_.empty()) return;
  focus_ = std::clamp(row, 0, static_cast<int>(row_tops_.size()) - 1);
  ensure_visible(focus_);
  InvalidateRect(hwnd_, nullptr, FALSE);
  NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd_, OBJID_CLIENT, focus_ + 1);
}

void CheckListView::open_menu(int row, POINT screen) {
  model_.context_menu_opened(static_cast<std::size_t>(row));
  HMENU menu = CreatePopupMenu();
  for (const std::size_t i : model_.context_menu_shown()) {
    AppendMenuW(menu, MF_STRING, i + 1, platform::widen(model_.context_menu()[i].label).c_str());
  }
  ++menus_opened_;
  const int cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, screen.x,
                                 screen.y, 0, hwnd_, nullptr);
  DestroyMenu(menu);
  if (cmd > 0) model_.context_menu_chosen(static_cast<std::size_t>(cmd - 1));
}

void CheckListView::paint(HDC target) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const UINT d = dpi();
  const Palette& p = palette();
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bmp = CreateCompatibleBitmap(target, std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom));
  HGDIOBJ old_bmp = SelectObject(dc, bmp);

  const COLORREF bg = parse_color(model_.canvas_bg());
  fill(dc, rc, bg);
  SetBkMode(dc, TRANSPARENT);
  const auto lefts = column_lefts();
  const int hh = header_height();
  const bool focused = GetFocus() == hwnd_;
  const int line = line_height(dc, ui_font(9, false, d));

  // Rows first, clipped below the header.
  HGDIOBJ old_font = SelectObject(dc, ui_font(9, false, d));
  IntersectClipRect(dc, 0, hh, rc.right, rc.bottom);
  if (model_.rows().empty() && !model_.empty_text().empty()) {
    RECT line{lefts[0] + scale(8, d), hh + scale(8, d), rc.right - scale(8, d), rc.bottom};
    SetTextColor(dc, p.muted_text);
    const std::wstring text = platform::widen(model_.empty_text());
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  HPEN grid = CreatePen(PS_SOLID, 1, p.list_grid);
  for (std::size_t i = 0; i < model_.rows().size(); ++i) {
    RECT r = row_rect(i);
    if (r.bottom < hh || r.top > rc.bottom) continue;
    const auto& row = model_.rows()[i];
    if (row.highlighted) {
      fill(dc, r, p.list_selected);
    } else if (static_cast<int>(i) == hot_) {
      fill(dc, r, p.list_hot);
    }
    // The check box, centred in its column.
    const int box = scale(14, d);
    RECT b;
    b.left = lefts[0] + (scale(CHECKBOX_COL_PX, d) - box) / 2;
    b.top = r.top + (std::min<int>(r.bottom - r.top, scale(18, d) + scale(10, d)) - box) / 2;
    b.right = b.left + box;
    b.bottom = b.top + box;
    HBRUSH bb = CreateSolidBrush(row.checked ? p.accent : bg);
    HPEN bp = CreatePen(PS_SOLID, 1, row.checked ? p.accent : p.check_border);
    HGDIOBJ ob = SelectObject(dc, bb), op = SelectObject(dc, bp);
    RoundRect(dc, b.left, b.top, b.right, b.bottom, scale(4, d), scale(4, d));
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(bb);
    DeleteObject(bp);
    if (row.checked) {
      HPEN tick = CreatePen(PS_SOLID, std::max(2, scale(2, d)), RGB(255, 255, 255));
      HGDIOBJ ot = SelectObject(dc, tick);
      POINT pts[3] = {{b.left + box * 3 / 14, b.top + box * 7 / 14},
                      {b.left + box * 6 / 14, b.top + box * 10 / 14},
                      {b.left + box * 11 / 14, b.top + box * 4 / 14}};
      Polyline(dc, pts, 3);
      SelectObject(dc, ot);
      DeleteObject(tick);
    }
    // The texts, wrapped inside their columns.
    SetTextColor(dc, p.text);
    for (std::size_t c = 0; c < model_.columns().size(); ++c) {
      const auto& col = model_.columns()[c];
      if (row.texts[c].empty()) continue;
      RECT tr{lefts[c + 1] + scale(4, d), r.top + scale(5, d),
              lefts[c + 2] - text_pad(col.anchor, d), r.bottom};
      // The same lines as measured in relayout(), one by one.
      for (const auto& text : cell_lines(dc, platform::widen(row.texts[c]), tr.right - tr.left)) {
        RECT lr{tr.left, tr.top, tr.right, tr.top + line};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &lr,
                  DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP |
                      (col.anchor == Anchor::e ? DT_RIGHT : DT_LEFT));
        tr.top += line;
      }
    }
    HGDIOBJ og = SelectObject(dc, grid);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.right, r.bottom - 1);
    SelectObject(dc, og);
    if (focused && static_cast<int>(i) == focus_) {
      RECT f = r;
      InflateRect(&f, -1, -1);
      SetTextColor(dc, p.text);
      DrawFocusRect(dc, &f);
    }
  }
  SelectClipRgn(dc, nullptr);

  // The column titles.
  RECT header{0, 0, rc.right, hh};
  fill(dc, header, p.list_header_bg);
  SelectObject(dc, ui_font(9, true, d));
  SetTextColor(dc, p.text);
  for (std::size_t c = 0; c < model_.columns().size(); ++c) {
    const auto& col = model_.columns()[c];
    const std::wstring t = platform::widen(col.title);
    RECT tr{lefts[c + 1] + scale(4, d), 0, lefts[c + 2] - text_pad(col.anchor, d), hh};
    // The last title may run on into the free space after its column rather than be cut.
    const bool last = c + 1 == model_.columns().size();
    SIZE need{};
    GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &need);
    if (last && need.cx > tr.right - tr.left) tr.right = std::min<LONG>(rc.right - 2, tr.left + need.cx);
    DrawTextW(dc, t.c_str(), -1, &tr,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                  (col.anchor == Anchor::e ? DT_RIGHT : DT_LEFT));
  }
  HGDIOBJ og = SelectObject(dc, grid);
  MoveToEx(dc, 0, hh - 1, nullptr);
  LineTo(dc, rc.right, hh - 1);
  SelectObject(dc, og);
  DeleteObject(grid);

  // A thin frame around the whole list.
  HPEN frame = CreatePen(PS_SOLID, 1, p.border);
  HGDIOBJ of = SelectObject(dc, frame);
  HGDIOBJ obr = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, rc.right, rc.bottom);
  SelectObject(dc, obr);
  SelectObject(dc, of);
  DeleteObject(frame);

  SelectObject(dc, old_font);
  BitBlt(target, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, old_bmp);
  DeleteObject(bmp);
  DeleteDC(dc);
}

LRESULT CALLBACK CheckListView::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<CheckListView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return guarded_answer([&] { return self->handle(msg, wp, lp); }, self->report_);
}

LRESULT CheckListView::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      paint(dc);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_SIZE:
      // Wider or narrower columns wrap their texts anew, and so change the rows' heights.
      if (LOWORD(lp) != laid_out_width_) relayout();
      scroll_to(model_.scroll_offset());
      update_scrollbar();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_GETOBJECT:
      if (const LRESULT r = check_list_get_object(*this, wp, lp)) return r;
      break;
    case WM_SETFOCUS:
      if (focus_ < 0 && !row_tops_.empty()) focus_ = 0;
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_VSCROLL: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_ALL;
      GetScrollInfo(hwnd_, SB_VERT, &si);
      const int unit = std::max(1, view_height() / 10);
      int pos = model_.scroll_offset();
      switch (LOWORD(wp)) {
        case SB_LINEUP: pos -= unit; break;
        case SB_LINEDOWN: pos += unit; break;
        case SB_PAGEUP: pos -= view_height(); break;
        case SB_PAGEDOWN: pos += view_height(); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = si.nTrackPos; break;
        case SB_TOP: pos = 0; break;
        case SB_BOTTOM: pos = rows_height_; break;
      }
      scroll_to(pos);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // Only the list under the pointer scrolls, and only when its rows do not fit.
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (WindowFromPoint(pt) != hwnd_) return 0;
      const int units =
          CheckListFrame::wheel_units(GET_WHEEL_DELTA_WPARAM(wp), rows_height_, view_height());
      if (units != 0) model_.scroll_by_units(units, rows_height_, view_height());
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(hwnd_);
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      const auto lefts = column_lefts();
      if (pt.y < header_height()) {
        for (std::size_t c = 0; c + 2 < lefts.size(); ++c) {
          if (pt.x >= lefts[c + 1] && pt.x < lefts[c + 2]) model_.header_clicked(static_cast<int>(c));
        }
        return 0;
      }
      const int row = row_at(pt);
      if (row < 0) return 0;
      set_focus_row(row);
      if (pt.x >= lefts[0] && pt.x < lefts[1]) {
        model_.toggle_row(static_cast<std::size_t>(row));
      } else {
        // A click on the texts highlights, as in Explorer; the box alone ticks.
        model_.highlight_row(static_cast<std::size_t>(row),
                             (wp & MK_CONTROL) ? Highlight::toggle
                             : (wp & MK_SHIFT) ? Highlight::extend
                                               : Highlight::only);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      const int row = row_at(pt);
      if (row != hot_) {
        hot_ = row;
        TRACKMOUSEEVENT t{};
        t.cbSize = sizeof t;
        t.dwFlags = TME_LEAVE;
        t.hwndTrack = hwnd_;
        TrackMouseEvent(&t);
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      hot_ = -1;
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_SETCURSOR: {
      POINT pt;
      GetCursorPos(&pt);
      ScreenToClient(hwnd_, &pt);
      if (LOWORD(lp) == HTCLIENT && model_.has_header_click() && pt.y < header_height() &&
          pt.x >= column_lefts()[1]) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_KEYDOWN: {
      const int n = static_cast<int>(row_tops_.size());
      const int page = std::max(1, n == 0 ? 1 : view_height() / std::max(1, rows_height_ / n));
      // Moving highlights the row moved to (Shift: from the last one), as in Explorer.
      const auto move = [&](int row) {
        set_focus_row(row);
        if (focus_ < 0) return;
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        if (!ctrl) {
          model_.highlight_row(static_cast<std::size_t>(focus_),
                               shift ? Highlight::extend : Highlight::only);
        }
      };
      switch (wp) {
        case VK_UP: move(focus_ - 1); return 0;
        case VK_DOWN: move(focus_ + 1); return 0;
        case VK_HOME: move(0); return 0;
        case VK_END: move(n - 1); return 0;
        case VK_PRIOR: move(focus_ - page); return 0;
        case VK_NEXT: move(focus_ + page); return 0;
        case VK_SPACE:
          if (focus_ < 0) return 0;
          // Ctrl+Space highlights or un-highlights the focused row, as in Explorer.
          if (GetKeyState(VK_CONTROL) < 0) {
            model_.highlight_row(static_cast<std::size_t>(focus_), Highlight::toggle);
          } else {
            model_.toggle_row(static_cast<std::size_t>(focus_));
          }
          return 0;
      }
      break;
    }
    case WM_CHAR:
      if (wp == L' ') return 0;
      break;
    case WM_KEYUP:
      // Windows' default procedure turns the menu key into WM_CONTEXTMENU; Wine's does not.
      if (wp == VK_APPS) {
        SendMessageW(hwnd_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd_), -1);
        return 0;
      }
      break;
    case WM_CONTEXTMENU: {
      if (!model_.has_context_menu()) return 0;
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      int row = -1;
      if (lp == -1) {  // the keyboard: the menu opens under the focused row
        row = focus_;
        if (row < 0) return 0;
        const RECT r = row_rect(static_cast<std::size_t>(row));
        pt = {r.left + scale(CHECKBOX_COL_PX, dpi()), r.bottom};
        ClientToScreen(hwnd_, &pt);
      } else {
        POINT client = pt;
        ScreenToClient(hwnd_, &client);
        row = row_at(client);
        if (row < 0) return 0;
        set_focus_row(row);
      }
      open_menu(row, pt);
      return 0;
    }
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace gui::win32
