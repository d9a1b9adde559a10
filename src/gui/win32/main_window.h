// The main window with real Win32 windows: header, notice banner, tab column and pages, activity
// log, status bar, tray icon; the Ui that App talks to.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/ui.h"
#include "gui/workers.h"
#include "gui/win32/check_list_view.h"
#include "gui/win32/control_colors.h"
#include "gui/win32/list_notes_view.h"
#include "gui/win32/log_view.h"
#include "gui/win32/page_part.h"
#include "gui/win32/tab_column_view.h"

namespace gui::win32 {

class AccessKeys;
class AlphaImage;
class BannerView;
class DividerView;
class HistoryPage;
class LogAreaView;
class StatusBarView;
class TrayIcon;
class UpdateListPage;
struct WindowTree;

class MainWindow final : public Ui {
 public:
  explicit MainWindow(AppServices services);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // What the event loop does with a message before dispatching it: the keys of the window
  // (Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+1 to Ctrl+4, the buttons' Alt letters, F1) and the dialog
  // keys (Tab, the arrows) of the window and of the help window; true when the message was used.
  bool pretranslate(MSG& msg);
  // Builds the window and shows it with `show_cmd`; false when it could not be created.
  bool create(int show_cmd = SW_SHOWNORMAL);
  // The event loop, until the window is destroyed.
  int run_loop();

  HWND hwnd() const { return hwnd_; }
  App& app() { return *app_; }
  UINT dpi() const { return dpi_; }

  // For the tests: the windows behind the names.
  HWND tab_label_hwnd(TabKey key) const { return tabs_->label(key); }
  HWND page_hwnd(TabKey key) const {
    app_->_ensure_tab_built(key);
    return pages_[index(key)];
  }
  HWND role_hwnd(Role role) const;
  HWND find_button(HWND parent, const std::string& label) const;
  CheckListView* list_view(Role role) const;
  HWND dark_switch() const;
  HWND help_button() const;
  HWND export_button() const;
  HWND help_window() const { return help_ && IsWindow(help_) ? help_ : nullptr; }
  LogView& log_view() const;
  int log_lines_shown() const { return log_lines_shown_; }
  int divider_y() const;

  // For the tab flows' page parts: their context, and adding one below the page's earlier parts.
  PageContext page_context(TabKey key);
  PagePart& add_page_part(TabKey key, std::unique_ptr<PagePart> part);

  // --- Ui ---
  bool exists(Role role) const override;
  void set_color(Role role, ColorProp prop, std::string_view color) override;
  void set_text(Role role, const std::string& text) override;
  std::string text(Role role) const override;
  void set_visible(Role role, bool visible) override;
  bool is_visible(Role role) const override;
  void set_enabled(Role role, bool enabled) override;
  CheckListFrame* check_list(Role role) override;
  void set_theme(UiTheme theme) override;
  void raise_page(TabKey key) override;
  bool builds_tabs_on_demand() const override { return true; }
  void style_tab_label(TabKey key, std::string_view background, std::string_view foreground,
                       bool bold) override;
  void build_update_tab(const UpdateTabRequest& request) override;
  void set_list_notes(Role list, const std::vector<std::string>& lines) override;
  // The text of the lines under an update list, for tests; empty while none is shown.
  std::wstring list_notes_text(Role list) const;
  HWND list_notes_hwnd(Role list) const;
  void set_list_items(Role role, const std::vector<std::string>& items) override;
  std::optional<std::size_t> list_selection(Role role) const override;
  void set_checked(Role role, bool checked) override;
  bool is_checked(Role role) const override;

  // ======== Windows updates tab ========
  // ======== Windows version panel ========
  void build_windows_version_panel(const VersionPanelRequest& request) override;
  void show_warning(const std::string& text) override;
  // ======== program updates tab ========
  void build_manual_updates_panel(const ManualUpdatesPanelRequest& request) override;
  // ======== cleanup tab ========
  void build_cleanup_tab(const CleanupTabRequest& request) override;
  void build_last_scan_line(TabKey parent, Role role) override;
  void build_history_tab(const HistoryTabRequest& request) override;
  void set_history_rows(std::vector<std::vector<std::string>> rows) override;
  std::optional<std::size_t> history_selection() const override;
  void set_history_sort_mark(int column, bool ascending) override;
  HWND history_list_hwnd() const;
  bool ask_yes_no_titled(const std::string& title, const std::string& text) override;
  // ======== settings tab ========
  void build_settings_tab(const SettingsTabRequest& request) override;
  std::string list_item(Role role, std::size_t index) const override;
  void set_list_items_greyed(Role role, const std::vector<std::string>& items,
                             const std::vector<bool>& greyed) override;
  void set_choices(Role role, const std::vector<std::string>& values) override;
  void set_choice(Role role, const std::string& value) override;
  std::string choice(Role role) const override;
  // ======== self-update ========
  UpdateOfferChoice run_update_offer_dialog(const UpdateOfferRequest& request) override;
  std::shared_ptr<DownloadDialog> open_download_dialog(
      const DownloadDialogRequest& request) override;
  // ======== end of the tab flows ========
  void append_log(std::string_view text) override;
  std::string log_text() const override;
  void progress_indeterminate(int step_ms) override;
  void progress_determinate(double value) override;
  void show_info(const std::string& text) override;
  void show_error(const std::string& text) override;
  bool ask_yes_no(const std::string& text) override;
  bool ask_yes_no_default_no(const std::string& text) override;
  std::optional<std::string> ask_save_file(const SaveFileRequest& request) override;
  void run_help_dialog(const HelpDialog& dialog) override;
  bool copy_to_clipboard(const std::string& text) override;
  std::string geometry() const override;
  Rect window_rect() const override;
  bool is_iconified() const override;
  void withdraw() override;
  void restore_and_focus() override;
  void destroy() override;
  std::optional<Rect> work_area() const override;
  Size screen_size() const override;
  bool tray_add(const TrayIconRequest& request) override;
  void tray_remove() override;
  void tray_set_tooltip(const std::string& text) override;
  std::optional<std::string> open_url(const std::string& url) override;
  bool file_exists(const std::string& path) const override;
  std::string asset_path(const std::string& name) const override;
  void wake() override;
  void after(int ms, std::function<void()> fn) override;
  void start_worker(std::function<void()> fn) override;
  void join_workers() override;
  // For the tests: the workers not yet collected.
  std::size_t worker_count() const { return workers_.size(); }

 private:
  friend struct WindowTree;
  static std::size_t index(TabKey key) { return static_cast<std::size_t>(key); }
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void build();
  void apply_fonts();
  void relayout();
  void place(int log_lines);
  void assign_all_access_keys();
  void watch_lists(const std::vector<CheckListView*>& lists);
  std::vector<CheckListView*> page_lists(TabKey key) const;  // every check list of the page
  void select_tab_by_key(TabKey key, bool focus_label);
  void layout_page(TabKey key, int width, int height);
  UpdateListPage* update_page(Role list) const;
  // A role of a tab not built yet is reached: the tab is built first, so that nothing App sets or
  // asks is lost.
  void reach(Role role) const;
  void paint(HDC dc);
  int S(int px) const;
  void report(const std::exception& e);
  void run_guarded(const std::function<void()>& fn);
  void apply_theme_to_controls();

  std::unique_ptr<App> app_;
  // Declared after app_, so destroyed before it: no worker outlives the App it reaches.
  WorkerThreads workers_;
  HWND hwnd_ = nullptr;
  // What wake() posts to, from any thread: null once the window is gone, so that a late worker
  // never posts to a handle the system has given to another window since.
  std::atomic<HWND> wake_target_{nullptr};
  UINT dpi_ = 96;
  bool minimized_ = false, maximized_ = false;

  std::shared_ptr<AlphaImage> header_logo_;
  HICON icon_big_ = nullptr, icon_small_ = nullptr;

  std::unique_ptr<BannerView> banner_;
  std::unique_ptr<TabColumnView> tabs_;
  std::array<HWND, TAB_ORDER.size()> pages_{};
  std::unique_ptr<LogAreaView> log_area_;
  HWND output_ = nullptr;  // the log's window
  std::unique_ptr<StatusBarView> status_;
  RECT header_rc_{};
  // The log's height in lines: as the user dragged the divider, and as it is shown (fewer when
  // the lists need the room).
  int log_lines_wanted_ = 10, log_lines_shown_ = 10;
  std::unique_ptr<DividerView> divider_;
  // The window's parts as one tree, built once: a resize only places it anew.
  std::unique_ptr<WindowTree> tree_;
  bool redraw_posted_ = false, relayout_posted_ = false;
  std::function<void(int)> save_log_lines_;

  std::map<Role, HWND> roles_;

  std::array<std::vector<std::unique_ptr<PagePart>>, TAB_ORDER.size()> page_parts_;
  HistoryPage* history_page_ = nullptr;  // owned by page_parts_
  std::vector<UpdateListPage*> update_pages_;  // owned by page_parts_
  ControlColors control_colors_;

  HWND help_ = nullptr;  // the help window while it is open

  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<AccessKeys> access_keys_;

  // The calls App asked for after a delay, by timer id.
  class Timers {
   public:
    void after(HWND window, int ms, std::function<void()> fn) {
      const UINT_PTR id = next_++;
      calls_[id] = std::move(fn);
      SetTimer(window, id, static_cast<UINT>(ms < 0 ? 0 : ms), nullptr);
    }
    // The call of timer `id` (killed by then), taken out; empty for a timer not set by after().
    std::function<void()> take(UINT_PTR id) {
      auto it = calls_.find(id);
      if (it == calls_.end()) return {};
      auto fn = std::move(it->second);
      calls_.erase(it);
      return fn;
    }

   private:
    std::map<UINT_PTR, std::function<void()>> calls_;
    UINT_PTR next_ = 100;
  } timers_;
};

// A top-level window of the program as App places it over the main window.
class WindowDialog final : public Dialog {
 public:
  explicit WindowDialog(HWND hwnd) : hwnd_(hwnd) {}
  Size size() const override;
  int title_bar_height() const override;
  void move_to(Point p) override;

 private:
  HWND hwnd_;
};

// What the real program uses: the settings store, the restart, files and the clock of Windows.
AppServices windows_app_services();

}  // namespace gui::win32
