#include "gui/win32/controls.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include <map>
#include <stdexcept>
#include <tuple>

#include "gui/win32/check_list_accessible.h"
#include "gui/win32/window_moves.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "resource_ids.h"

namespace gui::win32 {

COLORREF parse_color(std::string_view c) {
  if (c == "white") return RGB(255, 255, 255);
  if (c == "black") return RGB(0, 0, 0);
  if (c.size() == 7 && c[0] == '#') {
    const unsigned long v = std::stoul(std::string(c.substr(1)), nullptr, 16);
    return RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
  }
  return RGB(255, 0, 255);  // loud on purpose: a colour name the program does not know
}

namespace {

constexpr COLORREF hex(unsigned v) { return RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff); }

const Palette LIGHT = {
    hex(0xffffff), hex(0x1b1f23), hex(0x5b6670), hex(0xa0a8b0),
    hex(0xf3f5f7), hex(0xe8edf1), hex(0xdce3e9), hex(0xc3ccd5), hex(0x1b1f23),
    hex(0x00639e), hex(0x0070b2), hex(0x004f7e), hex(0xffffff),
    hex(0x0a63a6), hex(0x1b1f23),
    hex(0xf3f5f7), hex(0xe4e8ec), hex(0xeef5fa), hex(0x8a96a3), hex(0x00639e),
    hex(0xb9c2cb), hex(0xd5dbe1),
    hex(0xcce4f7)};
const Palette DARK = {
    hex(0x202020), hex(0xe6e6e6), hex(0xa8a8a8), hex(0x6e6e6e),
    hex(0x2f2f2f), hex(0x3a3a3a), hex(0x454545), hex(0x4d4d4d), hex(0xe6e6e6),
    hex(0x2a72b0), hex(0x2e78b8), hex(0x256aa3), hex(0xffffff),
    hex(0x72b6ec), hex(0xe6e6e6),
    hex(0x2c2c2c), hex(0x363636), hex(0x30363c), hex(0x8a8a8a), hex(0x3d8fd1),
    hex(0x5a5a5a), hex(0x3c3c3c),
    hex(0x1f4a6e)};
const Palette* current = &LIGHT;

constexpr wchar_t PANEL_CLASS[] = L"CorvanePanel";

struct ButtonInfo {
  ButtonKind kind;
  std::function<void()> command;
  bool checked = false;
  bool hot = false;
  int access = -1;
  bool grouped = false;  // one of a row of switches: reached by Tab, no letter of its own
};
std::map<HWND, ButtonInfo>& buttons() {
  static std::map<HWND, ButtonInfo> m;
  return m;
}

bool forwards(UINT msg) {
  return msg == WM_COMMAND || msg == WM_DRAWITEM || msg == WM_NOTIFY || msg == WM_CTLCOLORSTATIC ||
         msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX || msg == WM_CTLCOLORBTN ||
         msg == WM_MEASUREITEM || msg == WM_CONTEXTMENU;
}

UINT dpi_of(HWND hwnd);

LRESULT CALLBACK panel_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* style = reinterpret_cast<PanelStyle*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_NCDESTROY:
      delete style;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (style) {
        const COLORREF bg = style->transparent_bg ? palette().window_bg : style->background;
        HBRUSH b = CreateSolidBrush(bg);
        FillRect(dc, &rc, b);
        DeleteObject(b);
        const int n = GetWindowTextLengthW(hwnd);
        if (n > 0) {
          std::wstring text(n + 1, L'\0');
          GetWindowTextW(hwnd, text.data(), n + 1);
          text.resize(n);
          SetBkMode(dc, TRANSPARENT);
          SetTextColor(dc, style->foreground);
          HGDIOBJ old = SelectObject(dc, style->font ? style->font : GetStockObject(DEFAULT_GUI_FONT));
          RECT tr = rc;
          tr.left += style->pad_left;
          tr.right -= style->pad_right;
          if (style->phrase_lines && (style->text_format & DT_WORDBREAK)) {
            text = phrase_lines_text(text);
          }
          DrawTextW(dc, text.c_str(), -1, &tr, style->text_format | DT_NOPREFIX);
          SelectObject(dc, old);
        }
        const bool hide_focus = SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS;
        if (style->on_key && GetFocus() == hwnd && !hide_focus) {
          // A solid frame in the label's own text colour: a dotted one is hard to see on the
          // selected tab's tint, in either theme.
          const int t = std::max(1, scale(2, dpi_of(hwnd)));
          RECT f = rc;
          InflateRect(&f, -t, -t);
          HBRUSH fb = CreateSolidBrush(style->foreground);
          for (int i = 0; i < t; ++i) {
            FrameRect(dc, &f, fb);
            InflateRect(&f, -1, -1);
          }
          DeleteObject(fb);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    case WM_GETDLGCODE:
      if (style && style->on_key) return DLGC_WANTARROWS;
      break;
    case WM_KEYDOWN:
      if (style && style->on_key) {
        auto fn = style->on_key;
        if (fn(static_cast<UINT>(wp))) return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
      // The focus frame comes and goes with the focus, and with the keyboard cues.
      if (style && style->on_key) InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_SETCURSOR:
      if (style && style->hand_cursor && LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_LBUTTONUP:
      if (style && style->on_click) {
        // The callback may destroy this very window (a dialog closing): copy it first.
        auto fn = style->on_click;
        fn();
        return 0;
      }
      break;
    case WM_GETOBJECT:
      if (const SimpleAccessibility* what = accessibility_of(hwnd)) {
        if (const LRESULT r = simple_get_object(hwnd, *what, wp, lp)) return r;
      }
      break;
    case WM_NCHITTEST:
      // Painted text without a click passes the mouse on, so that the owner sees it.
      if (style && !style->on_click && GetWindowTextLengthW(hwnd) > 0 &&
          (GetWindowLongW(hwnd, GWL_STYLE) & WS_CLIPCHILDREN) == 0) {
        return HTTRANSPARENT;
      }
      break;
    default:
      if (forwards(msg)) return SendMessageW(GetParent(hwnd), msg, wp, lp);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void register_panel() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = panel_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = PANEL_CLASS;
  RegisterClassExW(&wc);
  done = true;
}

LRESULT CALLBACK button_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = buttons().find(hwnd);
  auto prev = reinterpret_cast<WNDPROC>(GetPropW(hwnd, L"CorvanePrevProc"));
  if (it != buttons().end()) {
    switch (msg) {
      case WM_MOUSEMOVE:
        if (!it->second.hot) {
          it->second.hot = true;
          TRACKMOUSEEVENT t{};
          t.cbSize = sizeof t;
          t.dwFlags = TME_LEAVE;
          t.hwndTrack = hwnd;
          TrackMouseEvent(&t);
          InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
      case WM_MOUSELEAVE:
        it->second.hot = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        break;
      case WM_SETCURSOR:
        if (it->second.kind == ButtonKind::link || it->second.kind == ButtonKind::toggle) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          return TRUE;
        }
        break;
      case WM_ERASEBKGND:
        return 1;
      case WM_GETOBJECT:
        if (const SimpleAccessibility* what = accessibility_of(hwnd)) {
          if (const LRESULT r = simple_get_object(hwnd, *what, wp, lp)) return r;
        }
        break;
      case WM_NCDESTROY: {
        buttons().erase(it);
        RemovePropW(hwnd, L"CorvanePrevProc");
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
        return CallWindowProcW(prev, hwnd, msg, wp, lp);
      }
    }
  }
  return CallWindowProcW(prev, hwnd, msg, wp, lp);
}

void fill_round(HDC dc, const RECT& r, int radius, COLORREF fill, COLORREF border) {
  HBRUSH b = CreateSolidBrush(fill);
  HPEN p = CreatePen(PS_SOLID, 1, border);
  HGDIOBJ ob = SelectObject(dc, b);
  HGDIOBJ op = SelectObject(dc, p);
  RoundRect(dc, r.left, r.top, r.right, r.bottom, radius, radius);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(b);
  DeleteObject(p);
}

std::wstring window_text(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(n + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(n);
  return text;
}

const PanelStyle* panel_of(HWND hwnd) {
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  if (wcscmp(cls, PANEL_CLASS) != 0) return nullptr;
  return reinterpret_cast<PanelStyle*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

UINT dpi_of(HWND hwnd) {
  const UINT d = GetDpiForWindow(hwnd);
  return d ? d : 96;
}

}  // namespace

const SimpleAccessibility* accessibility_of(HWND control) {
  static const SimpleAccessibility toggle{
      ROLE_SYSTEM_CHECKBUTTON, [](HWND h) -> long { return toggle_checked(h) ? STATE_SYSTEM_CHECKED : 0; },
      L"Umschalten", [](HWND h) { SendMessageW(h, BM_CLICK, 0, 0); }};
  static const SimpleAccessibility link{ROLE_SYSTEM_LINK, nullptr, L"Klicken",
                                        [](HWND h) { SendMessageW(h, BM_CLICK, 0, 0); }};
  static const SimpleAccessibility tab{
      ROLE_SYSTEM_PAGETAB,
      [](HWND h) -> long { return panel_style(h).selected ? STATE_SYSTEM_SELECTED : 0; },
      L"Auswaehlen", [](HWND h) { SendMessageW(h, WM_LBUTTONUP, 0, 0); }};
  if (auto it = buttons().find(control); it != buttons().end()) {
    if (it->second.kind == ButtonKind::toggle) return &toggle;
    if (it->second.kind == ButtonKind::link) return &link;
    return nullptr;
  }
  if (const PanelStyle* p = panel_of(control); p && p->accessible_role == ROLE_SYSTEM_PAGETAB) {
    return &tab;
  }
  return nullptr;
}

const Palette& palette() { return *current; }
void set_palette_theme(UiTheme theme) { current = theme == UI_THEME_DARK ? &DARK : &LIGHT; }
bool dark_theme() { return current == &DARK; }

int scale(int px, UINT dpi) { return MulDiv(px, static_cast<int>(dpi), 96); }

namespace {
std::map<std::tuple<int, bool, UINT>, HFONT>& font_cache() {
  static std::map<std::tuple<int, bool, UINT>, HFONT> m;
  return m;
}
}  // namespace

namespace {
// Segoe UI where Windows has it; Tahoma, the older system font of the same size class, where it is
// missing (Wine), rather than whatever wide face the font mapper would pick.
const wchar_t* face_name() {
  static const wchar_t* face = [] {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy(lf.lfFaceName, L"Segoe UI");
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(
        dc, &lf,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
          *reinterpret_cast<bool*>(p) = true;
          return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found ? L"Segoe UI" : L"Tahoma";
  }();
  return face;
}
}  // namespace

HFONT ui_font(int points, bool bold, UINT dpi) {
  auto& cache = font_cache();
  const auto key = std::make_tuple(points, bold, dpi);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(points, static_cast<int>(dpi), 72);
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  wcscpy(lf.lfFaceName, face_name());
  HFONT f = CreateFontIndirectW(&lf);
  cache[key] = f;
  return f;
}

int line_height(HDC dc, HFONT font) {
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  return tm.tmHeight;
}

void place_child(HWND h, int x, int y, int w, int hgt) { place_window(h, x, y, w, hgt); }

SIZE text_size(HWND hwnd, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return {text.empty() ? 0 : r.right - r.left, r.bottom - r.top};
}

HWND create_panel(HWND parent, const std::wstring& text, const PanelStyle& style,
                  DWORD extra_style) {
  register_panel();
  // A panel that takes the keys is a control, a stop of the Tab order itself: the dialog manager
  // goes into a WS_EX_CONTROLPARENT window instead of stopping at it.
  const DWORD ex = style.on_key ? 0 : WS_EX_CONTROLPARENT;
  HWND hwnd = CreateWindowExW(ex, PANEL_CLASS, text.c_str(),
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | extra_style, 0, 0, 0, 0,
                              parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new PanelStyle(style)));
  return hwnd;
}

void set_tab_stop(HWND control, bool on) {
  if (!control) return;
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  const LONG wanted = on ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
  if (wanted != style) SetWindowLongW(control, GWL_STYLE, wanted);
}

PanelStyle& panel_style(HWND panel) {
  auto* s = reinterpret_cast<PanelStyle*>(GetWindowLongPtrW(panel, GWLP_USERDATA));
  if (!s) throw std::logic_error("not a panel");
  return *s;
}

HWND create_button(HWND parent, const std::wstring& text, ButtonKind kind,
                   std::function<void()> command) {
  HWND hwnd = CreateWindowExW(0, L"BUTTON", text.c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 0, parent,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return nullptr;
  buttons()[hwnd] = ButtonInfo{kind, std::move(command)};
  SetPropW(hwnd, L"CorvanePrevProc",
           reinterpret_cast<HANDLE>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC,
                                                      reinterpret_cast<LONG_PTR>(button_subclass))));
  return hwnd;
}

bool toggle_checked(HWND button) {
  auto it = buttons().find(button);
  return it != buttons().end() && it->second.checked;
}

void set_toggle_checked(HWND button, bool checked) {
  auto it = buttons().find(button);
  if (it == buttons().end()) return;
  it->second.checked = checked;
  InvalidateRect(button, nullptr, FALSE);
}

bool handle_button_command(HWND control, WORD code) {
  auto it = buttons().find(control);
  // Owner-drawn buttons report a second click within the double-click time as BN_DOUBLECLICKED
  // instead of BN_CLICKED: it is a click all the same. (Only buttons are in the table, so a list
  // box's LBN_DBLCLK, which has the same value, never gets here.)
  if (it == buttons().end() || (code != BN_CLICKED && code != BN_DOUBLECLICKED)) return false;
  if (it->second.kind == ButtonKind::toggle) {
    it->second.checked = !it->second.checked;
    InvalidateRect(control, nullptr, FALSE);
  }
  auto fn = it->second.command;  // the command may destroy the button
  if (fn) fn();
  return true;
}

SIZE button_size(HWND button, UINT dpi) {
  auto it = buttons().find(button);
  const ButtonKind kind = it == buttons().end() ? ButtonKind::normal : it->second.kind;
  const SIZE t = text_size(button, ui_font(9, false, dpi), window_text(button));
  switch (kind) {
    case ButtonKind::link:
      return {t.cx + scale(4, dpi), t.cy + scale(4, dpi)};
    case ButtonKind::toggle:
      return {t.cx + scale(44 + 8, dpi), std::max<LONG>(t.cy, scale(20, dpi)) + scale(4, dpi)};
    case ButtonKind::primary:
      return {t.cx + scale(28, dpi), std::max<LONG>(t.cy + scale(12, dpi), scale(30, dpi))};
    case ButtonKind::normal:
      break;
  }
  return {std::max<LONG>(t.cx + scale(20, dpi), scale(72, dpi)),
          std::max<LONG>(t.cy + scale(12, dpi), scale(30, dpi))};
}

bool draw_button(const DRAWITEMSTRUCT& item) {
  auto it = buttons().find(item.hwndItem);
  if (item.CtlType != ODT_BUTTON || it == buttons().end()) return false;
  const ButtonInfo& info = it->second;
  const Palette& p = palette();
  const UINT dpi = dpi_of(item.hwndItem);
  HDC dc = item.hDC;
  RECT rc = item.rcItem;
  const bool pressed = item.itemState & ODS_SELECTED;
  const bool disabled = item.itemState & ODS_DISABLED;
  const bool focused = (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT);

  // The background behind the rounded shape: the colour of whatever the button sits on.
  HWND parent = GetParent(item.hwndItem);
  const PanelStyle* on = panel_of(parent);
  const COLORREF behind = on && !on->transparent_bg ? on->background : p.window_bg;
  HBRUSH bb = CreateSolidBrush(behind);
  FillRect(dc, &rc, bb);
  DeleteObject(bb);

  // The text with its access letter marked for DrawText (other ampersands doubled); the letter
  // is underlined only while the system shows access keys.
  const std::wstring plain = window_text(item.hwndItem);
  std::wstring text;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (static_cast<int>(i) == info.access) text += L'&';
    if (plain[i] == L'&') text += L'&';
    text += plain[i];
  }
  const UINT prefix = item.itemState & ODS_NOACCEL ? DT_HIDEPREFIX : 0;
  HGDIOBJ old_font = SelectObject(dc, ui_font(9, false, dpi));
  SetBkMode(dc, TRANSPARENT);
  const int radius = scale(6, dpi);

  switch (info.kind) {
    case ButtonKind::normal:
    case ButtonKind::primary: {
      const bool primary = info.kind == ButtonKind::primary;
      COLORREF fill = primary ? (pressed ? p.primary_pressed : info.hot ? p.primary_hot : p.primary_bg)
                              : (pressed ? p.button_pressed : info.hot ? p.button_hot : p.button_bg);
      COLORREF border = primary ? fill : p.button_border;
      COLORREF fg = primary ? p.primary_text : p.button_text;
      if (disabled) {
        fill = p.button_bg;
        border = p.button_border;
        fg = p.disabled_text;
      }
      RECT shape = rc;
      fill_round(dc, shape, radius, fill, border);
      SetTextColor(dc, fg);
      DrawTextW(dc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | prefix);
      if (focused) {
        RECT f = rc;
        InflateRect(&f, -scale(3, dpi), -scale(3, dpi));
        SetTextColor(dc, p.text);
        DrawFocusRect(dc, &f);
      }
      break;
    }
    case ButtonKind::link: {
      SetTextColor(dc, disabled ? p.disabled_text : p.link);
      HFONT base = ui_font(9, false, dpi);
      LOGFONTW lf{};
      GetObjectW(base, sizeof lf, &lf);
      lf.lfUnderline = info.hot || focused;
      HFONT f = CreateFontIndirectW(&lf);
      HGDIOBJ o = SelectObject(dc, f);
      DrawTextW(dc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | prefix);
      SelectObject(dc, o);
      DeleteObject(f);
      break;
    }
    case ButtonKind::toggle: {
      const int tw = scale(36, dpi), th = scale(18, dpi);
      RECT track{rc.left + scale(2, dpi), 0, 0, 0};
      track.top = rc.top + (rc.bottom - rc.top - th) / 2;
      track.right = track.left + tw;
      track.bottom = track.top + th;
      const COLORREF on = p.accent;
      fill_round(dc, track, th, info.checked ? on : (dark_theme() ? hex(0x3a3a3a) : hex(0xffffff)),
                 info.checked ? on : p.switch_off);
      const int knob = th - scale(6, dpi);
      RECT k;
      k.top = track.top + scale(3, dpi);
      k.bottom = k.top + knob;
      k.left = info.checked ? track.right - scale(3, dpi) - knob : track.left + scale(3, dpi);
      k.right = k.left + knob;
      HBRUSH kb = CreateSolidBrush(info.checked ? RGB(255, 255, 255) : p.switch_off);
      HPEN kp = CreatePen(PS_SOLID, 1, info.checked ? RGB(255, 255, 255) : p.switch_off);
      HGDIOBJ ob = SelectObject(dc, kb), op = SelectObject(dc, kp);
      Ellipse(dc, k.left, k.top, k.right, k.bottom);
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(kb);
      DeleteObject(kp);
      RECT tr = rc;
      tr.left = track.right + scale(8, dpi);
      const COLORREF fg = disabled ? p.disabled_text : p.text;
      SetTextColor(dc, fg);
      DrawTextW(dc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | prefix);
      if (focused) {
        RECT f = tr;
        DrawTextW(dc, text.c_str(), -1, &f, DT_LEFT | DT_SINGLELINE | DT_CALCRECT | prefix);
        OffsetRect(&f, 0, (tr.bottom - tr.top - (f.bottom - f.top)) / 2);
        InflateRect(&f, scale(2, dpi), 0);
        DrawFocusRect(dc, &f);
      }
      break;
    }
  }
  SelectObject(dc, old_font);
  return true;
}

AlphaImage::~AlphaImage() {
  if (scaled_) DeleteObject(scaled_);
}

void AlphaImage::draw(HDC dc, const RECT& where) const {
  const int w = where.right - where.left, h = where.bottom - where.top;
  if (w <= 0 || h <= 0) return;
  if (!scaled_ || scaled_w_ != w || scaled_h_ != h) {
    if (scaled_) DeleteObject(scaled_);
    scaled_ = nullptr;
    const BitmapImage copy = resample(image_, w, h);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // rows top to bottom, as the image holds them
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) {
      if (bmp) DeleteObject(bmp);
      return;  // no memory for the bitmap: the header stays without its logo this time
    }
    std::memcpy(bits, copy.bgra.data(), copy.bgra.size());
    scaled_ = bmp;
    scaled_w_ = w;
    scaled_h_ = h;
  }
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, scaled_);
  // GDI's own export: the same blend as msimg32's AlphaBlend, which only forwards to it, without a
  // further DLL (msimg32 is no KnownDLL).
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  GdiAlphaBlend(dc, where.left, where.top, w, h, mem, 0, 0, w, h, blend);
  SelectObject(mem, old);
  DeleteDC(mem);
}

std::shared_ptr<AlphaImage> load_image_resource(int id) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(self, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(self, found);
  if (!data || size == 0) return nullptr;
  auto image = parse_bitmap_resource(std::string_view(static_cast<const char*>(data), size));
  if (!image) return nullptr;
  return std::make_shared<AlphaImage>(std::move(*image));
}

namespace {

HICON fill_icon(int px, COLORREF fill) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = px;
  bi.bmiHeader.biHeight = -px;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return nullptr;
  }
  const DWORD pixel = 0xFF000000u | (DWORD{GetRValue(fill)} << 16) | (DWORD{GetGValue(fill)} << 8) |
                      GetBValue(fill);
  std::fill_n(static_cast<DWORD*>(bits), static_cast<std::size_t>(px) * px, pixel);
  HBITMAP mask = CreateBitmap(px, px, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  if (mask) DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace

HICON load_program_icon(int px, COLORREF fallback) {
  HMODULE self = GetModuleHandleW(nullptr);
  HICON icon = nullptr;
  // Scaled down from the next larger frame (the frames are 16 to 256 pixels) rather than up from a
  // smaller one, which LoadImage would do for sizes between the frames (20 at 120 DPI, say).
  // The toolchain's import library lacks the function; comctl32 (version 6, the manifest's) is
  // loaded already, so it is only looked up in it, never loaded by name.
  using ScaleDown = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  const auto scale_down = comctl ? reinterpret_cast<ScaleDown>(reinterpret_cast<void*>(
                                       GetProcAddress(comctl, "LoadIconWithScaleDown")))
                                 : nullptr;
  if (!scale_down || FAILED(scale_down(self, MAKEINTRESOURCEW(CORVANE_ICON), px, px, &icon)) ||
      !icon) {
    icon = nullptr;
    icon = static_cast<HICON>(
        LoadImageW(self, MAKEINTRESOURCEW(CORVANE_ICON), IMAGE_ICON, px, px, LR_DEFAULTCOLOR));
  }
  return icon ? icon : fill_icon(px, fallback);
}

std::string exe_dir() {
  const std::string self = platform::own_executable_path();
  return self.substr(0, self.find_last_of("\\/"));
}

LRESULT guarded_answer(const std::function<LRESULT()>& handle,
                       const std::function<void(const std::exception&)>& report) {
  LRESULT result = 0;
  guard([&] { result = handle(); }, report);
  return result;
}

void guard(const std::function<void()>& fn,
           const std::function<void(const std::exception&)>& report) {
  try {
    fn();
  } catch (const std::exception& e) {
    try {
      report(e);
    } catch (...) {
    }
  } catch (...) {
    try {
      report(std::runtime_error("unbekannter Fehler"));
    } catch (...) {
    }
  }
}

std::wstring phrase_lines_text(const std::wstring& text) {
  static constexpr std::wstring_view bar = L"  |  ";
  std::wstring out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(bar, from)) != std::wstring::npos; from = at + bar.size()) {
    out.append(text, from, at - from);
    out += L"\n";
  }
  out.append(text, from, std::wstring::npos);
  return out;
}

void set_access_key(HWND button, int index) {
  auto it = buttons().find(button);
  if (it == buttons().end()) return;
  it->second.access = index;
  InvalidateRect(button, nullptr, FALSE);
}

wchar_t access_key(HWND button) {
  auto it = buttons().find(button);
  if (it == buttons().end() || it->second.access < 0) return 0;
  const std::wstring text = window_text(button);
  if (it->second.access >= static_cast<int>(text.size())) return 0;
  return static_cast<wchar_t>(towupper(text[it->second.access]));
}

void assign_access_keys(const std::vector<HWND>& list, std::wstring& taken) {
  auto usable = [&](wchar_t c) {
    const wchar_t u = static_cast<wchar_t>(towupper(c));
    return ((u >= L'A' && u <= L'Z') || (u >= L'0' && u <= L'9')) &&
           taken.find(u) == std::wstring::npos;
  };
  for (HWND b : list) {
    if (in_switch_group(b)) continue;
    const std::wstring text = window_text(b);
    int chosen = -1;
    for (std::size_t i = 0; i < text.size() && chosen < 0; ++i) {
      const bool word_start = i == 0 || text[i - 1] == L' ' || text[i - 1] == L'-';
      if (word_start && usable(text[i])) chosen = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < text.size() && chosen < 0; ++i) {
      if (usable(text[i])) chosen = static_cast<int>(i);
    }
    if (chosen >= 0) taken += static_cast<wchar_t>(towupper(text[chosen]));
    set_access_key(b, chosen);
  }
}

void set_in_switch_group(HWND button) {
  auto it = buttons().find(button);
  if (it != buttons().end()) it->second.grouped = true;
}

bool in_switch_group(HWND button) {
  auto it = buttons().find(button);
  return it != buttons().end() && it->second.grouped;
}

std::vector<HWND> buttons_below(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (buttons().count(c)) out.push_back(c);
    for (HWND inner : buttons_below(c)) out.push_back(inner);
  }
  return out;
}

}  // namespace gui::win32
