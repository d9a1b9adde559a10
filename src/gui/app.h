// App: the main window's state, its services for the tabs (log, busy state, reboot notice,
// restart, log export, placing dialogs), the theme, the tray and the help window. Portable: it
// reaches the windows only through Ui and the rest of the program only through AppServices.
#pragma once

#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/event_log.h"
#include "engine/explanations.h"
#include "gui/app_ports.h"
#include "gui/flow_cleanup.h"
#include "gui/flow_programs.h"
#include "gui/flow_self_update.h"
#include "gui/flow_settings.h"
#include "gui/flow_version.h"
#include "gui/flow_windows.h"
#include "gui/ui.h"

namespace gui {

// What App needs from outside the window: the settings store, the restart, files, the clock.
struct AppServices {
  std::function<bool()> get_dark_mode;
  std::function<void(bool)> save_dark_mode;
  std::function<std::optional<std::string>()> get_saved_geometry;
  std::function<void(const std::string&)> save_geometry;
  // The log's height in lines as the user last dragged it; nothing when never dragged or unreadable.
  std::function<std::optional<int>()> get_log_lines;
  std::function<void(int)> save_log_lines;
  std::function<void()> restart_windows;  // throws on failure
  // Replaces the file with `bytes`; throws std::exception with the system's text on failure.
  std::function<void(const std::string& path, const std::string& bytes)> write_file;
  // Today's local date as "YYYY-MM-DD".
  std::function<std::string()> today;
  // The stored settings of the tab flows.
  SettingsPort settings = memory_settings();
  // What each tab flow needs from the engine (empty in the defaults: the tests fill in theirs).
  WindowsEngine windows;
  VersionEngine version;
  ProgramsEngine programs;
  CleanupEngine cleanup;
  SettingsTabEngine settings_tab;
  SelfUpdateEngine self_update;
};

// The defaults: settings kept in memory, no restart, files through the standard library.
AppServices default_app_services();

inline constexpr std::string_view STARTUP_GEOMETRY_DEFAULT = "980x720";
inline constexpr int MIN_WIDTH = 760;
inline constexpr int MIN_HEIGHT = 560;
inline constexpr int PROGRESS_STEP_MS = 12;
inline constexpr std::string_view HOMEPAGE_URL = "https://www.halvorn.example/";
inline constexpr std::string_view HELP_AUTHOR = "Halvorn IT-Service";

// "WxH+X+Y" with signs "+" or "-"; no value unless the whole text has that form.
struct Geometry {
  int width = 0, height = 0;
  std::optional<Point> position;  // none: the system places the window
};
bool _is_geometry(std::string_view text);
// "WxH" or "WxH+X+Y"; zero sizes for any other text.
Geometry parse_geometry(std::string_view text);

// One colour of the plain widgets in each mode.
struct ThemeColor {
  Role role;
  ColorProp prop;
  std::string_view light;
  std::string_view dark;
};
const std::vector<ThemeColor>& manual_theme_colors();

// Where a dialog of `dialog` (client) size goes over `parent`, kept inside the work area.
Point center_over_parent(const Rect& parent, Size dialog, const std::optional<Rect>& work_area,
                         Size screen, int title_bar_height);
// The help window: centred by the floor rule, not kept on the screen.
Point help_position(const Rect& parent, Size dialog);

class App {
 public:
  App(Ui& ui, AppServices services);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- building (the Ui builds the widgets in between) ---
  bool dark_mode() const { return _dark_mode; }
  std::string _startup_geometry() const;
  // After the widgets exist: tab pages, colours, the first tab.
  void _on_built();

  // --- window services ---
  void _log(const std::string& msg);
  // Opens a web page through the desktop's shell; a refusal or an address that is no web page is
  // logged with the address. True when the page was handed over.
  bool _open_web_page(const std::string& url);
  // One event in the Application log for an operation that ended (engine::write_event).
  void _write_event(engine::EventKind kind, platform::EventType type, const std::string& text,
                    const std::vector<engine::FailedItem>& failed = {});
  // An operation that failed as a whole: the error box, and the same text as an error event.
  void _show_error_event(engine::EventKind kind, const std::string& message);
  void _set_busy(bool busy, const std::string& status_text = "");
  bool _guard_busy();
  void _show_reboot_notice(const std::string& message, bool show_button = true);
  void _restart_computer();
  void _center_over_parent(Dialog& dlg);
  void _select_tab(TabKey key);
  void _export_log();
  void _on_close();

  // --- theme, tray, help ---
  void _toggle_dark_mode(bool new_value);
  void _apply_manual_theme_colors();
  void _on_minimize();
  void _on_map();
  void _show_tray_icon();
  void _hide_tray_icon();
  void _restore_from_tray();
  void _show_help();

  void _build_update_tab(TabKey parent, std::vector<CheckListColumn> columns,
                         std::function<void()> scan_cmd, std::function<void()> install_cmd,
                         Role list_attr, std::function<void()> online_scan_cmd = {},
                         std::function<void()> cancel_cmd = {},
                         std::optional<Role> cancel_btn_attr = std::nullopt,
                         std::vector<ToolbarButton> extra_toolbar_buttons = {},
                         std::vector<CheckListMenuEntry> context_menu = {});

  // --- threads ---
  // Thread-safe: `fn` runs on the user-interface thread, in the order posted.
  void post(std::function<void()> fn);
  // Thread-safe: a log line from a worker; lines that arrive together are appended in one go.
  void post_log(std::string line);
  // A detached worker; what it throws is logged and shown on the user-interface thread.
  void start_worker(std::function<void()> fn);
  // Runs what was posted; the Ui calls it after wake(). Returns false when work is left over
  // (the Ui then wakes itself again, so that painting and input get their turn).
  bool run_posted();
  // The boundary of every window procedure, posted call and worker: logs the failure in its
  // diagnostic form and shows its text.
  void report_failure(const std::exception& error);
  void report_unknown_failure();
  // Runs `fn` and reports whatever it throws.
  void guarded(const std::function<void()>& fn);

  // --- state (read by the tab flows) ---
  bool busy() const { return _busy; }
  TabKey current_tab() const { return _current_tab; }
  bool has_tray_icon() const { return _tray_icon; }

  // ======== Windows updates tab: scan and exclusions (app_windows.cpp) ========
  // A failure handed back by a worker: "Kind: text" for the log, the text for the box.
  struct WindowsFailure {
    std::string diagnostic;
    std::string text;
    // What a code the failure names means, when the table of known codes has it.
    std::optional<engine::Explanation> explanation;
  };
  void _scan_windows_updates(bool online);
  void _cancel_windows_scan();
  void _on_windows_scan_cancelled();
  void _on_windows_scan_done(std::vector<engine::WindowsUpdate> updates,
                             std::vector<engine::DellUpdate> dell_updates,
                             std::vector<engine::LenovoUpdate> lenovo_updates,
                             std::optional<engine::OfficeC2RInfo> office_info,
                             std::optional<std::string> office_latest,
                             std::optional<WindowsFailure> error);
  void _exclude_selected_windows_kbs();
  void _disable_windows_update_for_kb(const std::string& id);
  // The sources of a scan answer side by side; each one's rows are shown as it ends, in the fixed
  // order of the list's parts (Windows updates, Dell, Lenovo, Office), whichever ends first.
  static constexpr std::size_t WINDOWS_SCAN_PARTS = 4;
  void _on_windows_scan_part(std::size_t part, std::vector<CheckListItem> rows);
  std::vector<CheckListItem> _windows_scan_rows() const;
  void _show_windows_scan_rows(const std::vector<CheckListItem>& rows);
  // A scan that ends without a list (failed, cancelled) leaves the list as it was before it.
  void _restore_windows_rows_before_scan();
  std::array<std::optional<std::vector<CheckListItem>>, WINDOWS_SCAN_PARTS> _windows_scan_parts;
  bool _windows_scan_shown = false;  // the list shows this scan's rows
  std::vector<CheckListRow> _windows_rows_before;

  engine::CancelEvent _windows_cancel_event;
  bool _windows_last_scan_online = false;
  std::vector<engine::WindowsUpdate> _windows_updates;
  std::vector<engine::DellUpdate> _dell_updates;
  std::vector<engine::LenovoUpdate> _lenovo_updates;
  std::optional<engine::OfficeC2RInfo> _office_c2r_info;
  // Touched only by the scan and install workers, which the busy state keeps apart.
  std::optional<double> _office_c2r_pending_since;
  std::optional<std::string> _office_c2r_pending_version;

  // ======== Windows updates tab: installation (app_windows.cpp) ========
  // Label and result text, in the order the results came in, with what the code behind the
  // result means when the table of known codes has it.
  struct WindowsInstallEntry {
    std::string label;
    std::string text;
    std::optional<engine::Explanation> explanation;
    std::string code;  // the code behind a result that is no success, as the text shows it
  };
  using WindowsInstallResults = std::vector<WindowsInstallEntry>;
  void _install_windows_updates();
  void _on_windows_install_done(bool reboot_required, WindowsInstallResults results,
                                std::optional<WindowsFailure> error);
  // ======== end Windows updates tab ========

  // ======== Windows version panel (app_version.cpp) ========
  void _build_windows_version_panel(TabKey parent);
  void _check_windows_version();
  void _start_windows_upgrade();
  // The steps that follow, each on the user-interface thread. `err` is the search's failure text,
  // no value after a search that succeeded.
  void _on_windows_version_checked(std::optional<engine::WindowsVersionInfo> info,
                                   std::vector<engine::WindowsFeatureRelease> releases,
                                   std::optional<std::string> err);
  void _confirm_windows_upgrade(const std::string& ver, const std::vector<std::string>& problems);
  void _run_feature_update(const std::string& ver);
  // One progress report of the Windows Update road: bar, status text and the every-10-% log line.
  void _on_feature_update_progress(const std::string& phase, int pct, int total,
                                   const std::string& status);
  // `err` is null after an upgrade (or a start of the assistant) that succeeded.
  void _on_feature_update_done(const std::string& ver, bool reboot, std::exception_ptr err);
  void _on_windows_upgrade_started(const std::string& ver, std::exception_ptr err);
  void _poll_windows_upgrade(const std::string& ver);
  void _on_windows_upgrade_poll(const std::string& ver, bool running);
  std::optional<engine::WindowsFeatureRelease> _winver_latest;
  std::vector<std::string> _winver_candidates;  // newest first
  // The version line without what the search found, and the release whose upgrade was started
  // in this session: a later search no longer offers that one as new.
  std::string _winver_base;
  std::optional<std::string> _winver_upgrade_started;
  void _show_upgrade_started(const std::string& ver);
  bool _winver_is_win10 = false;
  // The releases the running Windows Update road asks for, and per phase the last logged percent.
  std::vector<std::string> _feature_update_versions;
  std::map<std::string, int> _feature_update_logged_pct;
  // ======== end Windows version panel ========

  // ======== program updates tab (app_programs.cpp) ========
  void _build_manual_updates_panel(TabKey parent);
  void _scan_winget_updates();
  void _cancel_winget_scan();
  void _exclude_selected_winget_ids();
  void _install_winget_updates();
  void _disable_winget_update_for_id(const std::string& id);
  void _on_winget_scan_cancelled();
  // `error` is null after a scan that succeeded.
  void _on_winget_scan_done(std::vector<engine::WingetUpgrade> updates, std::exception_ptr error);
  void _on_winget_install_done(const WingetInstallResult& result);
  void _refresh_manual_updates_panel();
  void _open_homepage_for_manual_selection();
  void _remove_selected_manual_update();
  // The cancel flag of the scan that runs; null while none does.
  engine::CancelEvent _winget_cancel_event;
  // The IDs the manual-updates list box shows, line by line.
  std::vector<std::string> _manual_update_ids_shown;
  // ======== end program updates tab ========

  // ======== cleanup tab (app_cleanup.cpp) ========
  void _build_cleanup_tab(TabKey parent);
  void _update_cleanup_summary();
  void _on_cleanup_header_click(int column);
  void _refresh_cleanup_list();
  // "…" while not measured, else the bytes as format_bytes shows them.
  static std::string _format_cleanup_size(std::optional<std::uint64_t> size);
  void _scan_cleanup_sizes();
  void _clean_selected_cleanup_targets();
  enum class CleanupSortKey { folder, size };
  // The targets in table order, as the engine gave them when the tab was built.
  std::vector<CleanupTargetInfo> _cleanup_targets;
  // The last measured bytes per target key; a key without entry is not measured yet.
  std::map<std::string, std::uint64_t> _cleanup_sizes;
  CleanupSortKey _cleanup_sort_key = CleanupSortKey::folder;
  bool _cleanup_sort_descending = false;
  // ======== end cleanup tab ========

  // ======== settings tab (app_settings.cpp) ========
  void _build_settings_tab(TabKey parent);
  // Refill a list box from the store (the update tabs call the first two after excluding).
  void _refresh_settings_windows_exclude_list();
  void _refresh_settings_exclude_list();
  void _refresh_settings_source_list();
  // The "Hinzufuegen" buttons: the entry's text, trimmed, joins the stored list as typed.
  void _add_excluded_windows_kb_from_entry();
  void _add_excluded_id_from_entry();
  void _add_excluded_source_from_entry();
  // The "Entfernen" buttons: the selected line leaves the stored list.
  void _remove_selected_excluded_windows_kb();
  void _remove_selected_excluded_id();
  void _remove_selected_excluded_source();
  // The restore-point switch was clicked: its new state is stored at once.
  void _on_restore_point_toggled();
  // The Task Scheduler: each blocks the user-interface thread while schtasks runs.
  void _refresh_schedule_status();
  void _enable_schedule();
  void _disable_schedule();
  // The log line, on failure the error box under `failure_lead`, and the status anew.
  void _report_schedule_change(bool ok, const std::string& message, const char* failure_lead);
  // ======== end settings tab ========

  // ======== self-update (app_self_update.cpp) ========
  // On a worker: the automatic check (false) at the end of building, the user's (true).
  void _background_update_check(bool manual);
  void _manual_check_for_update();
  // On the user-interface thread: the offer, the download with its progress dialog, the hand-off.
  void _show_update_dialog(const update_client::UpdateOffer& info);
  void _download_and_run_update(const update_client::UpdateOffer& info);
  void _launch_installer_and_exit(const std::shared_ptr<Ui::DownloadDialog>& dlg,
                                  const std::string& installer_path);
  // The checked installer, held closed to writers until the program has ended.
  std::shared_ptr<void> _verified_installer;
  engine::HandoffCheck _handoff_check;  // what it was checked against, for the hand-off's own check
  bool _update_downloading = false;
  // ======== end self-update ========

 private:
  Ui& ui_;
  AppServices services_;

  bool _dark_mode = false;
  bool _busy = false;
  bool _tray_icon = false;
  TabKey _current_tab = TabKey::windows;
  bool current_tab_set_ = false;

  struct LogBatch {
    std::vector<std::string> lines;
  };
  std::mutex posted_mutex_;
  std::deque<std::variant<std::function<void()>, LogBatch>> posted_;
  bool wake_pending_ = false;
};

// The log text as the export writes it: trimmed, CR LF line ends, one final line break. No value
// when nothing but white space is left.
std::optional<std::string> _export_text(std::string_view log);
std::string _export_file_name(const std::string& today);

}  // namespace gui
