#include "gui/win32/log_view.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>

#include "gui/win32/check_list_accessible.h"
#include "gui/win32/controls.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

constexpr wchar_t CLASS_NAME[] = L"CorvaneLogView";
constexpr UINT_PTR DRAG_TIMER = 1;
// What a screen reader gets as the value at most: the tail of a long log, cut at a line start.
constexpr std::size_t ACCESSIBLE_VALUE_BYTES = 64 * 1024;

void register_class() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return DefWindowProcW(h, m, w, l);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  wc.lpszClassName = CLASS_NAME;
  RegisterClassExW(&wc);
  done = true;
}

bool high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The end of [from, to) without its trailing spaces.
int trim_spaces(const std::wstring& s, int from, int to) {
  while (to > from && s[to - 1] == L' ') --to;
  return to;
}

}  // namespace

LogView::LogView(HWND parent, std::wstring name, std::function<void(const std::exception&)> report)
    : name_(std::move(name)), report_(std::move(report)) {
  register_class();
  hwnd_ = CreateWindowExW(0, CLASS_NAME, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, 0, 0,
                          0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LogView::proc));
  update_scrollbar({});
}

LogView::~LogView() {
  if (IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

UINT LogView::dpi() const {
  const UINT d = GetDpiForWindow(hwnd_);
  return d ? d : 96;
}

HFONT LogView::font() const { return ui_font(9, false, dpi()); }

int LogView::margin() const { return scale(6, dpi()); }

int LogView::row_height() const {
  const UINT d = dpi();
  if (row_h_dpi_ != d) {
    HDC dc = GetDC(hwnd_);
    row_h_ = std::max(1, line_height(dc, font()));
    ReleaseDC(hwnd_, dc);
    row_h_dpi_ = d;
  }
  return row_h_;
}

int LogView::wrap_width() const {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  return std::max(1, static_cast<int>(rc.right) - 2 * margin());
}

int LogView::visible_rows() const {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  return std::max(1, (static_cast<int>(rc.bottom) - 2 * margin()) / row_height());
}

std::size_t LogView::line_count() const {
  return lines_.back().length == 0 ? lines_.size() - 1 : lines_.size();
}

std::string LogView::line(std::size_t index) const {
  if (index >= line_count()) return {};
  const Line& l = lines_[index];
  return text_.substr(l.start, l.length);
}

void LogView::trim() {
  const std::size_t first = trimmed_ ? 1 : 0;  // the first line that is no note
  const std::size_t shown = line_count();
  if (shown <= first + LOG_VIEW_MAX_LINES) return;
  const std::size_t drop = shown - first - LOG_VIEW_MAX_LINES;
  const std::size_t keep_from = first + drop;  // index of the oldest line kept
  const std::size_t cut = lines_[keep_from].start;
  std::string rebuilt;
  rebuilt.reserve(LOG_VIEW_TRIMMED_NOTE.size() + 1 + text_.size() - cut);
  rebuilt.append(LOG_VIEW_TRIMMED_NOTE);
  rebuilt += '\n';
  const std::size_t base = rebuilt.size();
  rebuilt.append(text_, cut, std::string::npos);
  text_ = std::move(rebuilt);
  std::vector<Line> kept;
  kept.reserve(lines_.size() - keep_from + 1);
  kept.push_back({0, LOG_VIEW_TRIMMED_NOTE.size()});
  for (std::size_t i = keep_from; i < lines_.size(); ++i) {
    kept.push_back({lines_[i].start - cut + base, lines_[i].length});
  }
  lines_ = std::move(kept);
  trimmed_ = true;
  // Places in the text move with their lines; one in the lines given up goes to the note.
  auto shift = [&](std::size_t line) { return line < keep_from ? 0 : line - keep_from + 1; };
  const bool gone = top_.line < keep_from;
  top_.line = shift(top_.line);
  if (gone) top_.row = 0;
  for (Pos* p : {&anchor_, &caret_}) {
    if (p->line < keep_from) {
      p->offset = 0;
    }
    p->line = shift(p->line);
  }
}

std::wstring LogView::line_text(std::size_t line) const {
  const Line& l = lines_.at(line);
  return platform::widen(std::string_view(text_).substr(l.start, l.length));
}

std::wstring LogView::display_line(std::size_t line) const {
  std::wstring s = line_text(line);
  // Tabs and other controls would print as boxes; one space each keeps the offsets of the text.
  for (wchar_t& c : s) {
    if (c < 0x20 || c == 0x7F) c = L' ';
  }
  return s;
}

LogView::Rows LogView::wrap(HDC dc, const std::wstring& s) const {
  Rows rows;
  const int width = wrap_width();
  const int n = static_cast<int>(s.size());
  int pos = 0;
  if (n == 0) rows.emplace_back(0, 0);
  while (pos < n) {
    // No row holds more characters than the width has pixels: a long line is measured in slices.
    const int len = std::min(n - pos, std::max(width, 256));
    int fit = 0;
    SIZE size{};
    GetTextExtentExPointW(dc, s.c_str() + pos, len, width, &fit, nullptr, &size);
    if (fit >= n - pos) {
      rows.emplace_back(pos, n);
      break;
    }
    fit = std::max(fit, 1);
    if (high_surrogate(s[pos + fit - 1])) fit = fit > 1 ? fit - 1 : 2;
    // Break at the last space that fits (or right after the row), else inside the word.
    int brk = -1;
    for (int k = pos + fit; k > pos; --k) {
      if (s[k] == L' ') {
        brk = k;
        break;
      }
    }
    if (brk > pos) {
      const int end = trim_spaces(s, pos, brk);
      int next = brk;
      while (next < n && s[next] == L' ') ++next;
      rows.emplace_back(pos, end > pos ? end : brk);
      pos = next;
    } else {
      rows.emplace_back(pos, pos + fit);
      pos += fit;
    }
  }
  if (rows.empty()) rows.emplace_back(0, 0);  // a line of spaces only
  return rows;
}

int LogView::rows_of(HDC dc, std::size_t line) const {
  return static_cast<int>(wrap(dc, display_line(line)).size());
}

LogView::RowPos LogView::end_position(HDC dc) const {
  int need = visible_rows();
  for (std::size_t l = line_count(); l-- > 0;) {
    const int r = rows_of(dc, l);
    if (r >= need) return {l, r - need};
    need -= r;
  }
  return {0, 0};
}

bool LogView::at_end() const {
  settle();
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font());
  const RowPos e = end_position(dc);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  return top_.line > e.line || (top_.line == e.line && top_.row >= e.row);
}

void LogView::update_scrollbar(RowPos e) {
  // Thumb and range count lines; the page is the lines that the last view holds.
  const std::size_t n = line_count();
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = n == 0 ? 0 : static_cast<int>(std::min<std::size_t>(n - 1, INT_MAX));
  si.nPage = n == 0 ? 1 : static_cast<UINT>(n - e.line);
  si.nPos = static_cast<int>(std::min<std::size_t>(top_.line, INT_MAX));
  SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
}

void LogView::settle() const {
  if (!follow_) return;
  follow_ = false;
  const_cast<LogView*>(this)->scroll_to_end();
  // Once for what came since the last time, so that a reader is not asked for every batch.
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd_, OBJID_CLIENT, CHILDID_SELF);
}

void LogView::scroll_to(RowPos p) {
  settle();
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font());
  const RowPos e = end_position(dc);
  if (p.line > e.line || (p.line == e.line && p.row > e.row)) p = e;
  if (p.line < line_count()) p.row = std::clamp(p.row, 0, rows_of(dc, p.line) - 1);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  pinned_ = p.line == e.line && p.row == e.row;
  if (p.line != top_.line || p.row != top_.row) {
    top_ = p;
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  update_scrollbar(e);
}

void LogView::scroll_to_end() { scroll_to({SIZE_MAX, INT_MAX}); }

void LogView::scroll_rows(int delta) {
  const std::size_t n = line_count();
  if (n == 0) return;
  settle();
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font());
  const RowPos e = end_position(dc);
  RowPos p = top_;
  for (; delta > 0; --delta) {
    if (p.line > e.line || (p.line == e.line && p.row >= e.row)) break;
    if (p.row + 1 < rows_of(dc, p.line)) {
      ++p.row;
    } else if (p.line + 1 < n) {
      ++p.line;
      p.row = 0;
    }
  }
  for (; delta < 0; ++delta) {
    if (p.row > 0) {
      --p.row;
    } else if (p.line > 0) {
      --p.line;
      p.row = rows_of(dc, p.line) - 1;
    } else {
      break;
    }
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  scroll_to(p);
}

void LogView::append(std::string_view t) {
  if (t.empty()) return;
  const std::size_t base = text_.size();
  text_.append(t);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c != '\n' && c != '\r') continue;
    const std::size_t pos = base + i;
    if (c == '\n' && after_cr_ && lines_.back().start == pos) {
      // The LF of a CR LF whose CR came first, perhaps with the append before.
      lines_.back().start = pos + 1;
      after_cr_ = false;
      continue;
    }
    lines_.back().length = pos - lines_.back().start;
    lines_.push_back({pos + 1, 0});
    after_cr_ = c == '\r';
  }
  if (text_.back() != '\r' && text_.back() != '\n') after_cr_ = false;
  lines_.back().length = text_.size() - lines_.back().start;
  trim();
  follow_ = true;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void LogView::set_colors(COLORREF background, COLORREF foreground) {
  bg_ = background;
  fg_ = foreground;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

LogView::Pos LogView::hit(POINT pt) const {
  const std::size_t n = line_count();
  if (n == 0) return {};
  settle();
  const int rh = row_height(), m = margin();
  int k = std::max(0, (static_cast<int>(pt.y) - m) / rh);
  if (pt.y < m) k = 0;
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font());
  Pos result{n - 1, static_cast<int>(line_text(n - 1).size())};
  std::size_t line = top_.line;
  int row = top_.row;
  for (; line < n; ++line, row = 0) {
    const std::wstring s = display_line(line);
    const Rows rows = wrap(dc, s);
    if (row + k >= static_cast<int>(rows.size())) {
      k -= static_cast<int>(rows.size()) - row;
      continue;
    }
    const auto [b, e] = rows[row + k];
    const int x = static_cast<int>(pt.x) - m;
    int offset = e;
    if (e > b) {
      std::vector<int> ends(e - b);
      int fit = 0;
      SIZE size{};
      GetTextExtentExPointW(dc, s.c_str() + b, e - b, INT_MAX, &fit, ends.data(), &size);
      // The boundary nearest to the pointer: past the middle of a character is after it.
      offset = b;
      int left = 0;
      for (int i = 0; i < e - b; ++i) {
        if (x < (left + ends[i]) / 2) break;
        offset = b + i + 1;
        left = ends[i];
      }
      if (offset < e && offset > b && high_surrogate(s[offset - 1])) ++offset;
    }
    result = {line, offset};
    break;
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  return result;
}

void LogView::set_caret(Pos p, bool extend) {
  caret_ = p;
  if (!extend) anchor_ = p;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void LogView::drag_to(POINT pt) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int m = margin();
  if (pt.y < m) {
    scroll_rows(-1);
  } else if (pt.y >= rc.bottom - m) {
    scroll_rows(1);
  }
  POINT inside{pt.x, std::clamp<LONG>(pt.y, m, std::max<LONG>(m, rc.bottom - m - 1))};
  set_caret(hit(inside), true);
}

void LogView::select_all() {
  anchor_ = {0, 0};
  caret_ = {lines_.size() - 1, static_cast<int>(line_text(lines_.size() - 1).size())};
  InvalidateRect(hwnd_, nullptr, FALSE);
}

std::wstring LogView::selected_text() const {
  Pos a = anchor_, b = caret_;
  if (before(b, a)) std::swap(a, b);
  std::wstring out;
  for (std::size_t l = a.line; l <= b.line && l < lines_.size(); ++l) {
    const std::wstring s = line_text(l);
    const std::size_t from = l == a.line ? std::min<std::size_t>(a.offset, s.size()) : 0;
    const std::size_t to = l == b.line ? std::min<std::size_t>(b.offset, s.size()) : s.size();
    if (to > from) out.append(s, from, to - from);
    if (l != b.line) out += L"\r\n";
  }
  return out;
}

bool LogView::copy() const {
  const std::wstring t = selected_text();
  if (t.empty()) return false;
  if (!OpenClipboard(hwnd_)) return false;
  bool ok = false;
  EmptyClipboard();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * sizeof(wchar_t))) {
    if (void* p = GlobalLock(mem)) {
      std::copy(t.c_str(), t.c_str() + t.size() + 1, static_cast<wchar_t*>(p));
      GlobalUnlock(mem);
      ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    }
    if (!ok) GlobalFree(mem);
  }
  CloseClipboard();
  return ok;
}

std::wstring LogView::accessible_value() const {
  const std::size_t n = line_count();
  std::size_t first = 0;
  if (text_.size() > ACCESSIBLE_VALUE_BYTES) {
    const std::size_t from = text_.size() - ACCESSIBLE_VALUE_BYTES;
    first = static_cast<std::size_t>(
        std::partition_point(lines_.begin(), lines_.end(),
                             [from](const Line& l) { return l.start < from; }) -
        lines_.begin());
    first = std::min(first, n == 0 ? 0 : n - 1);
  }
  std::wstring out;
  for (std::size_t l = first; l < n; ++l) {
    if (l != first) out += L"\r\n";
    out += line_text(l);
  }
  return out;
}

void LogView::open_menu(POINT screen) {
  HMENU menu = CreatePopupMenu();
  const bool any = anchor_.line != caret_.line || anchor_.offset != caret_.offset;
  AppendMenuW(menu, MF_STRING | (any ? 0 : MF_GRAYED), 1, L"Kopieren");
  AppendMenuW(menu, MF_STRING, 2, L"Alles markieren");
  const int cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, screen.x,
                                 screen.y, 0, hwnd_, nullptr);
  DestroyMenu(menu);
  if (cmd == 1) copy();
  if (cmd == 2) select_all();
}

void LogView::paint(HDC target) {
  settle();
  RECT rc;
  GetClientRect(hwnd_, &rc);
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bmp =
      CreateCompatibleBitmap(target, std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom));
  HGDIOBJ old_bmp = SelectObject(dc, bmp);
  HBRUSH bg = CreateSolidBrush(bg_);
  FillRect(dc, &rc, bg);
  DeleteObject(bg);

  const int m = margin(), rh = row_height();
  HGDIOBJ old_font = SelectObject(dc, font());
  SetBkMode(dc, TRANSPARENT);
  IntersectClipRect(dc, m, m, rc.right - m, rc.bottom - m);
  Pos a = anchor_, b = caret_;
  if (before(b, a)) std::swap(a, b);
  const bool selection = before(a, b);
  const Palette& p = palette();
  SIZE space{};
  GetTextExtentPoint32W(dc, L" ", 1, &space);

  const std::size_t n = line_count();
  int y = m;
  for (std::size_t line = top_.line; line < n && y < rc.bottom - m; ++line) {
    const std::wstring s = display_line(line);
    const Rows rows = wrap(dc, s);
    const int first = line == top_.line ? std::min<int>(top_.row, static_cast<int>(rows.size()) - 1) : 0;
    // The part of this line that is selected; INT_MAX takes its line end in as well.
    int sel_from = -1, sel_to = -1;
    if (selection && line >= a.line && line <= b.line) {
      sel_from = line == a.line ? a.offset : 0;
      sel_to = line == b.line ? b.offset : INT_MAX;
    }
    for (int r = first; r < static_cast<int>(rows.size()) && y < rc.bottom - m; ++r, y += rh) {
      const auto [rb, re] = rows[r];
      // A row ends where the next begins: the spaces of a break belong to the row before.
      const int row_end = r + 1 < static_cast<int>(rows.size()) ? rows[r + 1].first : static_cast<int>(s.size());
      SetTextColor(dc, fg_);
      if (re > rb) TextOutW(dc, m, y, s.c_str() + rb, re - rb);
      const int from = std::max(sel_from, rb), to = std::min(sel_to, row_end);
      if (sel_from < 0 || from > to || (from == to && sel_to != INT_MAX)) continue;
      auto x_of = [&](int offset) {
        SIZE e{};
        const int count = std::min(offset, re) - rb;
        if (count > 0) GetTextExtentPoint32W(dc, s.c_str() + rb, count, &e);
        return m + static_cast<int>(e.cx);
      };
      RECT hl{x_of(from), y, x_of(to), y + rh};
      if (to == row_end && sel_to > row_end) hl.right += space.cx;  // the line end is selected
      if (hl.right <= hl.left) continue;
      HBRUSH hb = CreateSolidBrush(p.accent);
      FillRect(dc, &hl, hb);
      DeleteObject(hb);
      SetTextColor(dc, RGB(255, 255, 255));
      if (re > rb) ExtTextOutW(dc, m, y, ETO_CLIPPED, &hl, s.c_str() + rb, re - rb, nullptr);
    }
  }
  SelectClipRgn(dc, nullptr);
  if (GetFocus() == hwnd_) {
    // Keyboard focus: a thin frame in the theme's focus colour.
    HBRUSH fb = CreateSolidBrush(p.focus);
    FrameRect(dc, &rc, fb);
    DeleteObject(fb);
  }
  SelectObject(dc, old_font);
  BitBlt(target, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, old_bmp);
  DeleteObject(bmp);
  DeleteDC(dc);
}

LRESULT CALLBACK LogView::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<LogView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return guarded_answer([&] { return self->handle(msg, wp, lp); }, self->report_);
}

LRESULT LogView::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      settle();  // before BeginPaint, so that the move's own invalidation is painted now
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      paint(dc);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wp));
      return 0;
    case WM_SIZE: {
      // A new width wraps the lines anew; a view that showed the end keeps showing it.
      settle();
      if (pinned_) {
        scroll_to_end();
      } else {
        scroll_to(top_);
      }
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // The log's text is the window's text, as it was for the edit control: tools that read windows
    // (and the end-to-end test) get it the standard way.
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(platform::widen(text_).size());
    case WM_GETTEXT: {
      if (wp == 0 || lp == 0) return 0;
      const std::wstring w = platform::widen(text_);
      const std::size_t n = std::min<std::size_t>(w.size(), static_cast<std::size_t>(wp) - 1);
      auto* out = reinterpret_cast<wchar_t*>(lp);
      std::copy_n(w.data(), n, out);
      out[n] = L'\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETOBJECT:
      if (static_cast<LONG>(lp) == OBJID_CLIENT) {
        IAccessible* acc = new_log_view_accessible(hwnd_);
        const LRESULT r = LresultFromObject(IID_IAccessible, wp, acc);
        acc->Release();
        return r;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_VSCROLL: {
      const int page = visible_rows();
      switch (LOWORD(wp)) {
        case SB_LINEUP: scroll_rows(-1); break;
        case SB_LINEDOWN: scroll_rows(1); break;
        case SB_PAGEUP: scroll_rows(-page); break;
        case SB_PAGEDOWN: scroll_rows(page); break;
        case SB_TOP: scroll_to({0, 0}); break;
        case SB_BOTTOM: scroll_to_end(); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO si{};
          si.cbSize = sizeof si;
          si.fMask = SIF_TRACKPOS;
          GetScrollInfo(hwnd_, SB_VERT, &si);
          scroll_to({static_cast<std::size_t>(std::max(0, si.nTrackPos)), 0});
          break;
        }
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // Only the view under the pointer scrolls: a wheel turned over a neighbour is not ours.
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (WindowFromPoint(pt) != hwnd_) return 0;
      const int delta = GET_WHEEL_DELTA_WPARAM(wp);
      if ((delta > 0) != (wheel_rest_ > 0)) wheel_rest_ = 0;
      wheel_rest_ += delta;
      const int notches = wheel_rest_ / WHEEL_DELTA;
      wheel_rest_ -= notches * WHEEL_DELTA;
      UINT lines = 3;
      SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
      const int per_notch =
          lines == WHEEL_PAGESCROLL ? visible_rows() : static_cast<int>(std::min<UINT>(lines, 100));
      if (notches != 0) scroll_rows(-notches * per_notch);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd_);
      SetCapture(hwnd_);
      dragging_ = true;
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      set_caret(hit(pt), (wp & MK_SHIFT) != 0);
      SetTimer(hwnd_, DRAG_TIMER, 50, nullptr);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging_) drag_to({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_TIMER:
      if (wp == DRAG_TIMER && dragging_) {
        // Held still above or below the view, the selection goes on growing as it scrolls.
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(hwnd_, &pt);
        RECT rc;
        GetClientRect(hwnd_, &rc);
        if (pt.y < margin() || pt.y >= rc.bottom - margin()) drag_to(pt);
      }
      return 0;
    case WM_LBUTTONUP:
      if (dragging_) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      dragging_ = false;
      KillTimer(hwnd_, DRAG_TIMER);
      return 0;
    case WM_KEYDOWN: {
      const bool ctrl = GetKeyState(VK_CONTROL) < 0;
      switch (wp) {
        case VK_UP: scroll_rows(-1); return 0;
        case VK_DOWN: scroll_rows(1); return 0;
        case VK_PRIOR: scroll_rows(-visible_rows()); return 0;
        case VK_NEXT: scroll_rows(visible_rows()); return 0;
        case VK_HOME: scroll_to({0, 0}); return 0;
        case VK_END: scroll_to_end(); return 0;
        case 'A':
          if (ctrl) select_all();
          return 0;
        case 'C':
        case VK_INSERT:
          if (ctrl) copy();
          return 0;
      }
      break;
    }
    case WM_KEYUP:
      // The menu key: Wine's default procedure does not turn it into WM_CONTEXTMENU, Windows'
      // would, so it is handled here and not passed on.
      if (wp == VK_APPS) {
        SendMessageW(hwnd_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd_), -1);
        return 0;
      }
      break;
    case WM_CHAR:
      return 0;  // read-only
    case WM_COPY:
      copy();
      return 0;
    case WM_CONTEXTMENU: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (lp == -1) {  // the keyboard: under the view's top left corner
        pt = {margin(), margin()};
        ClientToScreen(hwnd_, &pt);
      }
      open_menu(pt);
      return 0;
    }
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

namespace {

// Reads through the window, not a view pointer kept: a reader may keep the object after the log
// is gone.
LogView* view_of(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  return reinterpret_cast<LogView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

const SimpleAccessibility LOG_ACCESSIBILITY{
    ROLE_SYSTEM_TEXT, [](HWND) -> long { return STATE_SYSTEM_READONLY; }, nullptr, nullptr,
    [](HWND h) {
      const LogView* v = view_of(h);
      return v ? v->accessible_name() : std::wstring();
    },
    [](HWND h) {
      const LogView* v = view_of(h);
      return v ? v->accessible_value() : std::wstring();
    }};

}  // namespace

IAccessible* new_log_view_accessible(HWND view) {
  return new_simple_accessible(view, LOG_ACCESSIBILITY);
}

}  // namespace gui::win32
