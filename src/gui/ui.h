// What App needs from the windows it runs in. gui/win32 implements it with real windows; the tests
// with a recording fake. Every member is called on the user-interface thread, except wake().
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/check_list.h"
#include "gui/constants.h"

namespace gui {

enum class TabKey { windows, winget, cleanup, history, settings };
inline constexpr std::array<TabKey, 5> TAB_ORDER = {TabKey::windows, TabKey::winget,
                                                    TabKey::cleanup, TabKey::history,
                                                    TabKey::settings};
std::string_view tab_label(TabKey key);

// The widgets that App reaches by name. Not every one exists at every moment (the tab pages that
// hold some of them are built later, or by other parts of the program).
enum class Role {  // tab_of_role (app.h) knows the tab of each
  statusbar_frame,
  status_label,
  output,
  tabs_col,
  tabs_col_spacer,
  reboot_banner,
  reboot_label,
  reboot_btn,
  manual_updates_listbox,
  settings_windows_exclude_listbox,
  settings_exclude_listbox,
  settings_source_listbox,
  settings_canvas,
  windows_list,
  winget_list,
  cleanup_list,
  windows_cancel_btn,
  winget_cancel_btn,
  // Each tab flow adds the widgets it reaches below its own line.
  // -- Windows updates tab
  windows_scan_btn,
  windows_online_scan_btn,
  windows_install_btn,
  // -- Windows version panel
  winver_label,
  winver_check_btn,
  winver_upgrade_btn,
  // -- program updates tab
  winget_scan_btn,
  winget_install_btn,
  manual_updates_content,  // the manual-updates panel's content, shown while IDs are stored
  // -- cleanup tab
  cleanup_clean_btn,
  cleanup_summary_label,
  // -- settings tab
  settings_windows_exclude_entry,
  settings_exclude_entry,
  settings_source_entry,
  settings_restore_point_switch,
  settings_hour_combo,
  settings_schedule_status,
  // -- settings tab: the maintenance task "Corvane_Install"
  settings_install_day_mo,
  settings_install_day_di,
  settings_install_day_mi,
  settings_install_day_do,
  settings_install_day_fr,
  settings_install_day_sa,
  settings_install_day_so,
  settings_install_hour_combo,
  settings_install_source_windows,
  settings_install_source_drivers,
  settings_install_source_programs,
  settings_install_source_dell,
  settings_install_source_lenovo,
  settings_install_source_office,
  settings_install_restart_combo,
  settings_install_restart_time_combo,
  settings_install_mains_switch,
  settings_install_enable_btn,
  settings_install_disable_btn,
  settings_install_status,
  settings_install_policy_note,
  // -- self-update
  // -- history tab
  history_list,
  history_status,
  history_source_combo,
  history_failures_check,
  history_search_entry,
  history_details_btn,
  history_uninstall_btn,
  history_hidden_btn,
  history_unhide_btn,
  // -- the update tabs' "Zuletzt gesucht" lines
  windows_last_scan_label,
  winget_last_scan_label,
};

enum class ColorProp { background, foreground };

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct FileType {
  std::string name;
  std::string pattern;
};
struct SaveFileRequest {
  std::string title;
  std::string initial_file;
  std::string initial_folder;  // where the dialog opens; empty: where the system chooses
  std::string default_extension;
  std::vector<FileType> file_types;
};

struct MenuItem {
  std::string label;
  std::function<void()> command;
};

// A tray icon: the image file when it exists, else a square of `fallback_fill`.
struct TrayIconRequest {
  std::string name;
  std::string_view fallback_fill;  // a square of it when the program's icon cannot be read
  std::string tooltip;
  std::vector<MenuItem> menu;  // the first item is the default one (a click on the icon)
};

// One topic of the help: its heading and its text.
struct HelpSection {
  std::string heading;
  std::string text;
};

struct HelpDialog {
  std::string title;          // window title
  std::string heading;        // the program's name, large and bold
  std::string version_line;
  std::string check_button;   // starts the manual self-update check
  std::function<void()> on_check;
  std::string description;
  std::vector<HelpSection> sections;  // the help itself, under the description
  std::string created_by;
  std::function<void()> on_logo;  // the program's logo is shown, a link to this, when it is set
  std::string author;
  std::string close_button;
  // Where the finished dialog goes, from its size.
  std::function<Point(Size)> place;
};

// A dialog that App places over the main window.
class Dialog {
 public:
  virtual ~Dialog() = default;
  // The client area's size, the title bar not counted.
  virtual Size size() const = 0;
  // Distance between the client area's top and the outer top: the title bar.
  virtual int title_bar_height() const = 0;
  // Moves the outer top-left corner.
  virtual void move_to(Point p) = 0;
};

struct ToolbarButton {
  std::string label;
  std::function<void()> command;
};
struct UpdateTabRequest {
  TabKey parent;
  std::vector<CheckListColumn> columns;
  // From the left, in order; `disabled` buttons start disabled; `role` names the ones App reaches.
  struct Button {
    std::string label;
    std::function<void()> command;
    bool disabled = false;
    std::optional<Role> role;
  };
  std::vector<Button> left_buttons;
  Button primary;  // at the right end, in the accent style
  Role list_attr;
  std::vector<CheckListMenuEntry> context_menu;
};

class Ui {
 public:
  virtual ~Ui() = default;

  virtual bool exists(Role role) const = 0;
  virtual void set_color(Role role, ColorProp prop, std::string_view color) = 0;
  virtual void set_text(Role role, const std::string& text) = 0;
  virtual std::string text(Role role) const = 0;
  virtual void set_visible(Role role, bool visible) = 0;
  virtual bool is_visible(Role role) const = 0;
  virtual void set_enabled(Role role, bool enabled) = 0;
  // The check list stored under `role`; null when there is none.
  virtual CheckListFrame* check_list(Role role) = 0;

  virtual void set_theme(UiTheme theme) = 0;
  virtual void raise_page(TabKey key) = 0;
  // True when the Ui wants each tab but the first built when it is first needed (App then builds
  // it when it is selected or one of its roles is reached); false: all tabs at the start.
  virtual bool builds_tabs_on_demand() const { return false; }
  virtual void style_tab_label(TabKey key, std::string_view background,
                               std::string_view foreground, bool bold) = 0;
  virtual void build_update_tab(const UpdateTabRequest& request) = 0;

  // Plain controls of the tab pages, reached by role. A list box's lines are replaced as a whole;
  // its selected line is none when no line is selected.
  virtual void set_list_items(Role role, const std::vector<std::string>& items) = 0;
  virtual std::optional<std::size_t> list_selection(Role role) const = 0;
  // A switch or check box.
  virtual void set_checked(Role role, bool checked) = 0;
  virtual bool is_checked(Role role) const = 0;

  // ======== Windows updates tab ========
  // The lines under an update list (`list`): a source that failed in the scan or left something
  // out. No line: nothing is shown and the list takes the room.
  virtual void set_list_notes(Role list, const std::vector<std::string>& lines) = 0;
  // ======== Windows version panel ========
  // The panel's row (Windows tab, above the update list).
  struct VersionPanelRequest {
    TabKey parent;
    std::string version_text;
    std::string check_label;  // left of the upgrade button
    std::function<void()> check_command;
    std::string upgrade_label;  // at the right edge, disabled at first
    std::function<void()> upgrade_command;
  };
  // One row above the Windows update list: the version line on the left, the search and upgrade
  // buttons at the right edge (Role::winver_label, winver_check_btn, winver_upgrade_btn).
  virtual void build_windows_version_panel(const VersionPanelRequest& request) = 0;
  // A message box with the warning icon, titled APP_TITLE.
  virtual void show_warning(const std::string& text) = 0;
  // ======== program updates tab ========
  // The manual-updates panel at the top of a page, above what the page gets later: a frame over
  // the full width holding the content part (`content`, built hidden) with the label, the list box
  // (`listbox`, three lines high) and the column of the two buttons to its right.
  struct ManualUpdatesPanelRequest {
    TabKey parent;
    std::string label;
    std::string homepage_label;
    std::function<void()> homepage_command;
    std::string remove_label;
    std::function<void()> remove_command;
    Role content;
    Role listbox;
  };
  virtual void build_manual_updates_panel(const ManualUpdatesPanelRequest& request) = 0;
  // ======== cleanup tab ========
  // The whole cleanup page: the toolbar (left buttons from the left, 6 px apart; the primary one
  // at the right end), the summary label under it (`summary_role`, bold) and the check list
  // (`list_role`, without context menu) filling the rest, whose header clicks and selection
  // changes go to the callbacks.
  struct CleanupTabRequest {
    TabKey parent;
    std::vector<UpdateTabRequest::Button> left_buttons;
    UpdateTabRequest::Button primary;
    Role summary_role;
    std::string summary_text;
    Role list_role;
    std::vector<CheckListColumn> columns;
    std::function<void(int column)> on_header_click;
    std::function<void()> on_selection_changed;
  };
  virtual void build_cleanup_tab(const CleanupTabRequest& request) = 0;
  // A yes/no question with a title of its own rather than APP_TITLE.
  virtual bool ask_yes_no_titled(const std::string& title, const std::string& text) = 0;
  // ======== settings tab ========
  // The settings page: one scrolling column, built from the top down in the order of `elements`.
  struct SettingsTabRequest {
    enum class Kind {
      heading,    // `text`, bold
      hint,       // `text`, grey and wrapped
      list_row,   // list box `role`, `lines` high, and the button beside it
      entry_row,  // entry field `role` and the button beside it
      separator,
      check_box,  // switch `role` labelled `text`; `command` after every click
      hour_row,   // `text`, drop-down `role`, `suffix`, then the buttons
      status,     // label `role`, empty at first
      // `parts` side by side from the left, each one with its `role`; what does not fit on the
      // line moves to the next
      control_row,
    };
    struct Part {
      enum class Type {
        label,      // `text`
        drop_down,  // read-only, `chars` characters wide; `command` after the user chose a value
        check,      // a check box labelled `text`; `command` after every click
        button,     // `text`; `command` when pressed
      };
      Type type;
      std::string text;
      std::optional<Role> role;
      int chars = 4;
      std::function<void()> command;
    };
    struct Element {
      Kind kind;
      std::string text;
      std::optional<Role> role;
      int lines = 0;
      std::string suffix;
      std::vector<ToolbarButton> buttons;
      std::function<void()> command;
      std::vector<Part> parts;
    };
    TabKey parent;
    std::vector<Element> elements;
  };
  virtual void build_settings_tab(const SettingsTabRequest& request) = 0;
  // The text of a list box's line; empty when there is no such line.
  virtual std::string list_item(Role role, std::size_t index) const = 0;
  // Lines with a flag each: a greyed line is shown in the disabled text colour (an entry set by
  // the machine policy, not the user's to change). The default shows every line plain.
  virtual void set_list_items_greyed(Role role, const std::vector<std::string>& items,
                                     const std::vector<bool>& greyed) {
    (void)greyed;
    set_list_items(role, items);
  }
  // A read-only drop-down: its values, replaced as a whole, and the one shown (empty for none).
  // Choosing a value it does not offer leaves it as it is.
  virtual void set_choices(Role role, const std::vector<std::string>& values) = 0;
  virtual void set_choice(Role role, const std::string& value) = 0;
  virtual std::string choice(Role role) const = 0;
  // ======== self-update ========
  // The offer of a newer version: a modal dialog over the main window. Returns when it is closed;
  // closing it by its title bar counts as `later`.
  enum class UpdateOfferChoice { skip, later, update };
  struct UpdateOfferRequest {
    std::string heading;       // large and bold
    std::string version_line;  // grey
    std::string notes;         // wrapped; no line at all when empty
    std::string skip_button, later_button, update_button;  // from left to right
    // Places the finished, still hidden dialog.
    std::function<void(Dialog&)> place;
  };
  virtual UpdateOfferChoice run_update_offer_dialog(const UpdateOfferRequest& request) = 0;
  // The download's progress dialog: modal over the main window until close(); its title bar's
  // close button does nothing. Opening returns at once.
  class DownloadDialog : public Dialog {
   public:
    virtual void set_progress(int percent) = 0;
    virtual void close() = 0;
  };
  struct DownloadDialogRequest {
    std::string text;
    int maximum = 100;
    std::function<void(Dialog&)> place;
  };
  virtual std::shared_ptr<DownloadDialog> open_download_dialog(
      const DownloadDialogRequest& request) = 0;
  // ======== the update tabs' last scan ========
  // One line of text under role `role` above the page's update list (after the panels above it).
  virtual void build_last_scan_line(TabKey parent, Role role) {
    (void)parent;
    (void)role;
  }
  // ======== history tab ========
  // The whole history page: the filter row (the source drop-down `history_source_combo`, the check
  // box "nur Fehler" `history_failures_check`, the search field `history_search_entry`), the
  // buttons under it, the status line `history_status` and the list `history_list` with the
  // columns, filling the rest. A change of any filter goes to on_filter_changed, a click on a
  // column header to on_header_click, a double-click or Enter on a row to on_open.
  struct HistoryTabRequest {
    TabKey parent;
    std::vector<std::string> columns;
    std::vector<std::string> sources;  // the drop-down's values; the first one is "Alle Quellen"
    std::string only_failures_label;
    std::string search_label;
    std::vector<UpdateTabRequest::Button> buttons;
    std::function<void()> on_filter_changed;
    std::function<void(int column)> on_header_click;
    std::function<void()> on_open;
    std::function<void()> on_selection_changed;
  };
  virtual void build_history_tab(const HistoryTabRequest& request) { (void)request; }
  // The rows the list shows, each with one text per column, in order; nothing is selected after.
  virtual void set_history_rows(std::vector<std::vector<std::string>> rows) { (void)rows; }
  virtual std::optional<std::size_t> history_selection() const { return std::nullopt; }
  // The column whose header shows the sort mark, and its direction.
  virtual void set_history_sort_mark(int column, bool ascending) {
    (void)column;
    (void)ascending;
  }
  // ======== end of the tab flows ========

  // The activity log: `text` is appended at the end, which is then scrolled into view.
  virtual void append_log(std::string_view text) = 0;
  virtual std::string log_text() const = 0;

  virtual void progress_indeterminate(int step_ms) = 0;
  virtual void progress_determinate(double value) = 0;

  // Message boxes over the main window, titled APP_TITLE.
  virtual void show_info(const std::string& text) = 0;
  virtual void show_error(const std::string& text) = 0;
  virtual bool ask_yes_no(const std::string& text) = 0;
  // The same with "Nein" as the default button: for a question where Enter must not be the risky
  // answer.
  virtual bool ask_yes_no_default_no(const std::string& text) { return ask_yes_no(text); }
  // The chosen full path; no value when the user cancelled.
  virtual std::optional<std::string> ask_save_file(const SaveFileRequest& request) = 0;
  virtual void run_help_dialog(const HelpDialog& dialog) = 0;
  // Puts `text` on the clipboard as Unicode text; false when the clipboard could not be had.
  virtual bool copy_to_clipboard(const std::string& text) = 0;

  // The main window: "WxH+X+Y"; its outer rectangle on the screen.
  virtual std::string geometry() const = 0;
  virtual Rect window_rect() const = 0;
  virtual bool is_iconified() const = 0;
  virtual void withdraw() = 0;
  virtual void restore_and_focus() = 0;
  virtual void destroy() = 0;
  // The primary screen's work area; no value when the system does not say.
  virtual std::optional<Rect> work_area() const = 0;
  virtual Size screen_size() const = 0;

  // False when the icon could not be made.
  virtual bool tray_add(const TrayIconRequest& request) = 0;
  virtual void tray_remove() = 0;
  // A new tooltip for the icon while it is shown.
  virtual void tray_set_tooltip(const std::string& text) = 0;

  // Hands a web page to the browser of the signed-in user (platform::open_web_page). No value when
  // handed over, else the German reason it was not opened.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
  virtual bool file_exists(const std::string& path) const = 0;
  // The full path of a shipped data file in the assets folder.
  virtual std::string asset_path(const std::string& name) const = 0;

  // Thread-safe: makes the user-interface thread call App::run_posted() soon.
  virtual void wake() = 0;
  // One call of `fn` after `ms` milliseconds on the user-interface thread; no sooner than the
  // window's first paint, and only while no input, posted message or paint is waiting (a window
  // timer, which Windows delivers last).
  virtual void after(int ms, std::function<void()> fn) = 0;
  // A thread that the Ui keeps until join_workers(); App wraps `fn` so that nothing escapes it.
  virtual void start_worker(std::function<void()> fn) = 0;
  // Waits for every worker started so far (App::_stop_workers, before App or the Ui goes). No
  // posted call runs meanwhile.
  virtual void join_workers() = 0;
};

}  // namespace gui
