#include "gui/win32/main_window.h"

#include <algorithm>
#include <objidl.h>

#include <commctrl.h>
#include <dwmapi.h>
#include <shobjidl.h>

#include "engine/silent_check.h"
#include "gui/constants.h"
#include "gui/win32/access_keys.h"
#include "gui/win32/banner_view.h"
#include "gui/win32/cleanup_page.h"
#include "gui/win32/history_page.h"
#include "gui/win32/last_scan_line.h"
#include "gui/win32/log_area_view.h"
#include "gui/win32/control_colors.h"
#include "gui/win32/controls.h"
#include "gui/win32/divider_view.h"
#include "gui/win32/help_window.h"
#include "gui/win32/manual_updates_panel.h"
#include "gui/win32/plain_controls.h"
#include "gui/win32/settings_page.h"
#include "gui/win32/shell_dialogs.h"
#include "gui/win32/status_bar_view.h"
#include "gui/win32/tray_icon.h"
#include "gui/win32/update_dialogs.h"
#include "gui/win32/update_list_page.h"
#include "gui/win32/version_panel.h"
#include "gui/win32/window_geometry.h"
#include "gui/win32/window_moves.h"
#include "platform/text.h"
#include "platform/web_page.h"
#include "resource_ids.h"

namespace gui::win32 {
namespace {

constexpr wchar_t CLASS_NAME[] = L"CorvaneMainWindow";
constexpr UINT WM_APP_RUN_POSTED = WM_APP + 1;
constexpr UINT WM_APP_TRAY = WM_APP + 2;
constexpr UINT WM_APP_REDRAW = WM_APP + 3;
constexpr UINT WM_APP_RELAYOUT = WM_APP + 4;
constexpr UINT_PTR CONTINUE_POSTED_TIMER = 1;
// Runs what was posted even when a wake was lost (PostMessage fails on a full queue, and a timer
// needs no room in it): a posted call is late then, never stuck.
constexpr UINT_PTR POSTED_SAFETY_TIMER = 2;
constexpr UINT POSTED_SAFETY_MS = 250;
constexpr int MIN_LOG_LINES = 3;
constexpr int MAX_LOG_LINES = 40;
constexpr int MIN_LIST_ROWS = 5;

std::wstring W(std::string_view s) { return platform::widen(s); }

std::string window_text(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::wstring t(n + 1, L'\0');
  GetWindowTextW(h, t.data(), n + 1);
  t.resize(n);
  return platform::narrow(t);
}

int box(HWND owner, const std::string& text, UINT flags,
        std::string_view title = APP_TITLE) {
  return MessageBoxW(owner, W(text).c_str(), W(title).c_str(), flags);
}

void set_dark_title_bar(HWND hwnd, bool dark) {
  // DWMWA_USE_IMMERSIVE_DARK_MODE (20): Windows 10 2004 and later; elsewhere the call fails and the
  // title bar stays as the system draws it.
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd, 20, &value, sizeof value);
}

}  // namespace

// From the top: header, notice banner, the body (tab column and pages side by side), the divider,
// the log area, the status bar. Built once; each leaf asks its view or the window for its size.
struct WindowTree {
  using Axis = gui::layout::Axis;
  using Box = gui::layout::Box;
  using Item = gui::layout::Item;
  using Leaf = gui::layout::Leaf;
  static RECT rect(const Box& b) { return {b.left, b.top, b.right, b.bottom}; }
  static Leaf fixed(std::function<int()> size, std::function<void(const Box&)> place,
                    std::function<bool()> shown = {}) {
    return Leaf([size](Axis, int) { return Item{size(), size()}; }, std::move(place),
                std::move(shown));
  }
  static Leaf stretching(std::function<void(const Box&)> place) {
    return Leaf([](Axis, int) { return Item{0, 0, 1}; }, std::move(place));
  }

  explicit WindowTree(MainWindow& w, std::function<int(int)> S)
      : header(fixed([S] { return S(64); }, [&w](const Box& b) { w.header_rc_ = rect(b); })),
        above_body(fixed([S] { return S(10); }, {})),
        body_node(stretching([this](const Box& b) { body.set_bounds(b); })),
        side(fixed([S] { return S(10); }, {})),
        pages(stretching([&w](const Box& b) {
          for (HWND page : w.pages_) place_window(page, b.left, b.top, b.width(), b.height());
          for (TabKey k : TAB_ORDER) w.layout_page(k, b.width(), b.height());
        })) {
    body.add(side).add(w.tabs_->node()).add(pages).add(side);
    column.add(header).add(w.banner_->node()).add(above_body).add(body_node)
        .add(w.divider_->node()).add(w.log_area_->node()).add(w.status_->node());
  }

  Leaf header, above_body, body_node, side, pages;
  gui::layout::Stack body{Axis::horizontal};
  gui::layout::Stack column{Axis::vertical};
};

MainWindow::MainWindow(AppServices services) {
  if (services.get_log_lines) {
    if (auto lines = services.get_log_lines()) {
      log_lines_wanted_ = std::clamp(*lines, MIN_LOG_LINES, MAX_LOG_LINES);
    }
  }
  save_log_lines_ = services.save_log_lines;
  app_ = std::make_unique<App>(*this, std::move(services));
}

MainWindow::~MainWindow() {
  // First of all: the workers reach App and, through it, this window.
  app_->_stop_workers();
  wake_target_.store(nullptr);
  tray_.reset();
  update_pages_.clear();
  for (auto& parts : page_parts_) parts.clear();
  if (IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (icon_big_) DestroyIcon(icon_big_);
  if (icon_small_) DestroyIcon(icon_small_);
}

int MainWindow::S(int px) const { return scale(px, dpi_); }

void MainWindow::report(const std::exception& e) { app_->report_failure(e); }

void MainWindow::run_guarded(const std::function<void()>& fn) { app_->guarded(fn); }

bool MainWindow::create(int show_cmd) {
  static bool registered = false;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!registered) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MainWindow::proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_CORVANE));
    wc.lpszClassName = CLASS_NAME;
    RegisterClassExW(&wc);
    registered = true;
  }
  set_palette_theme(app_->dark_mode() ? UI_THEME_DARK : UI_THEME_LIGHT);
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  constexpr DWORD ex_style = WS_EX_CONTROLPARENT;
  // Created where it starts, at the size it starts with (the stored geometry in its full form,
  // else 980 x 720 where Windows puts it): nothing is laid out twice. The DPI is the system's
  // until the window is on its monitor; on one of another DPI it is placed once more.
  const Geometry g = parse_geometry(app_->_startup_geometry());
  UINT assumed_dpi = GetDpiForSystem();
  if (!assumed_dpi) assumed_dpi = 96;
  StartPlace place = start_place(g, style, ex_style, assumed_dpi);
  hwnd_ = CreateWindowExW(ex_style, CLASS_NAME, W(APP_TITLE).c_str(), style,
                          place.positioned ? place.outer.left : CW_USEDEFAULT,
                          place.positioned ? place.outer.top : CW_USEDEFAULT, place.outer.width(),
                          place.outer.height(), nullptr, nullptr, instance, nullptr);
  if (!hwnd_) return false;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  tray_ = std::make_unique<TrayIcon>(hwnd_, WM_APP_TRAY);
  wake_target_.store(hwnd_);
  SetTimer(hwnd_, POSTED_SAFETY_TIMER, POSTED_SAFETY_MS, nullptr);
  dpi_ = GetDpiForWindow(hwnd_);
  if (!dpi_) dpi_ = 96;
  set_dark_title_bar(hwnd_, app_->dark_mode());
  if (dpi_ != assumed_dpi) {
    place = start_place(g, style, ex_style, dpi_);
    SetWindowPos(hwnd_, nullptr, place.outer.left, place.outer.top, place.outer.width(),
                 place.outer.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | (place.positioned ? 0 : SWP_NOMOVE));
  }
  const int want_w = place.client_width, want_h = place.client_height;
  // Window managers (Wine's among them) may draw frames of their own size: correct by what the
  // client area really got, once now and once when shown, so that a stored size comes back exactly.
  auto fit_client = [this, want_w, want_h] {
    RECT client, outer;
    GetClientRect(hwnd_, &client);
    GetWindowRect(hwnd_, &outer);
    if (client.right != want_w || client.bottom != want_h) {
      SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left + want_w - client.right,
                   outer.bottom - outer.top + want_h - client.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
  };
  fit_client();

  // The icon of this window and of the windows that follow it, and the header's logo: resources
  // ready to draw, so that no image decoder runs before the first paint.
  const COLORREF blue = parse_color(HALVORN_BLUE);
  icon_big_ = load_program_icon(GetSystemMetricsForDpi(SM_CXICON, dpi_), blue);
  icon_small_ = load_program_icon(GetSystemMetricsForDpi(SM_CXSMICON, dpi_), blue);
  if (icon_big_) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_big_));
  if (icon_small_) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small_));
  header_logo_ = load_image_resource(IDB_HEADER_LOGO);

  build();
  app_->_on_built();
  assign_all_access_keys();
  for (TabKey k : TAB_ORDER) watch_lists(page_lists(k));
  apply_theme_to_controls();
  relayout();
  ShowWindow(hwnd_, show_cmd);
  if (show_cmd == SW_SHOWNORMAL || show_cmd == SW_SHOW) fit_client();
  UpdateWindow(hwnd_);
  return true;
}

void MainWindow::build() {
  auto dpi = [this] { return dpi_; };
  // In the order of the screen, which is also the order of Tab.
  banner_ = std::make_unique<BannerView>(BannerView::Args{
      hwnd_, dpi, [this] { run_guarded([this] { app_->_restart_computer(); }); }});
  tabs_ = std::make_unique<TabColumnView>(TabColumnView::Args{
      hwnd_, [this](TabKey k, bool focus_label) { select_tab_by_key(k, focus_label); }, dpi});
  for (TabKey k : TAB_ORDER) {
    PanelStyle page;
    page.transparent_bg = true;
    pages_[index(k)] = create_panel(hwnd_, L"", page, WS_CLIPCHILDREN);
    ShowWindow(pages_[index(k)], SW_HIDE);
  }
  // Dragged up, the log gets more lines; down, fewer.
  divider_ = std::make_unique<DividerView>(DividerView::Args{
      hwnd_, dpi, [this] { return log_area_->line_height(); },
      [this] { return log_lines_shown_; },
      MIN_LOG_LINES, MAX_LOG_LINES,
      [this](int lines) {
        if (lines == log_lines_wanted_) return;
        log_lines_wanted_ = lines;
        relayout();
      },
      [this] {
        // What the user chose, also when the lists hold the log smaller now: a larger window
        // shows it again.
        if (!save_log_lines_) return;
        try {
          save_log_lines_(log_lines_wanted_);
        } catch (const std::exception&) {
          // Not kept: the next start shows the default height.
        }
      }});
  log_area_ = std::make_unique<LogAreaView>(LogAreaView::Args{
      hwnd_, dpi, [this] { return log_lines_shown_; },
      [this] { run_guarded([this] { app_->_export_log(); }); },
      [this](const std::exception& e) { report(e); }});
  output_ = log_area_->log().hwnd();
  status_ = std::make_unique<StatusBarView>(StatusBarView::Args{
      hwnd_, dpi, app_->dark_mode(),
      [this](bool dark) { run_guarded([this, dark] { app_->_toggle_dark_mode(dark); }); },
      [this] { run_guarded([this] { app_->_show_help(); }); }});

  roles_ = {{Role::statusbar_frame, status_->hwnd()},
            {Role::status_label, status_->status_label()},
            {Role::output, output_},
            {Role::tabs_col, tabs_->hwnd()},
            // The room above the first label is the column's own: no window of its own.
            {Role::tabs_col_spacer, tabs_->hwnd()},
            {Role::reboot_banner, banner_->hwnd()},
            {Role::reboot_label, banner_->label()},
            {Role::reboot_btn, banner_->button()}};
  tree_ = std::make_unique<WindowTree>(*this, [this](int px) { return S(px); });
  apply_fonts();
}

void MainWindow::apply_fonts() {
  banner_->apply_fonts();
  status_->apply_fonts();
  tabs_->apply_fonts();
  for (auto& parts : page_parts_) {
    for (auto& part : parts) part->apply_fonts(dpi_);
  }
}

void MainWindow::watch_lists(const std::vector<CheckListView*>& lists) {
  // Rows that wrap to more lines need more room: the log's share is worked out anew, once the
  // change that caused it is done.
  auto later = [this] {
    if (!relayout_posted_) relayout_posted_ = PostMessageW(hwnd_, WM_APP_RELAYOUT, 0, 0);
  };
  for (auto* v : lists) v->watch_min_height(MIN_LIST_ROWS, later);
}

std::vector<CheckListView*> MainWindow::page_lists(TabKey key) const {
  std::vector<CheckListView*> views;
  for (const auto& part : page_parts_[index(key)]) {
    for (auto* v : part->list_views()) views.push_back(v);
  }
  return views;
}

void MainWindow::relayout() {
  if (!hwnd_ || !tree_) return;
  place(log_lines_wanted_);
  // Every list keeps five whole rows: the log gives up lines for them first, down to three.
  int shortfall = 0;
  for (TabKey k : TAB_ORDER) {
    for (auto* v : page_lists(k)) {
      RECT r;
      GetClientRect(v->hwnd(), &r);
      shortfall = std::max<int>(shortfall, v->min_height(MIN_LIST_ROWS) - r.bottom);
    }
  }
  for (const auto& parts : page_parts_) {
    for (const auto& part : parts) shortfall = std::max(shortfall, part->shortfall());
  }
  if (shortfall > 0 && log_lines_shown_ > MIN_LOG_LINES) {
    const int line = std::max(1, log_area_->line_height());
    place(std::max(MIN_LOG_LINES, log_lines_shown_ - (shortfall + line - 1) / line));
  }
}

void MainWindow::place(int log_lines) {
  log_lines_shown_ = log_lines;
  RECT rc;
  GetClientRect(hwnd_, &rc);
  // What the window paints itself between its children: drawn anew where it moved. A child that
  // moves is drawn anew with what it uncovered (window_moves.h); the rest stays as it is.
  const std::array<RECT, 4> before{header_rc_, divider_->line(), log_area_->frame(),
                                   log_area_->label()};
  {
    DeferredMoves moves(hwnd_);
    tree_->column.set_bounds({0, 0, rc.right, rc.bottom});
  }
  const std::array<RECT, 4> after{header_rc_, divider_->line(), log_area_->frame(),
                                  log_area_->label()};
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (EqualRect(&before[i], &after[i])) continue;
    InvalidateRect(hwnd_, &before[i], FALSE);
    InvalidateRect(hwnd_, &after[i], FALSE);
  }
}

int MainWindow::divider_y() const { return divider_->y(); }
HWND MainWindow::dark_switch() const { return status_->dark_switch(); }
HWND MainWindow::help_button() const { return status_->help_button(); }
HWND MainWindow::export_button() const { return log_area_->export_button(); }
LogView& MainWindow::log_view() const { return log_area_->log(); }

void MainWindow::layout_page(TabKey key, int width, int height) {
  RECT area{0, 0, width, height};
  InflateRect(&area, -S(8), -S(8));
  // The panels from the top down; the update list, or a part that fills, takes what is left.
  for (auto& part : page_parts_[index(key)]) {
    if (area.bottom < area.top) area.bottom = area.top;
    if (part->fills()) {
      part->layout(area, dpi_);
      continue;
    }
    area.top += std::max(0, part->layout(area, dpi_));
  }
}

PageContext MainWindow::page_context(TabKey key) {
  PageContext c;
  c.page = pages_[index(key)];
  c.dpi = [this] { return dpi_; };
  c.guarded = [this](const std::function<void()>& fn) { run_guarded(fn); };
  c.relayout = [this] { relayout(); };
  return c;
}

PagePart& MainWindow::add_page_part(TabKey key, std::unique_ptr<PagePart> part) {
  part->apply_fonts(dpi_);
  part->apply_theme();
  page_parts_[index(key)].push_back(std::move(part));
  PagePart& added = *page_parts_[index(key)].back();
  // A part of a tab built after the start: lettered and watched as those built before it.
  if (access_keys_) {
    access_keys_->assign_page(pages_[index(key)]);
    watch_lists(added.list_views());
  }
  relayout();
  return added;
}

void MainWindow::paint(HDC dc) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const Palette& p = palette();
  HBRUSH bg = CreateSolidBrush(p.window_bg);
  FillRect(dc, &rc, bg);
  DeleteObject(bg);

  // Header: blue in both themes, the logo, then the title and version on one bottom line.
  HBRUSH blue = CreateSolidBrush(parse_color(HALVORN_BLUE));
  FillRect(dc, &header_rc_, blue);
  DeleteObject(blue);
  int x = 0;
  if (header_logo_) {
    // The image keeps its proportions inside the header's height less its margins.
    const int avail_h = S(64) - 2 * S(10);
    const int img_h = std::min<int>(avail_h, S(header_logo_->height()));
    const int img_w = MulDiv(img_h, header_logo_->width(), header_logo_->height());
    RECT where{S(16), (S(64) - img_h) / 2, S(16) + img_w, (S(64) - img_h) / 2 + img_h};
    header_logo_->draw(dc, where);
    x = where.right + S(16);
  }
  x += S(4);
  SetBkMode(dc, TRANSPARENT);
  const int baseline = S(64) - S(14);
  const std::wstring title = W(APP_TITLE);
  const std::wstring version = L"v" + W(APP_VERSION);
  HGDIOBJ old = SelectObject(dc, ui_font(14, true, dpi_));
  SIZE ts{};
  GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &ts);
  SetTextColor(dc, RGB(255, 255, 255));
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  TextOutW(dc, x, baseline, title.c_str(), static_cast<int>(title.size()));
  SelectObject(dc, ui_font(9, false, dpi_));
  SetTextColor(dc, parse_color("#9FC3E0"));
  TextOutW(dc, x + ts.cx + S(6), baseline, version.c_str(), static_cast<int>(version.size()));
  SetTextAlign(dc, TA_TOP | TA_LEFT);
  SelectObject(dc, old);

  // Separator and the frame of the log.
  HPEN pen = CreatePen(PS_SOLID, 1, p.border);
  divider_->paint(dc, pen);
  log_area_->paint(dc, pen);
  DeleteObject(pen);
}

LRESULT CALLBACK MainWindow::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  bool done = false;
  self->run_guarded([&] {
    result = self->handle(msg, wp, lp);
    done = true;
  });
  return done ? result : 0;
}

LRESULT MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
  // The parts that keep their own state answer their messages themselves.
  if (auto used = divider_->handle(msg, wp, lp)) return *used;
  if (auto used = control_colors_.answer(msg, wp, lp)) return *used;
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
      if (wp == SIZE_MINIMIZED) {
        minimized_ = true;
        app_->_on_minimize();
        return 0;
      }
      if (minimized_) {
        minimized_ = false;
        app_->_on_map();
      }
      relayout();
      // Once more when a maximised window is restored or a window maximised: what the system does
      // after that WM_SIZE (Wine's restoring among it) may leave parts validated that were drawn
      // before.
      if ((wp == SIZE_MAXIMIZED) != maximized_ && !redraw_posted_) {
        redraw_posted_ = PostMessageW(hwnd_, WM_APP_REDRAW, 0, 0);
      }
      maximized_ = wp == SIZE_MAXIMIZED;
      return 0;
    case WM_WINDOWPOSCHANGING:
      // The old client pixels are never copied to the new place: the layout of the new size is
      // drawn whole instead.
      reinterpret_cast<WINDOWPOS*>(lp)->flags |= SWP_NOCOPYBITS;
      break;
    case WM_APP_RELAYOUT:
      relayout_posted_ = false;
      relayout();
      return 0;
    case WM_APP_REDRAW:
      redraw_posted_ = false;
      RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return 0;
    case WM_SHOWWINDOW:
      if (wp) app_->_on_map();
      break;
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      RECT r{0, 0, S(MIN_WIDTH), S(MIN_HEIGHT)};
      AdjustWindowRectExForDpi(&r, GetWindowLongW(hwnd_, GWL_STYLE), FALSE,
                               GetWindowLongW(hwnd_, GWL_EXSTYLE), dpi_);
      mmi->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
      return 0;
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wp);
      const auto* r = reinterpret_cast<const RECT*>(lp);
      apply_fonts();
      SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      relayout();
      return 0;
    }
    case WM_DRAWITEM:
      if (draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return TRUE;
      break;
    case WM_COMMAND:
      if (lp && handle_button_command(reinterpret_cast<HWND>(lp), HIWORD(wp))) return 0;
      break;
    case WM_APP_RUN_POSTED:
      if (!app_->run_posted()) SetTimer(hwnd_, CONTINUE_POSTED_TIMER, 1, nullptr);
      return 0;
    case WM_TIMER: {
      if (wp == POSTED_SAFETY_TIMER) {
        if (app_->has_posted() && !app_->run_posted()) {
          SetTimer(hwnd_, CONTINUE_POSTED_TIMER, 1, nullptr);
        }
        return 0;
      }
      KillTimer(hwnd_, wp);
      if (wp == CONTINUE_POSTED_TIMER) {
        if (!app_->run_posted()) SetTimer(hwnd_, CONTINUE_POSTED_TIMER, 1, nullptr);
        return 0;
      }
      if (auto fn = timers_.take(wp)) run_guarded(fn);
      return 0;
    }
    case WM_APP_TRAY:
      if (tray_) tray_->handle(lp);
      return 0;
    case WM_CLOSE:
      app_->_on_close();
      return 0;
    case WM_DESTROY:
      wake_target_.store(nullptr);
      KillTimer(hwnd_, POSTED_SAFETY_TIMER);
      if (tray_) tray_->remove();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

int MainWindow::run_loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (pretranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

// --- Ui ---

void MainWindow::reach(Role role) const {
  const auto tab = tab_of_role(role);
  if (!tab || app_->_tab_built(*tab)) return;
  app_->_ensure_tab_built(*tab);
  // Built outside the message flow (a role reached from a worker's result, say): what its layout
  // moved is drawn now, not at the next paint message.
  if (hwnd_ && IsWindowVisible(hwnd_)) {
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
}

HWND MainWindow::role_hwnd(Role role) const {
  reach(role);
  auto it = roles_.find(role);
  if (it != roles_.end()) return it->second;
  if (auto* v = list_view(role)) return v->hwnd();
  for (const auto& parts : page_parts_) {
    for (const auto& part : parts) {
      if (HWND h = part->role_hwnd(role)) return h;
    }
  }
  return nullptr;
}

HWND MainWindow::find_button(HWND parent, const std::string& label) const {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[16] = {};
    GetClassNameW(c, cls, 16);
    if (_wcsicmp(cls, L"BUTTON") == 0 && window_text(c) == label) return c;
  }
  return nullptr;
}

CheckListView* MainWindow::list_view(Role role) const {
  reach(role);
  for (const auto& parts : page_parts_) {
    for (const auto& part : parts) {
      if (auto* v = part->list_view(role)) return v;
    }
  }
  return nullptr;
}

bool MainWindow::exists(Role role) const { return role_hwnd(role) != nullptr; }

void MainWindow::set_color(Role role, ColorProp prop, std::string_view color) {
  HWND h = role_hwnd(role);
  if (!h) return;
  const COLORREF c = parse_color(color);
  if (h == output_) {
    const bool bg = prop == ColorProp::background;
    LogView& log = log_area_->log();
    log.set_colors(bg ? c : log.background(), bg ? log.foreground() : c);
    return;
  }
  if (auto* v = list_view(role)) {
    if (prop == ColorProp::background) v->model().set_canvas_bg(std::string(color));
    return;
  }
  wchar_t cls[32] = {};
  GetClassNameW(h, cls, 32);
  if (wcscmp(cls, L"CorvanePanel") != 0) {
    // A plain control: its parent's WM_CTLCOLOR* answer (forwarded up to this window) colours it.
    control_colors_.set(h, prop == ColorProp::background, c);
    return;
  }
  auto& st = panel_style(h);
  (prop == ColorProp::background ? st.background : st.foreground) = c;
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void MainWindow::set_text(Role role, const std::string& text) {
  HWND h = role_hwnd(role);
  if (!h) return;
  SetWindowTextW(h, W(text).c_str());
  if (role == Role::reboot_label) relayout();
}

std::string MainWindow::text(Role role) const {
  HWND h = role_hwnd(role);
  return h ? window_text(h) : std::string();
}

void MainWindow::set_visible(Role role, bool visible) {
  HWND h = role_hwnd(role);
  if (!h) return;
  ShowWindow(h, visible ? SW_SHOWNA : SW_HIDE);
  relayout();
}

bool MainWindow::is_visible(Role role) const {
  HWND h = role_hwnd(role);
  // The window's own flag: a button inside a hidden banner still counts as shown.
  return h && (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE);
}

void MainWindow::set_enabled(Role role, bool enabled) {
  HWND h = role_hwnd(role);
  if (!h) return;
  const bool had_focus = !enabled && GetFocus() == h;
  EnableWindow(h, enabled);
  // A disabled button keeps the focus but takes no key: the keyboard user would be stranded.
  if (had_focus) {
    HWND next = GetNextDlgTabItem(hwnd_, h, FALSE);
    SetFocus(next && next != h ? next : hwnd_);
  }
}

CheckListFrame* MainWindow::check_list(Role role) {
  auto* v = list_view(role);
  return v ? &v->model() : nullptr;
}

void MainWindow::apply_theme_to_controls() {
  const bool dark = dark_theme();
  set_dark_title_bar(hwnd_, dark);
  log_area_->apply_theme();
  for (auto& parts : page_parts_) {
    for (auto& part : parts) part->apply_theme();
  }
  if (HWND help = help_window()) apply_help_theme(help);
  RedrawWindow(hwnd_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
}

void MainWindow::set_theme(UiTheme theme) {
  set_palette_theme(theme);
  apply_theme_to_controls();
}

void MainWindow::raise_page(TabKey key) {
  for (TabKey k : TAB_ORDER) {
    ShowWindow(pages_[index(k)], k == key ? SW_SHOWNA : SW_HIDE);
    // The column is one stop of the Tab order, as a tab control is: its selected label.
    set_tab_stop(tabs_->label(k), k == key);
  }
}

void MainWindow::style_tab_label(TabKey key, std::string_view background,
                                 std::string_view foreground, bool bold) {
  tabs_->style_label(key, parse_color(background), parse_color(foreground), bold);
}

void MainWindow::build_update_tab(const UpdateTabRequest& request) {
  auto page = std::make_unique<UpdateListPage>(page_context(request.parent), request,
                                               [this](const std::exception& e) { report(e); });
  update_pages_.push_back(page.get());
  add_page_part(request.parent, std::move(page));
}

UpdateListPage* MainWindow::update_page(Role list) const {
  reach(list);
  for (auto* page : update_pages_) {
    if (page->list_role() == list) return page;
  }
  return nullptr;
}

void MainWindow::set_list_notes(Role list, const std::vector<std::string>& lines) {
  if (auto* page = update_page(list)) page->set_notes(lines);
}

std::wstring MainWindow::list_notes_text(Role list) const {
  auto* page = update_page(list);
  return page ? page->notes_text() : std::wstring();
}

HWND MainWindow::list_notes_hwnd(Role list) const {
  auto* page = update_page(list);
  return page ? page->notes_hwnd() : nullptr;
}

void MainWindow::set_list_items(Role role, const std::vector<std::string>& items) {
  set_list_box_items(role_hwnd(role), items);
}

std::optional<std::size_t> MainWindow::list_selection(Role role) const {
  return list_box_selection(role_hwnd(role));
}

void MainWindow::set_checked(Role role, bool checked) { set_check(role_hwnd(role), checked); }

bool MainWindow::is_checked(Role role) const { return is_check(role_hwnd(role)); }

// ======== Windows updates tab ========
// ======== Windows version panel ========

void MainWindow::build_windows_version_panel(const VersionPanelRequest& request) {
  add_page_part(request.parent, make_version_panel(page_context(request.parent), request));
}

void MainWindow::show_warning(const std::string& text) { box(hwnd_, text, MB_OK | MB_ICONWARNING); }

// ======== program updates tab ========

void MainWindow::build_manual_updates_panel(const ManualUpdatesPanelRequest& request) {
  add_page_part(request.parent, make_manual_updates_panel(page_context(request.parent), request));
}

// ======== cleanup tab ========

void MainWindow::build_cleanup_tab(const CleanupTabRequest& request) {
  add_page_part(request.parent,
                make_cleanup_page(page_context(request.parent), request,
                                  [this](const std::exception& e) { report(e); }));
}

void MainWindow::build_last_scan_line(TabKey parent, Role role) {
  add_page_part(parent, make_last_scan_line(page_context(parent), role));
}

// ======== history tab ========

void MainWindow::build_history_tab(const HistoryTabRequest& request) {
  auto page = make_history_page(page_context(request.parent), request);
  history_page_ = page.get();
  add_page_part(request.parent, std::move(page));
}

void MainWindow::set_history_rows(std::vector<std::vector<std::string>> rows) {
  if (history_page_) history_page_->set_rows(std::move(rows));
}

std::optional<std::size_t> MainWindow::history_selection() const {
  return history_page_ ? history_page_->selection() : std::nullopt;
}

void MainWindow::set_history_sort_mark(int column, bool ascending) {
  if (history_page_) history_page_->set_sort_mark(column, ascending);
}

HWND MainWindow::history_list_hwnd() const {
  reach(Role::history_list);
  return history_page_ ? history_page_->list_hwnd() : nullptr;
}

bool MainWindow::ask_yes_no_titled(const std::string& title, const std::string& text) {
  return box(hwnd_, text, MB_YESNO | MB_ICONQUESTION, title) == IDYES;
}

// ======== settings tab ========

void MainWindow::build_settings_tab(const SettingsTabRequest& request) {
  add_page_part(request.parent, make_settings_page(page_context(request.parent), request));
}

void MainWindow::set_list_items_greyed(Role role, const std::vector<std::string>& items,
                                       const std::vector<bool>& greyed) {
  set_list_box_lines(role_hwnd(role), items, greyed);
}

std::string MainWindow::list_item(Role role, std::size_t index) const {
  return list_box_line(role_hwnd(role), index);
}

void MainWindow::set_choices(Role role, const std::vector<std::string>& values) {
  set_combo_values(role_hwnd(role), values);
}

void MainWindow::set_choice(Role role, const std::string& value) {
  set_combo_choice(role_hwnd(role), value);
}

std::string MainWindow::choice(Role role) const { return combo_choice(role_hwnd(role)); }

// ======== self-update ========
Ui::UpdateOfferChoice MainWindow::run_update_offer_dialog(const UpdateOfferRequest& request) {
  DialogLook look{dpi_, icon_big_, icon_small_, [this](const std::exception& e) { report(e); },
                  [&request](HWND h) {
                    WindowDialog d(h);
                    if (request.place) request.place(d);
                  }};
  return run_update_offer_window(hwnd_, request, look);
}

std::shared_ptr<Ui::DownloadDialog> MainWindow::open_download_dialog(
    const DownloadDialogRequest& request) {
  DialogLook look{dpi_, icon_big_, icon_small_, [this](const std::exception& e) { report(e); },
                  [&request](HWND h) {
                    WindowDialog d(h);
                    if (request.place) request.place(d);
                  }};
  return open_download_window(hwnd_, request, look);
}
// ======== end of the tab flows ========

void MainWindow::append_log(std::string_view text) { log_area_->log().append(text); }

std::string MainWindow::log_text() const { return log_area_->log().text(); }

void MainWindow::progress_indeterminate(int step_ms) { status_->progress_indeterminate(step_ms); }

void MainWindow::progress_determinate(double value) { status_->progress_determinate(value); }

void MainWindow::show_info(const std::string& t) { box(hwnd_, t, MB_OK | MB_ICONINFORMATION); }

void MainWindow::show_error(const std::string& text) { box(hwnd_, text, MB_OK | MB_ICONERROR); }

bool MainWindow::ask_yes_no(const std::string& text) {
  return box(hwnd_, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool MainWindow::ask_yes_no_default_no(const std::string& text) {
  return box(hwnd_, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}



std::optional<std::string> MainWindow::ask_save_file(const SaveFileRequest& request) {
  return save_file_dialog(hwnd_, request);
}

bool MainWindow::copy_to_clipboard(const std::string& text) { return put_on_clipboard(hwnd_, text); }

void MainWindow::run_help_dialog(const HelpDialog& dialog) {
  // One help window: asked for again, the open one comes to the front.
  if (help_ && IsWindow(help_)) {
    if (IsIconic(help_)) ShowWindow(help_, SW_RESTORE);
    SetForegroundWindow(help_);
    SetActiveWindow(help_);
    return;
  }
  help_ = open_help_window(hwnd_, dialog, dpi_, icon_big_, icon_small_,
                           [this](const std::exception& e) { report(e); });
}

std::string MainWindow::geometry() const { return window_geometry(hwnd_, dpi_, work_area()); }

Rect MainWindow::window_rect() const {
  RECT r;
  GetWindowRect(hwnd_, &r);
  return {r.left, r.top, r.right, r.bottom};
}

bool MainWindow::is_iconified() const { return IsIconic(hwnd_); }

void MainWindow::withdraw() { ShowWindow(hwnd_, SW_HIDE); }

void MainWindow::restore_and_focus() {
  ShowWindow(hwnd_, SW_SHOW);
  ShowWindow(hwnd_, SW_RESTORE);
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
}

void MainWindow::destroy() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

std::optional<Rect> MainWindow::work_area() const {
  RECT r;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return std::nullopt;
  return Rect{r.left, r.top, r.right, r.bottom};
}

Size MainWindow::screen_size() const {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

bool MainWindow::tray_add(const TrayIconRequest& request) {
  if (!tray_) return false;
  tray_->remove();
  HICON tray_icon = load_program_icon(GetSystemMetricsForDpi(SM_CXSMICON, dpi_),
                                      parse_color(request.fallback_fill));
  return tray_->add(request, tray_icon);
}

void MainWindow::tray_set_tooltip(const std::string& text) {
  if (tray_) tray_->set_tooltip(text);
}

void MainWindow::tray_remove() {
  if (tray_) tray_->remove();
}

std::optional<std::string> MainWindow::open_url(const std::string& url) {
  return platform::open_web_page(url);
}

bool MainWindow::file_exists(const std::string& path) const {
  const DWORD a = GetFileAttributesW(W(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string MainWindow::asset_path(const std::string& name) const {
  return exe_dir() + "\\assets\\" + name;
}

void MainWindow::wake() {
  // A failed post loses nothing: the safety timer runs the queue.
  if (HWND target = wake_target_.load()) PostMessageW(target, WM_APP_RUN_POSTED, 0, 0);
}

void MainWindow::after(int ms, std::function<void()> fn) { timers_.after(hwnd_, ms, std::move(fn)); }

void MainWindow::start_worker(std::function<void()> fn) { workers_.start(std::move(fn)); }

void MainWindow::join_workers() { workers_.join_all(); }

}  // namespace gui::win32

namespace gui {

int run_main_window() {
  // Its windows are the Start menu shortcut's: one taskbar group with it and with its
  // notifications, pinned as the shortcut is.
  SetCurrentProcessExplicitAppUserModelID(platform::widen(engine::APP_USER_MODEL_ID).c_str());
  // A single-threaded apartment: screen readers reach the check lists' accessible objects through
  // COM, and the shell's dialogs expect one.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct ComEnd {
    bool active;
    ~ComEnd() {
      if (active) CoUninitialize();
    }
  } com_end{SUCCEEDED(com)};
  win32::MainWindow window(win32::windows_app_services());
  if (!window.create(SW_SHOWNORMAL)) return 1;
  return window.run_loop();
}

}  // namespace gui
