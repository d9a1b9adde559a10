#include "gui/win32/help_window.h"

#include <algorithm>
using std::max;
using std::min;

#include <dwmapi.h>
#include <uxtheme.h>

#include <memory>
#include <vector>

#include "gui/win32/controls.h"
#include "platform/text.h"
#include "resource_ids.h"

namespace gui::win32 {
namespace {

struct HelpState {
  HelpDialog dialog;
  UINT dpi = 96;
  std::function<void(const std::exception&)> report;
  std::shared_ptr<AlphaImage> logo;
  RECT logo_rc{};
  std::vector<int> separators;  // y of each line
  int width = 0;
  HWND hwnd = nullptr;
  HWND text = nullptr;
  HBRUSH text_bg = nullptr;
};

constexpr wchar_t TEXT_PROP[] = L"CorvaneHelpText";

int S(const HelpState& s, int px) { return scale(px, s.dpi); }

LRESULT CALLBACK help_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = reinterpret_cast<HelpState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!s) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    // The window owns its state: it ends with it.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    RemovePropW(hwnd, TEXT_PROP);
    if (s->text_bg) DeleteObject(s->text_bg);
    delete s;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  LRESULT result = 0;
  bool handled = false;
  guard(
      [&] {
        switch (msg) {
          case WM_ERASEBKGND:
            result = 1;
            handled = true;
            return;
          case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT rc;
            GetClientRect(hwnd, &rc);
            HBRUSH bg = CreateSolidBrush(palette().window_bg);
            FillRect(dc, &rc, bg);
            DeleteObject(bg);
            HPEN pen = CreatePen(PS_SOLID, 1, palette().border);
            HGDIOBJ op = SelectObject(dc, pen);
            for (int y : s->separators) {
              MoveToEx(dc, S(*s, 20), y, nullptr);
              LineTo(dc, rc.right - S(*s, 20), y);
            }
            SelectObject(dc, op);
            DeleteObject(pen);
            if (s->logo) s->logo->draw(dc, s->logo_rc);
            EndPaint(hwnd, &ps);
            handled = true;
            return;
          }
          case WM_SETCURSOR: {
            POINT pt;
            GetCursorPos(&pt);
            ScreenToClient(hwnd, &pt);
            if (s->logo && LOWORD(lp) == HTCLIENT && PtInRect(&s->logo_rc, pt)) {
              SetCursor(LoadCursorW(nullptr, IDC_HAND));
              result = TRUE;
              handled = true;
            }
            return;
          }
          case WM_LBUTTONUP: {
            POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            if (s->logo && PtInRect(&s->logo_rc, pt) && s->dialog.on_logo) s->dialog.on_logo();
            handled = true;
            return;
          }
          case WM_DRAWITEM:
            if (draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) {
              result = TRUE;
              handled = true;
            }
            return;
          case WM_COMMAND:
            if (LOWORD(wp) == IDCANCEL && !lp) {
              DestroyWindow(hwnd);
              handled = true;
              return;
            }
            if (lp && handle_button_command(reinterpret_cast<HWND>(lp), HIWORD(wp))) handled = true;
            return;
          case WM_CTLCOLORSTATIC:
            // The read-only help text in the theme's colours.
            if (reinterpret_cast<HWND>(lp) == s->text) {
              HDC dc = reinterpret_cast<HDC>(wp);
              SetTextColor(dc, palette().text);
              SetBkColor(dc, palette().window_bg);
              if (!s->text_bg) s->text_bg = CreateSolidBrush(palette().window_bg);
              result = reinterpret_cast<LRESULT>(s->text_bg);
              handled = true;
            }
            return;
          case WM_CLOSE:
            DestroyWindow(hwnd);
            handled = true;
            return;
        }
      },
      s->report);
  return handled ? result : DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void apply_help_theme(HWND help) {
  auto* s = reinterpret_cast<HelpState*>(GetWindowLongPtrW(help, GWLP_USERDATA));
  if (!s) return;
  const BOOL dark = dark_theme();
  DwmSetWindowAttribute(help, 20, &dark, sizeof dark);
  if (s->text_bg) DeleteObject(s->text_bg);
  s->text_bg = nullptr;  // made anew in the new colour at the next paint
  if (s->text) SetWindowTheme(s->text, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
  for (HWND c = GetWindow(help, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[32] = {};
    GetClassNameW(c, cls, 32);
    if (wcscmp(cls, L"CorvanePanel") == 0) panel_style(c).foreground = palette().text;
  }
  RedrawWindow(help, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
}

HWND help_text_control(HWND help) {
  return reinterpret_cast<HWND>(GetPropW(help, TEXT_PROP));
}

HWND open_help_window(HWND owner, const HelpDialog& dialog, UINT dpi, HICON icon_big,
                      HICON icon_small, const std::function<void(const std::exception&)>& report) {
  static bool registered = false;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = help_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = HELP_CLASS_NAME;
    RegisterClassExW(&wc);
    registered = true;
  }
  auto state = std::make_unique<HelpState>();
  HelpState& s = *state;
  s.dialog = dialog;
  s.dpi = dpi;
  s.report = report;
  if (dialog.on_logo) s.logo = load_image_resource(IDB_HELP_LOGO);

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  HWND hwnd = CreateWindowExW(ex, HELP_CLASS_NAME, platform::widen(dialog.title).c_str(), style, 0, 0,
                              100, 100, owner, nullptr, instance, nullptr);
  if (!hwnd) return nullptr;
  s.hwnd = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
  if (icon_big) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_big));
  if (icon_small) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small));
  const BOOL dark = dark_theme();
  DwmSetWindowAttribute(hwnd, 20, &dark, sizeof dark);

  // Top to bottom, left-aligned, inside a margin of 20.
  const int margin = S(s, 20);
  const int wrap = S(s, 480);
  int y = margin;
  int width = wrap;
  auto text_block = [&](const std::string& text, int points, bool bold, int above, int below,
                        bool wrapped) {
    y += above;
    HFONT font = ui_font(points, bold, dpi);
    PanelStyle st;
    st.transparent_bg = true;
    st.foreground = palette().text;
    st.font = font;
    st.text_format = wrapped ? (DT_LEFT | DT_WORDBREAK) : (DT_LEFT | DT_SINGLELINE);
    const std::wstring w = platform::widen(text);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, wrap, 0};
    DrawTextW(dc, w.c_str(), -1, &r,
              DT_CALCRECT | DT_NOPREFIX | (wrapped ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    HWND label = create_panel(hwnd, w, st);
    MoveWindow(label, margin, y, wrapped ? wrap : r.right - r.left, r.bottom - r.top, FALSE);
    width = std::max<int>(width, r.right - r.left);
    y += r.bottom - r.top + below;
  };
  text_block(dialog.heading, 13, true, 0, 0, false);
  text_block(dialog.version_line, 9, false, S(s, 2), S(s, 6), false);
  y += S(s, 12);
  HelpState* sp = &s;
  HWND check = create_button(hwnd, platform::widen(dialog.check_button), ButtonKind::normal,
                             [sp] {
                               if (sp->dialog.on_check) sp->dialog.on_check();
                             });
  const SIZE cs = button_size(check, dpi);
  MoveWindow(check, margin, y, cs.cx, cs.cy, FALSE);
  y += cs.cy;
  y += S(s, 12);
  s.separators.push_back(y);
  y += 1 + S(s, 12);
  text_block(dialog.description, 9, false, 0, 0, true);
  if (!dialog.sections.empty()) {
    // The help itself: a read-only text that scrolls, takes the keyboard, and can be selected and
    // copied, and that screen readers read as text.
    y += S(s, 10);
    std::wstring text;
    for (const auto& section : dialog.sections) {
      if (!text.empty()) text += L"\r\n";
      text += platform::widen(section.heading) + L"\r\n" + platform::widen(section.text) + L"\r\n";
    }
    s.text = CreateWindowExW(0, L"EDIT", text.c_str(),
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE |
                                 ES_READONLY | ES_AUTOVSCROLL,
                             margin, y, wrap, S(s, 300), hwnd, nullptr, instance, nullptr);
    if (s.text) {
      SendMessageW(s.text, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font(9, false, dpi)), FALSE);
      SetWindowTheme(s.text, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
      SetPropW(hwnd, TEXT_PROP, s.text);
      y += S(s, 300);
    }
  }
  y += S(s, 12);
  s.separators.push_back(y);
  y += 1 + S(s, 12);
  text_block(dialog.created_by, 9, false, 0, 0, false);
  if (s.logo) {
    y += S(s, 2);
    const int lw = S(s, s.logo->width());
    const int lh = S(s, s.logo->height());
    s.logo_rc = {margin, y, margin + lw, y + lh};
    y += lh + S(s, 2);
  }
  text_block(dialog.author, 9, false, 0, 0, false);
  y += S(s, 16);
  HWND close = create_button(hwnd, platform::widen(dialog.close_button), ButtonKind::normal,
                             [hwnd] { PostMessageW(hwnd, WM_CLOSE, 0, 0); });
  const SIZE bs = button_size(close, dpi);
  MoveWindow(close, margin + width - bs.cx, y, bs.cx, bs.cy, FALSE);
  y += bs.cy + margin;
  s.width = width + 2 * margin;

  RECT outer{0, 0, s.width, y};
  AdjustWindowRectExForDpi(&outer, style, FALSE, ex, dpi);
  const Point at = dialog.place ? dialog.place(Size{s.width, y}) : Point{0, 0};
  SetWindowPos(hwnd, nullptr, at.x, at.y, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(close);
  return hwnd;
}

}  // namespace gui::win32
