/*
 * Builds two popups by hand: labels and controls are measured as they are added, a running y
 * collects the height, and the window gets its final size only after that. Both start hidden,
 * disable an enabled owner and are then shown. The offer runs its own message loop and returns the
 * choice that offer_proc or a button handler left in an OfferState reached through the window's
 * user data. The download window returns at once as an object, leaves message handling to the
 * thread's own loop and stays until close() or its destructor.
 */
#include "gui/win32/update_dialogs.h"

#include <commctrl.h>
#include <dwmapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/constants.h"
#include "gui/win32/controls.h"
#include "gui/win32/progress_bar.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

// Used to create the window and again in size_and_place() to compute the frame, so both must name
// the same styles. Without WS_VISIBLE the window stays hidden until ShowWindow.
constexpr DWORD DIALOG_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD DIALOG_EX_STYLE = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int MARGIN = 20;
constexpr int NOTES_WRAP = 360;
constexpr int BUTTON_GAP = 6;
constexpr int BAR_LENGTH = 320;
constexpr int BAR_HEIGHT = 18;

// The procedures answer WM_ERASEBKGND with 1, so the background is drawn here alone and does not
// flicker. BeginPaint also validates the update region; without it WM_PAINT would keep coming. The
// brush is made for each paint and so follows the current palette.
void paint_background(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  HBRUSH bg = CreateSolidBrush(palette().window_bg);
  FillRect(dc, &rc, bg);
  DeleteObject(bg);
  EndPaint(hwnd, &ps);
}

// Can be called before each dialog: a class that is already registered is left as it is. No
// background brush is set, since paint_background() fills the client area.
void register_class(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &wc)) return;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

// The 100 x 100 size is a placeholder until size_and_place(). Returns null when creation fails,
// which the two callers treat differently. WM_SETICON does not hand over ownership, so the icons
// in `look` must outlive the window.
HWND create_dialog_window(const wchar_t* class_name, HWND owner, const DialogLook& look) {
  HWND hwnd = CreateWindowExW(DIALOG_EX_STYLE, class_name, platform::widen(APP_TITLE).c_str(),
                              DIALOG_STYLE, 0, 0, 100, 100, owner, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return nullptr;
  if (look.icon_big) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(look.icon_big));
  if (look.icon_small) {
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(look.icon_small));
  }
  const BOOL dark = dark_theme();
  // The result is ignored: where the attribute is not supported, only the colour of the title bar
  // differs.
  DwmSetWindowAttribute(hwnd, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof dark);
  return hwnd;
}

// Gives the window the outer size for a client area of `width` x `height`, then lets the caller
// place it.
void size_and_place(HWND hwnd, int width, int height, const DialogLook& look) {
  // The adjustment moves left and top below zero, so the outer size is a difference: {-8, -31,
  // 408, 208} gives 416 x 239. The placing callback runs last and can measure the final window.
  RECT outer{0, 0, width, height};
  AdjustWindowRectExForDpi(&outer, DIALOG_STYLE, FALSE, DIALOG_EX_STYLE, look.dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (look.place) look.place(hwnd);
}

// A text label at (x, y); `wrap` > 0 breaks it into lines of at most that width. Returns its size.
SIZE add_label(HWND parent, const std::string& text, HFONT font, COLORREF color, int x, int y,
               int wrap) {
  // The text is measured with the same font and format flags that the panel gets for drawing; if
  // they differed, the label could be cut off. DT_NOPREFIX keeps an ampersand in the text visible.
  const std::wstring w = platform::widen(text);
  HDC dc = GetDC(parent);
  HGDIOBJ old = SelectObject(dc, font);
  // When wrapping, the given width is the limit and the height grows. On a single line the right
  // edge starts at 0 and DT_CALCRECT moves it to the end of the text.
  RECT r{0, 0, wrap > 0 ? wrap : 0, 0};
  const UINT format = DT_LEFT | DT_NOPREFIX | (wrap > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  DrawTextW(dc, w.c_str(), -1, &r, DT_CALCRECT | format);
  SelectObject(dc, old);
  ReleaseDC(parent, dc);
  PanelStyle st;
  st.transparent_bg = true;
  st.foreground = color;
  st.font = font;
  st.text_format = format;
  HWND label = create_panel(parent, w, st);
  const SIZE size{r.right - r.left, r.bottom - r.top};
  MoveWindow(label, x, y, size.cx, size.cy, FALSE);
  return size;
}

// --- the offer ---

struct OfferState {
  // Starts as `later`, so a loop that ends without a decision does not count as skip or update.
  Ui::UpdateOfferChoice choice = Ui::UpdateOfferChoice::later;
  std::function<void(const std::exception&)> report;
};

// Messages sent during creation arrive before the user data is set and take the default path. The
// lambda given to guard returns nothing, so its outcome leaves through `result` and `handled`; a
// message not marked handled goes on to DefWindowProcW.
LRESULT CALLBACK offer_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = reinterpret_cast<OfferState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!s) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  bool handled = false;
  guard(
      [&] {
        switch (msg) {
          case WM_ERASEBKGND:
            result = 1;
            handled = true;
            return;
          case WM_PAINT:
            paint_background(hwnd);
            handled = true;
            return;
          case WM_DRAWITEM:
            if (draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) {
              result = TRUE;
              handled = true;
            }
            return;
          case WM_COMMAND:
            // Escape, like the title bar's close button, counts as "later".
            if (LOWORD(wp) == IDCANCEL && !lp) {
              s->choice = Ui::UpdateOfferChoice::later;
              DestroyWindow(hwnd);
              handled = true;
              return;
            }
            if (lp && handle_button_command(reinterpret_cast<HWND>(lp), HIWORD(wp))) handled = true;
            return;
          case WM_CLOSE:
            s->choice = Ui::UpdateOfferChoice::later;
            DestroyWindow(hwnd);
            handled = true;
            return;
        }
      },
      s->report);
  return handled ? result : DefWindowProcW(hwnd, msg, wp, lp);
}

// --- the download ---

class DownloadWindow final : public Ui::DownloadDialog {
 public:
  // `owner_was_enabled` must be read before the owner is disabled; it decides whether close() may
  // enable the owner again.
  DownloadWindow(HWND owner, HWND hwnd, HWND bar, bool owner_was_enabled)
      : owner_(owner), hwnd_(hwnd), bar_(bar), owner_was_enabled_(owner_was_enabled) {}
  ~DownloadWindow() override {
    // Windows belong to the thread that made them; a last reference let go elsewhere leaves it.
    if (hwnd_ && GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId()) close();
  }

  Size size() const override {
    RECT c;
    GetClientRect(hwnd_, &c);
    return {c.right, c.bottom};
  }
  // Measures from the outer top edge to the client area, so the upper frame is included: an outer
  // top of 100 and a client origin at 131 give 31.
  int title_bar_height() const override {
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    RECT outer;
    GetWindowRect(hwnd_, &outer);
    return origin.y - outer.top;
  }
  void move_to(Point p) override {
    SetWindowPos(hwnd_, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Values outside 0 to 100 are clamped, so 130 is sent as 100. After close() the handle is null
  // and a late progress report is dropped.
  void set_progress(int percent) override {
    if (hwnd_ && IsWindow(bar_)) SendMessageW(bar_, PBM_SETPOS, std::clamp(percent, 0, 100), 0);
  }
  // A second call does nothing, because hwnd_ is cleared. The IsWindow tests matter because
  // destroying an owner also destroys the windows it owns. An owner that was already disabled when
  // the dialog opened stays so and is not brought forward.
  void close() override {
    if (!hwnd_) return;
    // The owner first, so that the system gives it the activation back.
    if (owner_was_enabled_ && IsWindow(owner_)) EnableWindow(owner_, TRUE);
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    if (owner_was_enabled_ && IsWindow(owner_)) SetForegroundWindow(owner_);
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND owner_, hwnd_, bar_;
  bool owner_was_enabled_;
};

// Needs no user data, as nothing here depends on the dialog object. WM_CLOSE must not reach
// DefWindowProcW, which would destroy the window.
LRESULT CALLBACK download_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      paint_background(hwnd);
      return 0;
    case WM_CLOSE:
      // The download cannot be stopped: its close button does nothing.
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL && !lp) return 0;
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// If the window cannot be created, the answer is `later` and the owner has not been touched.
Ui::UpdateOfferChoice run_update_offer_window(HWND owner, const Ui::UpdateOfferRequest& request,
                                              const DialogLook& look) {
  register_class(UPDATE_OFFER_CLASS_NAME, offer_proc);
  OfferState s;
  s.report = look.report;
  HWND hwnd = create_dialog_window(UPDATE_OFFER_CLASS_NAME, owner, look);
  if (!hwnd) return Ui::UpdateOfferChoice::later;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
  const UINT dpi = look.dpi;
  const auto S = [dpi](int px) { return scale(px, dpi); };

  // Top to bottom, left-aligned, inside the margin.
  const int margin = S(MARGIN);
  int y = margin;
  int width = 0;
  SIZE t = add_label(hwnd, request.heading, ui_font(10, true, dpi), palette().text, margin, y, 0);
  width = std::max<int>(width, t.cx);
  y += t.cy + S(2);
  t = add_label(hwnd, request.version_line, ui_font(9, false, dpi), palette().muted_text, margin, y, 0);
  width = std::max<int>(width, t.cx);
  y += t.cy + S(8);
  // Empty notes add neither a label nor a gap. Only the notes wrap; a long heading or version line
  // widens the dialog instead.
  if (!request.notes.empty()) {
    t = add_label(hwnd, request.notes, ui_font(9, false, dpi), palette().text, margin, y,
                  S(NOTES_WRAP));
    width = std::max<int>(width, t.cx);
    y += t.cy + S(8);
  }
  y += S(8);

  // `label` points into the request, which stays alive for the whole call. The order of the list
  // is the order on screen, and its last entry gets the focus.
  struct Choice {
    const std::string* label;
    Ui::UpdateOfferChoice choice;
    ButtonKind kind;
  };
  const std::vector<Choice> choices = {
      {&request.skip_button, Ui::UpdateOfferChoice::skip, ButtonKind::normal},
      {&request.later_button, Ui::UpdateOfferChoice::later, ButtonKind::normal},
      {&request.update_button, Ui::UpdateOfferChoice::update, ButtonKind::primary}};
  std::vector<std::pair<HWND, SIZE>> buttons;
  int row_width = 0, row_height = 0;
  for (const Choice& c : choices) {
    const Ui::UpdateOfferChoice choice = c.choice;
    // The choice is copied into the handler, while `s` is shared with the loop below. It is stored
    // before DestroyWindow, which makes the loop's IsWindow test fail.
    HWND b = create_button(hwnd, platform::widen(*c.label), c.kind, [hwnd, &s, choice] {
      s.choice = choice;
      DestroyWindow(hwnd);
    });
    const SIZE bs = button_size(b, dpi);
    // Gaps stand only between buttons: widths of 80, 90 and 100 with a gap of 6 make a row of 282.
    if (!buttons.empty()) row_width += S(BUTTON_GAP);
    row_width += bs.cx;
    row_height = std::max<int>(row_height, bs.cy);
    buttons.emplace_back(b, bs);
  }
  // With a width of 360, a row of 282 and a margin of 20, the row starts at x = 98 and ends at
  // 380, where the content ends.
  width = std::max(width, row_width);
  // At the right edge, from left to right.
  int x = margin + width - row_width;
  for (const auto& [b, bs] : buttons) {
    MoveWindow(b, x, y + row_height - bs.cy, bs.cx, bs.cy, FALSE);
    x += bs.cx + S(BUTTON_GAP);
  }
  y += row_height + margin;
  size_and_place(hwnd, width + 2 * margin, y, look);

  // Modal: the owner takes no input until the dialog is gone.
  const bool owner_was_enabled = owner && IsWindowEnabled(owner);
  if (owner_was_enabled) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(buttons.back().first);
  MSG msg{};
  // IsWindow comes first, since GetMessageW would otherwise wait for another message after the
  // dialog is gone. No window filter is given, so the thread's other windows still get their
  // messages. A result of 0 is WM_QUIT, -1 an error.
  while (IsWindow(hwnd) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // This loop has taken WM_QUIT out of the queue; posting it again lets the outer loop end too.
  if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
  // An owner that was disabled already belongs to another modal window (the help window of a
  // manual check), which keeps the activation.
  if (owner_was_enabled && IsWindow(owner)) {
    // The dialog was destroyed while its owner was still disabled, so the owner could not be
    // activated then and is brought forward here.
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  return s.choice;
}

// Unlike the offer, a failed creation throws, as there is no dialog to return. The owner is not
// yet disabled at that point.
std::shared_ptr<Ui::DownloadDialog> open_download_window(
    HWND owner, const Ui::DownloadDialogRequest& request, const DialogLook& look) {
  register_class(UPDATE_DOWNLOAD_CLASS_NAME, download_proc);
  HWND hwnd = create_dialog_window(UPDATE_DOWNLOAD_CLASS_NAME, owner, look);
  if (!hwnd) throw std::runtime_error("Das Fenster fuer den Download konnte nicht erstellt werden.");
  const UINT dpi = look.dpi;
  const auto S = [dpi](int px) { return scale(px, dpi); };
  const int margin = S(MARGIN);
  int y = margin;
  const SIZE t =
      add_label(hwnd, request.text, ui_font(9, false, dpi), palette().text, margin, y, 0);
  y += t.cy + S(8);
  // The bar is as wide as the dialog's inside.
  const int width = std::max<int>(S(BAR_LENGTH), t.cx);
  HWND bar = create_progress_bar(hwnd);
  // The upper limit is at least 1, so a maximum of 0 still gives the bar a range that is not
  // empty.
  SendMessageW(bar, PBM_SETRANGE32, 0, std::max(1, request.maximum));
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  MoveWindow(bar, margin, y, width, S(BAR_HEIGHT), FALSE);
  y += S(BAR_HEIGHT) + margin;
  size_and_place(hwnd, width + 2 * margin, y, look);

  const bool owner_was_enabled = owner && IsWindowEnabled(owner);
  // Created before the owner is disabled, so that an object able to enable it again already
  // exists.
  auto dialog = std::make_shared<DownloadWindow>(owner, hwnd, bar, owner_was_enabled);
  if (owner_was_enabled) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  // Sends the pending WM_PAINT directly, so the background appears before the caller returns to
  // its message loop.
  UpdateWindow(hwnd);
  return dialog;
}

}  // namespace gui::win32
