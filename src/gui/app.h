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
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/event_log.h"
#include "engine/explanations.h"
#include "engine/history.h"
#include "gui/app_ports.h"
#include "gui/flow_cleanup.h"
#include "gui/flow_history.h"
#include "gui/history_list.h"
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
  // The local date and time as the tray's tooltip names them: "03.01.2027 um 14:32".
  std::function<std::string()> now_text;
  // The local time of a log line, "YYYY-MM-DD HH:MM:SS"; called on workers too. Unset: the lines
  // carry no time.
  std::function<std::string()> log_time;
  // Where the log export's save dialog opens: the user's Documents folder.
  std::function<std::string()> documents_folder;
  // The stored settings of the tab flows.
  SettingsPort settings = memory_settings();
  // Appends to the program's own history (engine::append_history); the failure as German text.
  // Empty: nothing is recorded (the tests that do not look at the history).
  std::function<std::optional<std::string>(engine::HistoryRecord)> record_history;
  // What each tab flow needs from the engine (empty in the defaults: the tests fill in theirs).
  WindowsEngine windows;
  VersionEngine version;
  ProgramsEngine programs;
  CleanupEngine cleanup;
  SettingsTabEngine settings_tab;
  SelfUpdateEngine self_update;
  OperationLockPort operation_lock;  // empty: no lock
  HistoryEngine history;
};

// The defaults: settings kept in memory, no restart, files through the standard library.
AppServices default_app_services();

inline constexpr std::string_view STARTUP_GEOMETRY_DEFAULT = "980x720";
inline constexpr int MIN_WIDTH = 760;
inline constexpr int MIN_HEIGHT = 560;
inline constexpr int PROGRESS_STEP_MS = 12;
// What the export keeps of a long session at most; the oldest lines give way first.
inline constexpr std::size_t EXPORT_LOG_MAX_BYTES = 16u << 20;
inline constexpr std::string_view HOMEPAGE_URL = "https://www.halvorn.example/";
inline constexpr std::string_view HELP_AUTHOR = "Halvorn IT-Service";
inline constexpr int UNATTENDED_WATCH_MS = 30000;

// "WxH+X+Y" with signs "+" or "-"; no value unless the whole text has that form.
struct Geometry {
  int width = 0, height = 0;
  std::optional<Point> position;  // none: the system places the window
};
bool _is_geometry(std::string_view text);
// "WxH" or "WxH+X+Y"; zero sizes for any other text.
Geometry parse_geometry(std::string_view text);
// The tab whose page holds the widget of `role`; none for the window's own widgets.
std::optional<TabKey> tab_of_role(Role role);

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

// The tray icon's tooltip: how many updates the last search of each list found (no value: not
// searched in this session), and when the last of them ended.
std::string tray_tooltip(std::optional<std::size_t> windows, std::optional<std::size_t> programs,
                         const std::string& when);

class App {
 public:
  // What runs while the window is busy: an installation is not ended by closing the window
  // without asking.
  enum class BusyKind { operation, installation };

  // The owner of the Ui calls _stop_workers() before either of them goes: App itself cannot wait
  // for the Ui's threads once the Ui is half destroyed.
  App(Ui& ui, AppServices services);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- building (the Ui builds the widgets in between) ---
  bool dark_mode() const { return _dark_mode; }
  std::string _startup_geometry() const;
  // After the widgets exist: tab pages, colours, the first tab.
  void _on_built();
  // Builds the widgets of tab `key` unless they are built, then gives them the colours of the
  // theme and the state of the operation buttons, as the tabs built at the start got them.
  void _ensure_tab_built(TabKey key);
  bool _tab_built(TabKey key) const { return _tabs_built[static_cast<std::size_t>(key)]; }

  // --- window services ---
  void _log(const std::string& msg);
  // Lines a worker wrote earlier, each with the time it was written, appended as one block.
  void _log_block(const std::vector<WindowsScanLine>& lines);
  // Opens a web page through the desktop's shell; a refusal or an address that is no web page is
  // logged with the address. True when the page was handed over.
  bool _open_web_page(const std::string& url);
  // One event in the Application log for an operation that ended (engine::write_event).
  void _write_event(engine::EventKind kind, platform::EventType type, const std::string& text,
                    const std::vector<engine::FailedItem>& failed = {});
  // An operation that failed as a whole: the error box, and the same text as an error event.
  void _show_error_event(engine::EventKind kind, const std::string& message);
  void _set_busy(bool busy, const std::string& status_text = "",
                 BusyKind kind = BusyKind::operation);
  bool _guard_busy();
  bool _installation_running() const { return _busy && _busy_kind == BusyKind::installation; }
  // The buttons that start an operation: disabled while one runs, the installation buttons also
  // while nothing of their list is ticked.
  void _refresh_operation_buttons();
  // Escape: cancels the scan that runs, as its "Abbrechen" does; false when none runs.
  bool _cancel_running_scan();
  // One entry of the program's own history for what the window did; a failure to write it is
  // logged and changes nothing else.
  void _record_history(engine::HistoryRecord record);
  // The refusal while another process (the unattended installation) holds the operation lock;
  // none when an operation may start (app_operation_lock.cpp).
  std::optional<std::string> _operation_lock_refusal();
  // Takes the lock when the window goes busy and lets it go when it is idle again.
  void _hold_operation_lock(bool busy);
  // After a refusal: asks every UNATTENDED_WATCH_MS whether the run still holds the lock, and puts
  // the status bar back to "Bereit." once it has let go, so that no stale time stays standing.
  void _watch_unattended_run(const std::string& shown);
  void _show_reboot_notice(const std::string& message, bool show_button = true);
  void _restart_computer();
  void _center_over_parent(Dialog& dlg);
  void _select_tab(TabKey key);
  void _export_log();
  void _on_close();

  // --- theme, tray, help ---
  void _toggle_dark_mode(bool new_value);
  void _apply_manual_theme_colors();
  void _color_manual_roles();
  // Whether App may reach `role` without building its tab: its tab is built, or it has none.
  bool _role_built(Role role) const;
  void _on_minimize();
  void _on_map();
  void _show_tray_icon();
  void _hide_tray_icon();
  void _restore_from_tray();
  void _show_help();
  // A search that ended with its list filled: its count, for the tray's tooltip.
  void _note_search_result(TabKey tab, std::size_t found);
  std::string _tray_tooltip() const;
  // "Jetzt suchen" of the tray: the program updates, then the Windows updates in the mode of the
  // last Windows search, the window staying in the tray; each step goes on when the one before
  // has ended, however it ended.
  void _search_from_tray();
  void _continue_tray_search();
  bool tray_search_running() const { return tray_search_ != TraySearch::none; }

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
  // Thread-safe: a line as an outside program gave it, kept for the export only (the log shows
  // what it means).
  void post_log_raw(std::string line);
  // The log as the export writes it: every line with its date and time, the raw lines of the
  // scripts among them, the oldest given up past EXPORT_LOG_MAX_BYTES.
  std::string export_log_text() const;
  // A worker on a thread the Ui keeps; what it throws is logged and shown on the user-interface
  // thread. None starts once the program is ending.
  void start_worker(std::function<void()> fn);
  // Tells every worker that the program ends (the running scans are cancelled, the loops over
  // packages and folders stop before their next item) and waits until the last has returned.
  // The user-interface thread only; idempotent.
  void _stop_workers();
  // Set once the program ends; the workers' loops look at it between their items.
  const engine::CancelEvent& stopping() const { return _stopping; }
  // Runs what was posted; the Ui calls it after wake(). Returns false when work is left over
  // (the Ui then wakes itself again, so that painting and input get their turn).
  bool run_posted();
  // Thread-safe: whether something posted waits to run.
  bool has_posted();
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
  // A line under the list about a source of the scan.
  using SourceNote = WindowsScanNote;
  void _scan_windows_updates(bool online);
  void _cancel_windows_scan();
  void _on_windows_scan_cancelled();
  void _on_windows_scan_done(std::vector<engine::WindowsUpdate> updates,
                             std::vector<engine::DellUpdate> dell_updates,
                             std::vector<engine::LenovoUpdate> lenovo_updates,
                             std::optional<engine::OfficeC2RInfo> office_info,
                             std::optional<std::string> office_latest,
                             std::optional<WindowsFailure> error,
                             std::vector<SourceNote> notes = {});
  // "Ausschliessen": the toolbar's acts on the highlighted rows; the context menu's on the
  // highlighted rows when `id` is one of them, else on the row `id` alone.
  void _exclude_selected_windows_kbs();
  void _exclude_windows_row_from_menu(const std::string& id);
  void _exclude_windows_rows(const std::vector<std::string>& ids);
  // The mode of the scan the list shows: the follow-up scans after an installation or an
  // exclusion use it, so that no source's rows vanish from the list unasked.
  bool windows_list_online() const { return _windows_list_online; }
  // The sources of a scan answer side by side; each one's rows are shown as it ends, in the fixed
  // order of the list's parts (Windows updates, Dell, Lenovo, Office), whichever ends first.
  // Rows and notes are shown together: the notes under the list are always those of the rows
  // it shows.
  void _on_windows_scan_part(std::size_t part, std::vector<CheckListItem> rows,
                             std::vector<SourceNote> notes);
  // The list's rows, ticked as the user left them in this session (Dell's together), and the
  // notes under it.
  void _show_windows_rows(std::vector<CheckListItem> rows, const std::vector<SourceNote>& notes);
  // A scan that ends without a list (failed, cancelled) leaves the list as it was before it.
  void _restore_windows_rows_before_scan();
  struct WindowsScanPart {
    std::vector<CheckListItem> rows;
    std::vector<SourceNote> notes;
  };
  std::array<std::optional<WindowsScanPart>, WINDOWS_SCAN_PARTS> _windows_scan_parts;
  bool _windows_scan_shown = false;  // the list shows this scan's rows
  std::vector<CheckListItem> _windows_rows_before;
  // The lines under the list now, and those it had before this scan showed its rows.
  std::vector<std::string> _windows_notes_shown;
  std::vector<std::string> _windows_notes_before;

  engine::CancelEvent _windows_cancel_event;
  bool _windows_last_scan_online = false;
  bool _windows_list_online = false;
  // The rows (by id) that the user unticked in this session: a later list shows them unticked.
  std::set<std::string> _windows_unticked;
  // The title of every update key a scan in this session found, for the settings tab's list.
  std::map<std::string, std::string> _windows_kb_titles;
  bool _dell_group_explained = false;
  std::vector<engine::WindowsUpdate> _windows_updates;
  std::vector<engine::DellUpdate> _dell_updates;
  std::vector<engine::LenovoUpdate> _lenovo_updates;
  std::optional<engine::OfficeC2RInfo> _office_c2r_info;
  // The status a failed installation leaves, kept by the scan that follows it.
  std::optional<std::string> _status_after_windows_scan;
  // Touched only by the install worker and, during a scan, by its Office source's thread (read
  // while it runs, cleared once its part is reported); the busy state keeps the two apart.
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
    // How many updates the entry stands for: one, but Dell's run installs every update it found.
    std::size_t items = 1;
    // For the history: the source's key (engine::HISTORY_SOURCE_*) and the KB or package ID.
    std::string source = std::string(engine::HISTORY_SOURCE_WINDOWS);
    std::string id;
    std::string title;  // the update's own title, when the label is not it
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
  // Whether the search found a release to upgrade to (the button is enabled unless busy).
  bool _winver_upgrade_ready = false;
  void _set_winver_upgrade_ready(bool ready);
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
  // "Ausschliessen", as on the Windows updates tab: the highlighted rows, or the menu's row.
  void _exclude_selected_winget_ids();
  void _exclude_winget_row_from_menu(const std::string& id);
  void _exclude_winget_ids(const std::vector<std::string>& ids);
  void _copy_winget_id(const std::string& id);
  // "Version anheften" (pin true) and "Anheftung loesen" of the menu's row, through winget.
  void _set_winget_pin(const std::string& id, bool pin);
  void _on_winget_pin_done(const std::string& id, bool pin,
                           std::optional<engine::WingetPinChange> change, std::string failure);
  // Whether the context menu offers the entry for this row.
  bool _winget_pin_offered(const std::string& id, bool pin) const;
  void _install_winget_updates();
  void _on_winget_scan_cancelled();
  // `error` is null after a scan that succeeded.
  void _on_winget_scan_done(std::vector<engine::WingetUpgrade> updates, std::exception_ptr error);
  void _on_winget_install_done(const WingetInstallResult& result);
  void _refresh_manual_updates_panel();
  void _open_homepage_for_manual_selection();
  void _remove_selected_manual_update();
  // The cancel flag of the scan that runs; null while none does.
  engine::CancelEvent _winget_cancel_event;
  std::set<std::string> _winget_unticked;
  // Every package a scan in this session found: ID -> name, for checking the settings' entries.
  std::map<std::string, std::string> _winget_seen;
  std::optional<std::string> _status_after_winget_scan;
  // The IDs the manual-updates list box shows, line by line.
  std::vector<std::string> _manual_update_ids_shown;
  // The last scan's rows by package ID, for the history's from and to versions.
  std::map<std::string, engine::WingetUpgrade> _winget_scanned;
  // Whether the last scan's winget knows pins (1.5 and later); unknown before the first scan.
  std::optional<bool> _winget_pins_supported;
  // The listing's note on pins (an old winget, an unreadable pin list) is logged once a session.
  std::set<std::string> _winget_pin_notes_logged;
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

  // ======== the update tabs' last scan and row outcomes (app_history.cpp) ========
  // "Zuletzt gesucht: …" from the stored time; `now` stores the present moment first.
  void _show_last_scan(bool windows, bool now = false);
  // The row's outcome after an installation, beside its title until the next scan fills the
  // list anew.
  void _show_row_outcome(Role list, const std::string& row_id, std::string_view result,
                         std::string_view code);

  // ======== history tab (app_history.cpp) ========
  void _build_history_tab(TabKey parent);
  // On a worker: both histories; the list shows "wird geladen …" meanwhile.
  void _load_history();
  void _on_history_loaded(std::vector<HistoryRow> rows, int damaged, std::string own_error,
                          std::string agent_error);
  void _refresh_history_view();
  void _on_history_header_click(int column);
  void _on_history_selection_changed();
  // The selected row of the timeline; null in the hidden updates' view or without a selection.
  const HistoryRow* _selected_history_row() const;
  void _open_history_details();
  void _export_history_csv();
  void _uninstall_selected_history_entry();
  void _on_history_uninstall_done(engine::UninstallRequest request,
                                  std::optional<engine::UninstallResult> result,
                                  std::string failure);
  // Hiding: the Windows row's context menu, the hidden updates' view and showing one again.
  void _hide_windows_update(const std::string& key);
  void _toggle_hidden_updates_view();
  void _load_hidden_updates();
  void _unhide_selected_update();
  void _on_hide_done(const std::string& key, bool hide, std::optional<engine::HideResult> result,
                     std::string failure);
  std::vector<HistoryRow> _history_rows;
  std::vector<std::size_t> _history_view;  // indexes of _history_rows as the list shows them
  HistoryColumn _history_column = HistoryColumn::date;
  bool _history_ascending = false;
  bool _history_loaded = false;
  bool _history_loading = false;
  bool _history_reload_wanted = false;
  bool _history_hidden_view = false;
  std::vector<engine::WindowsUpdate> _hidden_updates;
  // ======== end history tab ========

  // ======== settings tab (app_settings.cpp) ========
  void _build_settings_tab(TabKey parent);
  // Refill a list box from the store (the update tabs call the first two after excluding).
  void _refresh_settings_windows_exclude_list();
  void _refresh_settings_exclude_list();
  void _refresh_settings_source_list();
  // The KB list box anew, with the titles the scans of this session found.
  void _show_settings_kb_titles();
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
  // The tab's two Task Scheduler questions wait until the tab is first shown (a schtasks run is
  // 65 to 110 ms and two child processes, and a hanging one takes up to its 15 s time-out): both
  // statuses say "wird geprueft …" until then. A machine policy's on or off for the maintenance
  // task is carried out at every start all the same: then its query runs once the window is idle.
  void _on_settings_tab_shown();
  // Shows "wird geprueft …" in `status` and runs `ask` on a worker; what `ask` returns then runs
  // on the user-interface thread (the answer's display).
  void _ask_in_background(Role status, std::function<std::function<void()>()> ask);
  // The daily check's task, asked on a worker; creating and deleting it block the user-interface
  // thread while schtasks runs.
  void _refresh_schedule_status();
  void _enable_schedule();
  void _disable_schedule();
  // The log line, on failure the error box under `failure_lead`, and the status anew.
  void _report_schedule_change(bool ok, const std::string& message, const char* failure_lead);
  // The maintenance task "Corvane_Install". Its schtasks runs go to a worker; the status line says
  // "wird geprueft …" until the query answers.
  void _refresh_install_task_status();
  void _on_install_task_queried(engine::InstallTaskState state);
  void _enable_install_task();
  // `quiet`: a failure is logged only (the policy's doing, not a button's).
  void _disable_install_task(bool quiet = false);
  // Creates (or replaces) the task with `s` on a worker; `lead` begins the log line.
  void _create_install_task(const engine::InstallTaskSettings& s, const std::string& lead,
                            bool quiet = false);
  void _on_install_task_changed(bool created, bool ok, const std::string& message,
                                const std::string& lead, bool quiet);
  void _on_install_restart_chosen();
  // The user's lists to where the task's SYSTEM account reads them, while the task exists.
  void _sync_install_exclusions();
  engine::InstallTaskSettings _install_task_settings_from_controls();
  void _show_install_task_settings(const engine::InstallTaskSettings& s);
  // The controls a machine policy manages are set to its values and locked.
  void _apply_install_policy_locks(const engine::ManagedPolicy& policy);
  void _set_install_task_working(bool working, const std::string& status);
  // What the last query found; nothing while it is asked or a change runs.
  std::optional<engine::InstallTaskState> _install_task_state;
  bool _install_task_working = false;
  // The policy's on or off is carried out once per window, after the first answer.
  bool _install_policy_applied = false;
  bool _settings_tab_shown = false;
  bool _install_task_asked = false;
  // Of the daily check's queries, only the latest one's answer is shown.
  int _schedule_query = 0;
  // ======== end settings tab ========

  // ======== self-update (app_self_update.cpp) ========
  // On a worker: the automatic check (false) at the end of building, the user's (true).
  void _background_update_check(bool manual);
  void _manual_check_for_update();
  // The automatic check, once the window is painted and idle (UPDATE_CHECK_AFTER_IDLE_MS).
  void _schedule_update_check();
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

  // Cancels the running scans and sets _stopping, without waiting.
  void _signal_stop();

  bool _dark_mode = false;
  bool _busy = false;
  bool _operation_lock_held = false;
  bool _operation_lock_untrusted_said = false;
  bool _watching_unattended_run = false;
  BusyKind _busy_kind = BusyKind::operation;
  bool _closing = false;
  engine::CancelEvent _stopping = std::make_shared<engine::CancelFlag>();
  bool _tray_icon = false;
  struct SearchResult {
    std::size_t found = 0;
    std::string when;
  };
  std::optional<SearchResult> last_windows_search_, last_program_search_;
  std::string last_search_when_;
  enum class TraySearch { none, programs, windows };
  TraySearch tray_search_ = TraySearch::none;
  TabKey _current_tab = TabKey::windows;
  bool current_tab_set_ = false;
  std::array<bool, TAB_ORDER.size()> _tabs_built{};
  bool _start_built = false;  // _on_built has run

  struct LogLine {
    std::string time;  // "YYYY-MM-DD HH:MM:SS", or empty without a clock
    std::string text;
    bool raw = false;  // for the export only
  };
  struct LogBatch {
    std::vector<LogLine> lines;
  };
  std::string log_stamp() const;
  void post_log_line(LogLine line);
  // One line into the export's record and, unless raw, the log view's text.
  void record_log_line(const LogLine& line, std::string* view_text);
  std::deque<std::string> export_lines_;
  std::size_t export_bytes_ = 0;
  std::size_t export_dropped_ = 0;
  std::mutex posted_mutex_;
  std::deque<std::variant<std::function<void()>, LogBatch>> posted_;
  bool wake_pending_ = false;
};

// The refusal of an operation while the lock is held elsewhere: "Automatische Installation laeuft
// seit {HH:MM}." with the run's time, the busy hint without it.
std::string _unattended_run_refusal_text(const std::optional<std::string>& since);

// The log text as the export writes it: trimmed, CR LF line ends, one final line break. No value
// when nothing but white space is left.
std::optional<std::string> _export_text(std::string_view log);
std::string _export_file_name(const std::string& today);

}  // namespace gui
