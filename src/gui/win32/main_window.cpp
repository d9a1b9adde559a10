#include "gui/win32/main_window.h"

#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dwmapi.h>
#include <oleacc.h>
#include <shobjidl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <ctime>
#include <thread>

#include "engine/errors.h"
#include "engine/restore_point.h"
#include "engine/silent_check.h"
#include "gui/constants.h"
#include "gui/startup.h"
#include "gui/win32/cleanup_page.h"
#include "gui/win32/history_page.h"
#include "gui/win32/last_scan_line.h"
#include "gui/win32/controls.h"
#include "gui/win32/help_window.h"
#include "gui/win32/manual_updates_panel.h"
#include "gui/win32/progress_bar.h"
#include "gui/win32/settings_page.h"
#include "gui/win32/update_dialogs.h"
#include "gui/win32/version_panel.h"
#include "platform/web_page.h"
#include "gui/window_place.h"
#include "platform/text.h"
#include "resource_ids.h"
#include "settings_store/settings_store.h"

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

void set_dark_title_bar(HWND hwnd, bool dark) {
  // DWMWA_USE_IMMERSIVE_DARK_MODE (20): Windows 10 2004 and later; elsewhere the call fails and the
  // title bar stays as the system draws it.
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd, 20, &value, sizeof value);
}

Rect rect_of(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// `wanted` where a stored position puts it, moved onto the nearest monitor when its title bar
// would lie on none (reachable_window_rect).
Rect reachable_on_monitors(const Rect& wanted, Size title) {
  std::vector<Rect> areas;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM param) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
          reinterpret_cast<std::vector<Rect>*>(param)->push_back(rect_of(info.rcWork));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&areas));
  const RECT r{wanted.left, wanted.top, wanted.right, wanted.bottom};
  MONITORINFO nearest{};
  nearest.cbSize = sizeof nearest;
  if (!GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &nearest)) return wanted;
  return reachable_window_rect(wanted, areas, rect_of(nearest.rcWork), title);
}

}  // namespace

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
  if (tray_) tray_remove();
  update_tabs_.clear();
  for (auto& parts : page_parts_) parts.clear();
  for (auto& [h, cc] : control_colors_) {
    if (cc.brush) DeleteObject(cc.brush);
  }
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
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, CLASS_NAME, W(APP_TITLE).c_str(), style,
                          CW_USEDEFAULT, CW_USEDEFAULT, 980, 720, nullptr, nullptr, instance,
                          nullptr);
  if (!hwnd_) return false;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  wake_target_.store(hwnd_);
  SetTimer(hwnd_, POSTED_SAFETY_TIMER, POSTED_SAFETY_MS, nullptr);
  dpi_ = GetDpiForWindow(hwnd_);
  if (!dpi_) dpi_ = 96;
  set_dark_title_bar(hwnd_, app_->dark_mode());

  // The start geometry: the stored one in its full form, else 980 x 720 where Windows puts it.
  const Geometry g = parse_geometry(app_->_startup_geometry());
  const bool stored = g.position.has_value();
  RECT r{0, 0, stored ? g.width : S(g.width), stored ? g.height : S(g.height)};
  AdjustWindowRectExForDpi(&r, style, FALSE, WS_EX_CONTROLPARENT, dpi_);
  int want_w = stored ? g.width : S(g.width), want_h = stored ? g.height : S(g.height);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (stored ? 0 : SWP_NOMOVE);
  Rect outer{0, 0, r.right - r.left, r.bottom - r.top};
  if (stored) {
    // A stored place on a monitor that is gone is moved where the title bar can be grabbed.
    const Rect wanted{g.position->x, g.position->y, g.position->x + outer.width(),
                      g.position->y + outer.height()};
    outer = reachable_on_monitors(wanted, {S(REACHABLE_TITLE_WIDTH), S(REACHABLE_TITLE_HEIGHT)});
    want_w -= wanted.width() - outer.width();
    want_h -= wanted.height() - outer.height();
  }
  SetWindowPos(hwnd_, nullptr, outer.left, outer.top, outer.width(), outer.height(), flags);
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
  watch_lists();
  apply_theme_to_controls();
  relayout();
  ShowWindow(hwnd_, show_cmd);
  if (show_cmd == SW_SHOWNORMAL || show_cmd == SW_SHOW) fit_client();
  UpdateWindow(hwnd_);
  return true;
}

void MainWindow::build() {
  PanelStyle plain;
  // Notice banner, hidden until a notice comes.
  banner_ = create_panel(hwnd_, L"", plain, WS_CLIPCHILDREN);
  ShowWindow(banner_, SW_HIDE);
  PanelStyle label;
  label.text_format = DT_LEFT | DT_WORDBREAK;
  banner_label_ = create_panel(banner_, L"", label);
  banner_btn_ = create_button(banner_, L"Jetzt neu starten", ButtonKind::normal,
                              [this] { run_guarded([this] { app_->_restart_computer(); }); });
  ShowWindow(banner_btn_, SW_HIDE);

  // Tab column and pages.
  tabs_col_ = create_panel(hwnd_, L"", plain, WS_CLIPCHILDREN);
  tabs_spacer_ = create_panel(tabs_col_, L"", plain);
  for (TabKey k : TAB_ORDER) {
    PanelStyle tab;
    tab.hand_cursor = true;
    tab.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    // A click selects the tab and gives the column the focus, so that the arrows go on from it.
    tab.on_click = [this, k] { select_tab_by_key(k, true); };
    tab.accessible_role = ROLE_SYSTEM_PAGETAB;
    // The tab column is one stop of the Tab order (its selected label, as in a tab control);
    // the arrow keys move the selection through it.
    tab.on_key = [this, k](UINT vk) {
      TabKey to;
      if (vk == VK_UP || vk == VK_LEFT) to = neighbour_tab(k, -1);
      else if (vk == VK_DOWN || vk == VK_RIGHT) to = neighbour_tab(k, 1);
      else if (vk == VK_HOME) to = TAB_ORDER.front();
      else if (vk == VK_END) to = TAB_ORDER.back();
      else return false;
      // Keys were used: the focus frame shows from now on, also after a click.
      SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
      select_tab_by_key(to, true);
      return true;
    };
    tab_labels_[index(k)] = create_panel(tabs_col_, W(tab_label(k)), tab);
    PanelStyle page;
    page.transparent_bg = true;
    pages_[index(k)] = create_panel(hwnd_, L"", page, WS_CLIPCHILDREN);
    ShowWindow(pages_[index(k)], SW_HIDE);
  }

  // Activity log.
  PanelStyle log_label;
  log_label.transparent_bg = true;
  log_label.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  log_label_ = create_panel(hwnd_, L"Protokoll", log_label);
  export_btn_ = create_button(hwnd_, L"Protokoll exportieren", ButtonKind::link,
                              [this] { run_guarded([this] { app_->_export_log(); }); });
  // A view of its own rather than an edit control: those spend time on all the text they hold at
  // every append, which a flood of log lines makes long.
  log_ = std::make_unique<LogView>(hwnd_, L"Protokoll",
                                   [this](const std::exception& e) { report(e); });
  output_ = log_->hwnd();

  // Status bar.
  statusbar_ = create_panel(hwnd_, L"", plain, WS_CLIPCHILDREN);
  progress_ = create_progress_bar(statusbar_);
  SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
  SendMessageW(progress_, PBM_SETPOS, 0, 0);
  PanelStyle status;
  status.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  status_label_ = create_panel(statusbar_, L"Bereit.", status);
  // The switch before "Hilfe": the Tab order follows the screen's order.
  dark_switch_ = create_button(statusbar_, L"Dunkelmodus", ButtonKind::toggle, [this] {
    run_guarded([this] { app_->_toggle_dark_mode(toggle_checked(dark_switch_)); });
  });
  help_btn_ = create_button(statusbar_, L"Hilfe", ButtonKind::normal,
                            [this] { run_guarded([this] { app_->_show_help(); }); });
  set_toggle_checked(dark_switch_, app_->dark_mode());

  roles_ = {{Role::statusbar_frame, statusbar_}, {Role::status_label, status_label_},
            {Role::output, output_},             {Role::tabs_col, tabs_col_},
            {Role::tabs_col_spacer, tabs_spacer_}, {Role::reboot_banner, banner_},
            {Role::reboot_label, banner_label_}, {Role::reboot_btn, banner_btn_}};
  apply_fonts();
}

void MainWindow::apply_fonts() {
  panel_style(banner_label_).font = ui_font(9, false, dpi_);
  panel_style(log_label_).font = ui_font(9, true, dpi_);
  panel_style(status_label_).font = ui_font(9, false, dpi_);
  panel_style(status_label_).pad_left = 0;
  for (auto& t : update_tabs_) t.notes->apply_theme(dpi_);
  for (TabKey k : TAB_ORDER) {
    auto& st = panel_style(tab_labels_[index(k)]);
    st.font = ui_font(10, tab_bold_[index(k)], dpi_);
    st.pad_left = S(14);
    st.pad_right = S(14);
  }
  for (auto& parts : page_parts_) {
    for (auto& part : parts) part->apply_fonts(dpi_);
  }
}

int MainWindow::banner_height(int width) const {
  const bool button = GetWindowLongW(banner_btn_, GWL_STYLE) & WS_VISIBLE;
  const SIZE bs = button_size(banner_btn_, dpi_);
  const int wrap = std::min<int>(S(700), width - S(24) - (button ? bs.cx + S(24) : 0));
  HDC dc = GetDC(banner_label_);
  HGDIOBJ old = SelectObject(dc, ui_font(9, false, dpi_));
  RECT r{0, 0, std::max(1, wrap), 0};
  const std::wstring t = W(window_text(banner_label_));
  DrawTextW(dc, t.empty() ? L" " : t.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(banner_label_, dc);
  const int text_h = r.bottom - r.top;
  return std::max(text_h + S(16), button ? static_cast<int>(bs.cy) + S(12) : 0);
}

int MainWindow::tab_column_width() const {
  // The selected label is bold: every label measured so, with its padding, whichever is selected.
  int widest = 0;
  for (HWND label : tab_labels_) {
    wchar_t buf[128] = {};
    GetWindowTextW(label, buf, 128);
    widest = std::max<int>(widest, text_size(label, ui_font(10, true, dpi_), buf).cx);
  }
  return std::max(S(170), widest + 2 * S(14) + S(4));
}

int MainWindow::log_line_height() const {
  HDC dc = GetDC(hwnd_);
  const int line = line_height(dc, ui_font(9, false, dpi_));
  ReleaseDC(hwnd_, dc);
  return line;
}

bool MainWindow::on_divider(POINT p) const {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  return p.x >= S(10) && p.x < rc.right - S(10) && p.y >= separator_y_ - S(4) &&
         p.y < separator_y_ + S(6);
}

void MainWindow::watch_lists() {
  // Rows that wrap to more lines need more room: the log's share is worked out anew, once the
  // change that caused it is done.
  auto later = [this] {
    if (!relayout_posted_) relayout_posted_ = PostMessageW(hwnd_, WM_APP_RELAYOUT, 0, 0);
  };
  for (TabKey k : TAB_ORDER) {
    for (auto* v : page_lists(k)) v->watch_min_height(MIN_LIST_ROWS, later);
  }
}

std::vector<CheckListView*> MainWindow::page_lists(TabKey key) const {
  std::vector<CheckListView*> views;
  for (const auto& t : update_tabs_) {
    if (t.page == key) views.push_back(t.view.get());
  }
  for (const auto& part : page_parts_[index(key)]) {
    for (auto* v : part->list_views()) views.push_back(v);
  }
  return views;
}

void MainWindow::relayout() {
  if (!hwnd_ || !statusbar_) return;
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
  for (const auto& t : update_tabs_) shortfall = std::max(shortfall, t.notes_short);
  if (shortfall > 0 && log_lines_shown_ > MIN_LOG_LINES) {
    const int line = std::max(1, log_line_height());
    place(std::max(MIN_LOG_LINES, log_lines_shown_ - (shortfall + line - 1) / line));
  }
  // Everything anew, the children too: moved buttons and panels would otherwise keep parts of
  // what they showed at the old size until something else repaints them.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void MainWindow::place(int log_lines) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int w = rc.right, h = rc.bottom;
  header_rc_ = {0, 0, w, S(64)};
  int y = S(64);

  if (GetWindowLongW(banner_, GWL_STYLE) & WS_VISIBLE) {
    const bool button = GetWindowLongW(banner_btn_, GWL_STYLE) & WS_VISIBLE;
    const SIZE bs = button_size(banner_btn_, dpi_);
    const int bh = banner_height(w);
    place_child(banner_, 0, y, w, bh);
    const int wrap = std::min<int>(S(700), w - S(24) - (button ? bs.cx + S(24) : 0));
    place_child(banner_label_, S(12), S(8), wrap, bh - S(16));
    place_child(banner_btn_, w - S(12) - bs.cx, (bh - bs.cy) / 2, bs.cx, bs.cy);
    y += bh;
  }

  // From the bottom: status bar, log area, separator.
  const int status_top = h - S(44);
  place_child(statusbar_, 0, status_top, w, S(44));
  {
    const int bar_h = S(10);
    place_child(progress_, S(18), (S(44) - bar_h) / 2, S(160), bar_h);
    const SIZE hs = button_size(help_btn_, dpi_);
    const int help_x = w - S(18) - hs.cx;
    place_child(help_btn_, help_x, (S(44) - hs.cy) / 2, hs.cx, hs.cy);
    const SIZE ss = button_size(dark_switch_, dpi_);
    const int switch_x = help_x - S(18) - S(6) - ss.cx;
    place_child(dark_switch_, switch_x, (S(44) - ss.cy) / 2, ss.cx, ss.cy);
    const int status_x = S(18) + S(160) + S(8);
    place_child(status_label_, status_x, 0, switch_x - S(12) - status_x, S(44));
  }

  HDC dc = GetDC(hwnd_);
  const int log_line = line_height(dc, ui_font(9, false, dpi_));
  const int label_h = line_height(dc, ui_font(9, true, dpi_));
  ReleaseDC(hwnd_, dc);
  const SIZE es = button_size(export_btn_, dpi_);
  const int row_h = std::max<int>(label_h, es.cy);
  log_lines_shown_ = log_lines;
  const int edit_h = log_lines * log_line + 2 * S(6);  // the log view's margins above and below
  const int log_area_h = S(6) + row_h + S(2) + edit_h + 2 + S(10);
  const int log_top = status_top - log_area_h;
  place_child(log_label_, S(10), log_top + S(6), S(200), row_h);
  place_child(export_btn_, w - S(10) - es.cx, log_top + S(6), es.cx, es.cy);
  const int frame_top = log_top + S(6) + row_h + S(2);
  log_frame_ = {S(10), frame_top, w - S(10), frame_top + edit_h + 2};
  place_child(output_, log_frame_.left + 1, log_frame_.top + 1, log_frame_.right - log_frame_.left - 2,
       edit_h);
  separator_y_ = log_top;

  // The body between the header (and banner) and the separator.
  const int body_top = y + S(10);
  const int body_h = std::max(0, separator_y_ - S(2) - body_top);
  const int tab_w = tab_column_width();
  place_child(tabs_col_, S(10), body_top, tab_w, body_h);
  place_child(tabs_spacer_, 0, 0, tab_w, S(64));
  {
    HDC d = GetDC(hwnd_);
    const int tab_h = line_height(d, ui_font(10, true, dpi_)) + S(20);
    ReleaseDC(hwnd_, d);
    int ty = S(64);
    for (HWND label : tab_labels_) {
      place_child(label, 0, ty, tab_w, tab_h);
      ty += tab_h;
    }
  }
  const int page_x = S(10) + tab_w;
  for (HWND page : pages_) place_child(page, page_x, body_top, w - S(10) - page_x, body_h);
  for (TabKey k : TAB_ORDER) layout_page(k);
}

void MainWindow::layout_page(TabKey key) {
  RECT area;
  GetClientRect(pages_[index(key)], &area);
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
  if (area.bottom < area.top) area.bottom = area.top;
  for (std::size_t i = 0; i < update_tabs_.size(); ++i) {
    if (update_tabs_[i].page == key) layout_update_tab(i, area);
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
  relayout();
  return *page_parts_[index(key)].back();
}

void MainWindow::layout_update_tab(std::size_t i, const RECT& content) {
  UpdateTab& t = update_tabs_[i];
  int x = content.left;
  int toolbar_h = 0;
  for (HWND b : t.left) toolbar_h = std::max<int>(toolbar_h, button_size(b, dpi_).cy);
  toolbar_h = std::max<int>(toolbar_h, button_size(t.primary, dpi_).cy);
  // When the page is too narrow for every button at its natural width, the left ones first give
  // up their padding (the install button keeps its own); when that is not enough either, they
  // wrap onto further rows under the first, which keeps the install button at its right end.
  const SIZE ps = button_size(t.primary, dpi_);
  std::vector<int> widths;
  int needed = 0;
  for (HWND b : t.left) {
    widths.push_back(button_size(b, dpi_).cx);
    needed += widths.back();
  }
  needed += S(6) * static_cast<int>(t.left.size()) + S(12) + ps.cx;
  const int available = content.right - content.left;
  if (needed > available && !widths.empty()) {
    std::vector<int> tight = widths;
    int tight_needed = S(6) * static_cast<int>(t.left.size()) + S(12) + ps.cx;
    for (std::size_t k = 0; k < tight.size(); ++k) {
      wchar_t buf[128] = {};
      GetWindowTextW(t.left[k], buf, 128);
      tight[k] = text_size(t.left[k], ui_font(9, false, dpi_), buf).cx + S(8);
      tight_needed += tight[k];
    }
    if (tight_needed <= available) {
      const int cut = (needed - available + static_cast<int>(widths.size()) - 1) /
                      static_cast<int>(widths.size());
      for (std::size_t k = 0; k < widths.size(); ++k) {
        widths[k] = std::max(tight[k], widths[k] - cut);
      }
    }
  }
  int row_top = content.top;
  int row_right = content.right - ps.cx - S(12);  // the first row shares its line with install
  for (std::size_t k = 0; k < t.left.size(); ++k) {
    if (x > content.left && x + S(6) + widths[k] > row_right) {
      x = content.left;
      row_top += toolbar_h + S(6);
      row_right = content.right;
    } else if (x > content.left) {
      x += S(6);
    }
    place_child(t.left[k], x, row_top, widths[k], toolbar_h);
    x += widths[k];
  }
  place_child(t.primary, content.right - ps.cx, content.top, ps.cx, toolbar_h);
  toolbar_h = row_top - content.top + toolbar_h;
  const int list_top = content.top + toolbar_h + S(6);
  // The notes take at most half of what is under the toolbar; the list keeps the rest and scrolls.
  // A failure the user must see comes before the list's fifth row: what the notes and the list
  // lack, the log gives up first (relayout).
  RECT below{content.left, list_top, content.right, content.bottom};
  const int below_h = content.bottom - list_top;
  const int whole = t.notes->height_for(content.right - content.left, INT_MAX, dpi_);
  const int notes_h = t.notes->place_at_bottom(below, below_h / 2, dpi_);
  t.notes_short = std::max(0, whole - notes_h);
  const int list_bottom = notes_h > 0 ? content.bottom - notes_h - S(6) : content.bottom;
  place_child(t.view->hwnd(), content.left, list_top, content.right - content.left,
       list_bottom - list_top);
  t.view->relayout();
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
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE ts{};
  GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &ts);
  SetTextColor(dc, RGB(255, 255, 255));
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  TextOutW(dc, x, baseline - tm.tmDescent + tm.tmDescent, title.c_str(), static_cast<int>(title.size()));
  SelectObject(dc, ui_font(9, false, dpi_));
  SetTextColor(dc, parse_color("#9FC3E0"));
  TextOutW(dc, x + ts.cx + S(6), baseline, version.c_str(), static_cast<int>(version.size()));
  SetTextAlign(dc, TA_TOP | TA_LEFT);
  SelectObject(dc, old);

  // Separator and the frame of the log.
  HPEN pen = CreatePen(PS_SOLID, 1, p.border);
  HGDIOBJ op = SelectObject(dc, pen);
  MoveToEx(dc, S(10), separator_y_, nullptr);
  LineTo(dc, rc.right - S(10), separator_y_);
  HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, log_frame_.left, log_frame_.top, log_frame_.right, log_frame_.bottom);
  SelectObject(dc, ob);
  SelectObject(dc, op);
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
      // Once more when the size change has ended: what the system does after WM_SIZE (Wine
      // restoring a maximised window among it) may leave parts validated that were drawn before.
      if (!redraw_posted_) redraw_posted_ = PostMessageW(hwnd_, WM_APP_REDRAW, 0, 0);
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
    // The divider between page and log: dragged up, the log gets more lines; down, fewer.
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wp) == hwnd_ && LOWORD(lp) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd_, &p);
        if (drag_ || on_divider(p)) {
          SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
          return TRUE;
        }
      }
      break;
    case WM_LBUTTONDOWN: {
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (on_divider(p)) {
        drag_ = DividerDrag{p.y, log_lines_shown_};
        SetCapture(hwnd_);
        return 0;
      }
      break;
    }
    case WM_MOUSEMOVE:
      if (drag_) {
        const int line = std::max(1, log_line_height());
        const int moved = drag_->start_y - GET_Y_LPARAM(lp);
        const int lines = std::clamp(drag_->start_lines + (moved + (moved >= 0 ? line / 2 : -line / 2)) / line,
                                     MIN_LOG_LINES, MAX_LOG_LINES);
        if (lines != log_lines_wanted_) {
          log_lines_wanted_ = lines;
          relayout();
        }
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (drag_) {
        ReleaseCapture();  // WM_CAPTURECHANGED ends the drag
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if (drag_) {
        drag_.reset();
        // What the user chose, also when the lists hold the log smaller now: a larger window
        // shows it again.
        if (save_log_lines_) {
          try {
            save_log_lines_(log_lines_wanted_);
          } catch (const std::exception&) {
            // Not kept: the next start shows the default height.
          }
        }
      }
      return 0;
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
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (auto it = control_colors_.find(reinterpret_cast<HWND>(lp));
          it != control_colors_.end()) {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, it->second.foreground);
        SetBkColor(dc, it->second.background);
        if (!it->second.brush) it->second.brush = CreateSolidBrush(it->second.background);
        return reinterpret_cast<LRESULT>(it->second.brush);
      }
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
      auto it = timers_.find(wp);
      if (it != timers_.end()) {
        auto fn = std::move(it->second);
        timers_.erase(it);
        run_guarded(fn);
      }
      return 0;
    }
    case WM_APP_TRAY:
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case NIN_SELECT:
        case NIN_KEYSELECT:
          if (!tray_menu_.empty() && tray_menu_[0].command) tray_menu_[0].command();
          return 0;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU: {
          HMENU menu = CreatePopupMenu();
          for (std::size_t i = 0; i < tray_menu_.size(); ++i) {
            AppendMenuW(menu, MF_STRING, i + 1, W(tray_menu_[i].label).c_str());
          }
          SetMenuDefaultItem(menu, 1, FALSE);
          POINT pt;
          GetCursorPos(&pt);
          // The menu closes when the user clicks elsewhere only if the window is in front.
          SetForegroundWindow(hwnd_);
          const int cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0,
                                         hwnd_, nullptr);
          DestroyMenu(menu);
          PostMessageW(hwnd_, WM_NULL, 0, 0);
          if (cmd > 0 && static_cast<std::size_t>(cmd) <= tray_menu_.size()) {
            auto fn = tray_menu_[cmd - 1].command;
            if (fn) fn();
          }
          return 0;
        }
      }
      return 0;
    case WM_CLOSE:
      app_->_on_close();
      return 0;
    case WM_DESTROY:
      wake_target_.store(nullptr);
      KillTimer(hwnd_, POSTED_SAFETY_TIMER);
      if (tray_) tray_remove();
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

TabKey MainWindow::neighbour_tab(TabKey key, int step) {
  const int n = static_cast<int>(TAB_ORDER.size());
  return TAB_ORDER[((static_cast<int>(index(key)) + step) % n + n) % n];
}

std::vector<HWND> MainWindow::window_buttons() const {
  return {banner_btn_, export_btn_, dark_switch_, help_btn_};
}

void MainWindow::assign_all_access_keys() {
  // The window's own buttons are reachable from every page; each page's letters are its own.
  std::wstring taken;
  assign_access_keys(window_buttons(), taken);
  for (HWND page : pages_) {
    std::wstring page_taken = taken;
    assign_access_keys(buttons_below(page), page_taken);
  }
}

void MainWindow::select_tab_by_key(TabKey key, bool focus_label) {
  run_guarded([this, key] { app_->_select_tab(key); });
  // A focus left on a control of the page just hidden would take the keys unseen: it goes to the
  // column, where the next Tab starts into the page shown.
  HWND focus = GetFocus();
  const bool lost = focus && IsChild(hwnd_, focus) && !IsWindowVisible(focus);
  if (focus_label || lost) SetFocus(tab_labels_[index(app_->current_tab())]);
}

bool MainWindow::pretranslate(MSG& msg) {
  if (!hwnd_ || !IsWindow(hwnd_)) return false;
  if (help_ && !IsWindow(help_)) help_ = nullptr;
  if (help_ && (msg.hwnd == help_ || IsChild(help_, msg.hwnd))) {
    // The help window is no modal dialog: its Tab, arrows and Escape are handled here.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1) return true;
    return IsDialogMessageW(help_, &msg) != 0;
  }
  // Only for keys meant for this window, not for a dialog or message box above it.
  if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) return false;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1 && !ctrl && !shift &&
      GetKeyState(VK_MENU) >= 0) {
    run_guarded([this] { app_->_show_help(); });
    return true;
  }
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && !ctrl) {
    bool used = false;
    run_guarded([&] { used = app_->_cancel_running_scan(); });
    if (used) return true;
  }
  if (msg.message == WM_KEYDOWN && ctrl) {
    if (msg.wParam == VK_TAB) {
      select_tab_by_key(neighbour_tab(app_->current_tab(), shift ? -1 : 1), false);
      return true;
    }
    if (msg.wParam >= '1' && msg.wParam < '1' + static_cast<WPARAM>(TAB_ORDER.size())) {
      select_tab_by_key(TAB_ORDER[msg.wParam - '1'], false);
      return true;
    }
  }
  if (msg.message == WM_SYSKEYDOWN && (msg.lParam & (1 << 29)) && !ctrl) {
    const wchar_t key = static_cast<wchar_t>(msg.wParam);
    if ((key >= L'A' && key <= L'Z') || (key >= L'0' && key <= L'9')) {
      std::vector<HWND> candidates = window_buttons();
      for (HWND b : buttons_below(pages_[index(app_->current_tab())])) candidates.push_back(b);
      for (HWND b : candidates) {
        if (access_key(b) == key && IsWindowVisible(b) && IsWindowEnabled(b)) {
          SetFocus(b);
          SendMessageW(b, BM_CLICK, 0, 0);
          return true;
        }
      }
    }
  }
  // Tab and the arrow keys move between the controls as in a dialog.
  return IsDialogMessageW(hwnd_, &msg) != 0;
}

// --- Ui ---

HWND MainWindow::role_hwnd(Role role) const {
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
  for (const auto& t : update_tabs_) {
    if (t.role == role) return t.view.get();
  }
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
    log_->set_colors(bg ? c : log_->background(), bg ? log_->foreground() : c);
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
    ControlColors& cc = control_colors_[h];
    (prop == ColorProp::background ? cc.background : cc.foreground) = c;
    if (cc.brush) DeleteObject(cc.brush);
    cc.brush = nullptr;
    InvalidateRect(h, nullptr, TRUE);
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
  const Palette& p = palette();
  set_dark_title_bar(hwnd_, dark);
  const wchar_t* scroll_theme = dark ? L"DarkMode_Explorer" : L"Explorer";
  SetWindowTheme(output_, scroll_theme, nullptr);
  for (auto& t : update_tabs_) {
    SetWindowTheme(t.view->hwnd(), scroll_theme, nullptr);
    t.notes->apply_theme(dpi_);
  }
  panel_style(log_label_).foreground = p.text;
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
    set_tab_stop(tab_labels_[index(k)], k == key);
  }
}

void MainWindow::style_tab_label(TabKey key, std::string_view background,
                                 std::string_view foreground, bool bold) {
  HWND h = tab_labels_[index(key)];
  tab_bold_[index(key)] = bold;
  auto& st = panel_style(h);
  st.background = parse_color(background);
  st.foreground = parse_color(foreground);
  st.font = ui_font(10, bold, dpi_);
  st.selected = bold;
  const LONG_PTR ws = GetWindowLongPtrW(h, GWL_STYLE);
  SetWindowLongPtrW(h, GWL_STYLE, bold ? ws | WS_TABSTOP : ws & ~static_cast<LONG_PTR>(WS_TABSTOP));
  InvalidateRect(h, nullptr, FALSE);
}

void MainWindow::build_update_tab(const UpdateTabRequest& request) {
  HWND page = pages_[index(request.parent)];
  UpdateTab t;
  t.page = request.parent;
  t.role = request.list_attr;
  for (const auto& b : request.left_buttons) {
    auto cmd = b.command;
    HWND h = create_button(page, W(b.label), ButtonKind::normal,
                           [this, cmd] { run_guarded([&] { if (cmd) cmd(); }); });
    if (b.disabled) EnableWindow(h, FALSE);
    if (b.role) roles_[*b.role] = h;
    t.left.push_back(h);
  }
  auto primary = request.primary.command;
  t.primary = create_button(page, W(request.primary.label), ButtonKind::primary,
                            [this, primary] { run_guarded([&] { if (primary) primary(); }); });
  if (request.primary.disabled) EnableWindow(t.primary, FALSE);
  if (request.primary.role) roles_[*request.primary.role] = t.primary;
  t.model = std::make_unique<CheckListFrame>(request.columns, request.context_menu);
  t.view = std::make_unique<CheckListView>(page, *t.model,
                                           [this](const std::exception& e) { report(e); });
  SetWindowTheme(t.view->hwnd(), dark_theme() ? L"DarkMode_Explorer" : L"Explorer", nullptr);
  t.notes = std::make_unique<ListNotesView>(page);
  t.notes->apply_theme(dpi_);
  update_tabs_.push_back(std::move(t));
  relayout();
}

void MainWindow::set_list_notes(Role list, const std::vector<std::string>& lines) {
  for (auto& t : update_tabs_) {
    if (t.role != list) continue;
    t.notes->set_lines(lines);
    relayout();
  }
}

std::wstring MainWindow::list_notes_text(Role list) const {
  for (const auto& t : update_tabs_) {
    if (t.role == list && IsWindowVisible(t.notes->hwnd())) return t.notes->text();
  }
  return {};
}

HWND MainWindow::list_notes_hwnd(Role list) const {
  for (const auto& t : update_tabs_) {
    if (t.role == list) return t.notes->hwnd();
  }
  return nullptr;
}

void MainWindow::set_list_items(Role role, const std::vector<std::string>& items) {
  HWND h = role_hwnd(role);
  if (!h) return;
  SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  SendMessageW(h, LB_RESETCONTENT, 0, 0);
  for (const auto& item : items) {
    SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(item).c_str()));
  }
  set_tab_stop(h, !items.empty());  // nothing to go through: Tab passes on
  SendMessageW(h, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(h, nullptr, TRUE);
}

std::optional<std::size_t> MainWindow::list_selection(Role role) const {
  HWND h = role_hwnd(role);
  if (!h) return std::nullopt;
  const LRESULT i = SendMessageW(h, LB_GETCURSEL, 0, 0);
  if (i == LB_ERR || i < 0) return std::nullopt;
  return static_cast<std::size_t>(i);
}

void MainWindow::set_checked(Role role, bool checked) {
  HWND h = role_hwnd(role);
  if (!h) return;
  // The program's own switches keep their state themselves; system check boxes in BM_SETCHECK.
  set_toggle_checked(h, checked);
  SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  InvalidateRect(h, nullptr, FALSE);
}

bool MainWindow::is_checked(Role role) const {
  HWND h = role_hwnd(role);
  if (!h) return false;
  return toggle_checked(h) || SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// ======== Windows updates tab ========
// ======== Windows version panel ========

void MainWindow::build_windows_version_panel(const VersionPanelRequest& request) {
  add_page_part(request.parent, make_version_panel(page_context(request.parent), request));
}

void MainWindow::show_warning(const std::string& text) {
  MessageBoxW(hwnd_, W(text).c_str(), W(APP_TITLE).c_str(), MB_OK | MB_ICONWARNING);
}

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
  return history_page_ ? history_page_->list_hwnd() : nullptr;
}

bool MainWindow::ask_yes_no_titled(const std::string& title, const std::string& text) {
  return MessageBoxW(hwnd_, W(text).c_str(), W(title).c_str(), MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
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

void MainWindow::append_log(std::string_view text) { log_->append(text); }

std::string MainWindow::log_text() const { return log_->text(); }

void MainWindow::progress_indeterminate(int step_ms) {
  SendMessageW(progress_, PBM_SETMARQUEE, TRUE, step_ms);
}

void MainWindow::progress_determinate(double value) {
  SendMessageW(progress_, PBM_SETMARQUEE, FALSE, 0);
  SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
  SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(std::clamp(value, 0.0, 100.0)), 0);
}

void MainWindow::show_info(const std::string& text) {
  MessageBoxW(hwnd_, W(text).c_str(), W(APP_TITLE).c_str(), MB_OK | MB_ICONINFORMATION);
}

void MainWindow::show_error(const std::string& text) {
  MessageBoxW(hwnd_, W(text).c_str(), W(APP_TITLE).c_str(), MB_OK | MB_ICONERROR);
}

bool MainWindow::ask_yes_no(const std::string& text) {
  return MessageBoxW(hwnd_, W(text).c_str(), W(APP_TITLE).c_str(), MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

bool MainWindow::ask_yes_no_default_no(const std::string& text) {
  return MessageBoxW(hwnd_, W(text).c_str(), W(APP_TITLE).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

std::optional<std::string> MainWindow::ask_save_file(const SaveFileRequest& request) {
  std::wstring filter;
  for (const auto& t : request.file_types) {
    filter += W(t.name);
    filter += L'\0';
    filter += W(t.pattern);
    filter += L'\0';
  }
  filter += L'\0';
  std::wstring file(32768, L'\0');
  const std::wstring initial = W(request.initial_file);
  std::copy(initial.begin(), initial.end(), file.begin());
  std::wstring ext = W(request.default_extension);
  if (!ext.empty() && ext[0] == L'.') ext.erase(0, 1);
  const std::wstring title = W(request.title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  const std::wstring folder = W(request.initial_folder);
  if (!folder.empty()) ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrDefExt = ext.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
              OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&ofn)) return std::nullopt;
  return platform::narrow(file.c_str());
}

bool MainWindow::copy_to_clipboard(const std::string& text) {
  const std::wstring t = W(text);
  if (!OpenClipboard(hwnd_)) return false;
  bool ok = false;
  EmptyClipboard();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * sizeof(wchar_t))) {
    if (void* p = GlobalLock(mem)) {
      std::copy(t.c_str(), t.c_str() + t.size() + 1, static_cast<wchar_t*>(p));
      GlobalUnlock(mem);
      // The clipboard owns the memory once it took it.
      ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    }
    if (!ok) GlobalFree(mem);
  }
  CloseClipboard();
  return ok;
}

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

std::string MainWindow::geometry() const {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(hwnd_, &wp);
  RECT outer = wp.rcNormalPosition;
  // Placement coordinates are those of the work area; the rest of the program speaks screen.
  if (!(GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
    if (auto area = work_area()) OffsetRect(&outer, area->left, area->top);
  }
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, GetWindowLongW(hwnd_, GWL_STYLE), FALSE,
                           GetWindowLongW(hwnd_, GWL_EXSTYLE), dpi_);
  int w = (outer.right - outer.left) - (frame.right - frame.left);
  int h = (outer.bottom - outer.top) - (frame.bottom - frame.top);
  if (!IsIconic(hwnd_) && !IsZoomed(hwnd_) && IsWindowVisible(hwnd_)) {
    // Shown as it is: the real client area, whatever frame the system drew.
    GetWindowRect(hwnd_, &outer);
    RECT client;
    GetClientRect(hwnd_, &client);
    w = client.right;
    h = client.bottom;
  }
  auto coord = [](int v) {
    std::string out(v < 0 ? "" : "+");
    out += std::to_string(v);
    return out;
  };
  return std::to_string(w) + "x" + std::to_string(h) + coord(outer.left) + coord(outer.top);
}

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
  if (tray_) tray_remove();
  tray_icon_ = load_program_icon(GetSystemMetricsForDpi(SM_CXSMICON, dpi_),
                                 parse_color(request.fallback_fill));
  nid_ = NOTIFYICONDATAW{};
  nid_.cbSize = sizeof nid_;
  nid_.hWnd = hwnd_;
  nid_.uID = 1;
  nid_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid_.uCallbackMessage = WM_APP_TRAY;
  nid_.hIcon = tray_icon_;
  const std::wstring tip = W(request.tooltip);
  wcsncpy(nid_.szTip, tip.c_str(), ARRAYSIZE(nid_.szTip) - 1);
  if (!Shell_NotifyIconW(NIM_ADD, &nid_)) {
    DestroyIcon(tray_icon_);
    tray_icon_ = nullptr;
    return false;
  }
  tray_menu_ = request.menu;
  tray_ = true;
  return true;
}

void MainWindow::tray_set_tooltip(const std::string& text) {
  if (!tray_) return;
  const std::wstring tip = W(text);
  std::fill(std::begin(nid_.szTip), std::end(nid_.szTip), L'\0');
  wcsncpy(nid_.szTip, tip.c_str(), ARRAYSIZE(nid_.szTip) - 1);
  nid_.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &nid_);
  nid_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
}

void MainWindow::tray_remove() {
  if (!tray_) return;
  Shell_NotifyIconW(NIM_DELETE, &nid_);
  if (tray_icon_) DestroyIcon(tray_icon_);
  tray_icon_ = nullptr;
  tray_ = false;
  tray_menu_.clear();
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

void MainWindow::after(int ms, std::function<void()> fn) {
  const UINT_PTR id = next_timer_++;
  timers_[id] = std::move(fn);
  SetTimer(hwnd_, id, static_cast<UINT>(std::max(0, ms)), nullptr);
}

void MainWindow::start_worker(std::function<void()> fn) { workers_.start(std::move(fn)); }

void MainWindow::join_workers() { workers_.join_all(); }

Size WindowDialog::size() const {
  RECT c;
  GetClientRect(hwnd_, &c);
  return {c.right, c.bottom};
}

int WindowDialog::title_bar_height() const {
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  return origin.y - outer.top;
}

void WindowDialog::move_to(Point p) {
  SetWindowPos(hwnd_, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- the real program's services ---

AppServices windows_app_services() {
  AppServices s = default_app_services();
  // A registry that cannot be read starts the window in its defaults rather than not at all.
  s.get_dark_mode = [] {
    try {
      return settings_store::get_dark_mode();
    } catch (const std::exception&) {
      return false;
    }
  };
  s.save_dark_mode = [](bool on) { settings_store::save_dark_mode(on); };
  s.get_saved_geometry = []() -> std::optional<std::string> {
    try {
      return settings_store::get_saved_geometry();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  s.save_geometry = [](const std::string& g) { settings_store::save_geometry(g); };
  s.get_log_lines = []() -> std::optional<int> {
    try {
      return settings_store::get_log_area_lines();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  s.save_log_lines = [](int lines) { settings_store::save_log_area_lines(lines); };
  s.restart_windows = [] { engine::restart_windows(); };
  s.operation_lock = machine_operation_lock();
  s.settings = store_settings();
  s.windows = real_windows_engine();
  s.record_history = engine::append_history;
  s.version = real_version_engine();
  s.programs = real_programs_engine();
  s.cleanup = real_cleanup_engine();
  s.settings_tab = real_settings_tab_engine();
  s.self_update = real_self_update_engine();
  s.history = real_history_engine();
  s.write_file = [](const std::string& path, const std::string& bytes) {
    HANDLE f = CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    auto fail = [] {
      const DWORD code = GetLastError();
      wchar_t* buf = nullptr;
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
      std::string text = buf ? platform::narrow(buf) : "Fehler " + std::to_string(code);
      if (buf) LocalFree(buf);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
      }
      throw engine::RuntimeFailure(text);
    };
    if (f == INVALID_HANDLE_VALUE) fail();
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const DWORD err = GetLastError();
    CloseHandle(f);
    if (!ok || written != bytes.size()) {
      SetLastError(err);
      fail();
    }
  };
  return s;
}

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
