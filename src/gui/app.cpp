#include "gui/app.h"
#include "gui/help_text.h"

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "engine/errors.h"
#include "engine/time_text.h"
#include "platform/files.h"
#include "platform/environment.h"
#include "platform/web_page.h"

namespace gui {

std::string_view tab_label(TabKey key) {
  switch (key) {
    case TabKey::windows: return "Windows-Updates";
    case TabKey::winget: return "Programm-Updates";
    case TabKey::cleanup: return "Bereinigung";
    case TabKey::history: return "Verlauf";
    case TabKey::settings: return "Einstellungen";
  }
  return "";
}

// --- pure rules ---

namespace {

// The longest text a real geometry needs, with room to spare: four numbers of a few digits. Longer
// text is somebody's edit and is no geometry, however it is made up.
constexpr std::size_t MAX_GEOMETRY_LENGTH = 64;

// Digits from `pos` on, with the sign given, as an int; no value for no digit or a number beyond int.
std::optional<int> read_number(std::string_view text, std::size_t& pos, bool negative) {
  const std::size_t begin = pos;
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    if (value > limit) return std::nullopt;
    ++pos;
  }
  if (pos == begin) return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

// A sign ("+" or "-") and digits.
std::optional<int> read_signed(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
  const bool negative = text[pos++] == '-';
  return read_number(text, pos, negative);
}

}  // namespace

bool _is_geometry(std::string_view text) { return parse_geometry(text).position.has_value(); }

// Read by hand: a pattern engine that backtracks recursively ends the program on a stored value
// of some thousand digits, at every start.
Geometry parse_geometry(std::string_view text) {
  if (text.size() > MAX_GEOMETRY_LENGTH) return {};
  std::size_t pos = 0;
  const auto width = read_number(text, pos, false);
  if (!width || pos >= text.size() || text[pos] != 'x') return {};
  ++pos;
  const auto height = read_number(text, pos, false);
  if (!height) return {};
  Geometry g;
  if (pos < text.size()) {
    const auto x = read_signed(text, pos);
    if (!x) return {};
    const auto y = read_signed(text, pos);
    if (!y || pos != text.size()) return {};
    g.position = Point{*x, *y};
  }
  g.width = *width;
  g.height = *height;
  return g;
}

const std::vector<ThemeColor>& manual_theme_colors() {
  static const std::vector<ThemeColor> table = {
      {Role::statusbar_frame, ColorProp::background, STATUSBAR_BG, STATUSBAR_BG_DARK},
      {Role::status_label, ColorProp::background, STATUSBAR_BG, STATUSBAR_BG_DARK},
      {Role::status_label, ColorProp::foreground, "#555555", STATUSBAR_FG_DARK},
      {Role::output, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::manual_updates_listbox, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::settings_windows_exclude_listbox, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::settings_exclude_listbox, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::settings_source_listbox, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::settings_canvas, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::windows_list, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::winget_list, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::cleanup_list, ColorProp::background, "white", TEXT_BG_DARK},
      {Role::output, ColorProp::foreground, "black", TEXT_FG_DARK},
      {Role::manual_updates_listbox, ColorProp::foreground, "black", TEXT_FG_DARK},
      {Role::settings_windows_exclude_listbox, ColorProp::foreground, "black", TEXT_FG_DARK},
      {Role::settings_exclude_listbox, ColorProp::foreground, "black", TEXT_FG_DARK},
      {Role::settings_source_listbox, ColorProp::foreground, "black", TEXT_FG_DARK},
      {Role::tabs_col, ColorProp::background, TAB_SIDEBAR_BG, TAB_SIDEBAR_BG_DARK},
      {Role::tabs_col_spacer, ColorProp::background, TAB_SIDEBAR_BG, TAB_SIDEBAR_BG_DARK},
      {Role::reboot_banner, ColorProp::background, NOTICE_BG, NOTICE_BG_DARK},
      {Role::reboot_label, ColorProp::background, NOTICE_BG, NOTICE_BG_DARK},
      {Role::reboot_label, ColorProp::foreground, NOTICE_FG, NOTICE_FG_DARK},
  };
  return table;
}

namespace {

int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

UpdateTabRequest::Button button(std::string label, std::function<void()> command,
                               bool disabled = false, std::optional<Role> role = std::nullopt) {
  UpdateTabRequest::Button b;
  b.label = std::move(label);
  b.command = std::move(command);
  b.disabled = disabled;
  b.role = role;
  return b;
}

bool is_list_role(Role r) {
  return r == Role::windows_list || r == Role::winget_list || r == Role::cleanup_list;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

Point center_over_parent(const Rect& parent, Size dialog, const std::optional<Rect>& work_area,
                         Size screen, int title_bar_height) {
  int x = parent.left + floor_half(parent.width() - dialog.width);
  int y = parent.top + floor_half(parent.height() - dialog.height);
  const Rect area = work_area ? *work_area : Rect{0, 0, screen.width, screen.height};
  const int title = title_bar_height <= 0 ? 32 : title_bar_height;
  x = std::max(area.left, std::min(x, area.right - dialog.width));
  y = std::max(area.top, std::min(y, area.bottom - dialog.height - title));
  return {x, y};
}

Point help_position(const Rect& parent, Size dialog) {
  return {parent.left + floor_half(parent.width() - dialog.width),
          parent.top + floor_half(parent.height() - dialog.height)};
}

std::optional<std::string> _export_text(std::string_view log) {
  const std::string_view text = trim(log);
  if (text.empty()) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  out += "\r\n";
  return out;
}

std::string _export_file_name(const std::string& today) {
  return "Corvane_Protokoll_" + today + ".txt";
}

AppServices default_app_services() {
  struct Memory {
    bool dark = false;
    std::optional<std::string> geometry;
    std::optional<int> log_lines;
  };
  auto memory = std::make_shared<Memory>();
  AppServices s;
  s.get_dark_mode = [memory] { return memory->dark; };
  s.save_dark_mode = [memory](bool v) { memory->dark = v; };
  s.get_saved_geometry = [memory] { return memory->geometry; };
  s.save_geometry = [memory](const std::string& g) { memory->geometry = g; };
  s.get_log_lines = [memory] { return memory->log_lines; };
  s.save_log_lines = [memory](int lines) { memory->log_lines = lines; };
  s.restart_windows = [] {
    throw engine::RuntimeFailure("Der Neustart ist in diesem Build nicht verfuegbar.");
  };
  s.write_file = [](const std::string& path, const std::string& bytes) {
    if (const platform::FileError e = platform::write_file(path, bytes)) {
      throw engine::RuntimeFailure(path + ": " + e.text);
    }
  };
  s.log_time = [] { return engine::local_time_text(engine::TIMESTAMP_FORMAT); };
  s.documents_folder = [] { return platform::known_folder(platform::KnownFolder::Documents); };
  s.today = [] { return engine::local_time_text(engine::DATE_FORMAT); };
  s.now_text = [] { return engine::local_time_text(engine::DAY_AT_TIME_FORMAT); };
  return s;
}

// --- App ---

App::App(Ui& ui, AppServices services) : ui_(ui), services_(std::move(services)) {
  _dark_mode = services_.get_dark_mode ? services_.get_dark_mode() : false;
}

std::string App::_startup_geometry() const {
  const std::optional<std::string> saved =
      services_.get_saved_geometry ? services_.get_saved_geometry() : std::nullopt;
  if (saved && _is_geometry(*saved)) return *saved;
  return std::string(STARTUP_GEOMETRY_DEFAULT);
}

void App::_on_built() {
  // The Windows tab is shown first; a Ui that builds on demand gets the others when they are
  // first selected or reached (their builds cost the start what the user has not asked to see).
  _ensure_tab_built(TabKey::windows);
  if (!ui_.builds_tabs_on_demand()) {
    for (TabKey k : TAB_ORDER) _ensure_tab_built(k);
  }
  _start_built = true;
  _apply_manual_theme_colors();
  _select_tab(TabKey::windows);
  _refresh_operation_buttons();
  _schedule_update_check();
}

void App::_ensure_tab_built(TabKey key) {
  if (_tab_built(key)) return;
  // Marked first: a role of the tab reached while it is being built does not build it again.
  _tabs_built[static_cast<std::size_t>(key)] = true;
  switch (key) {
    case TabKey::windows:
      _build_windows_version_panel(TabKey::windows);
      ui_.build_last_scan_line(TabKey::windows, Role::windows_last_scan_label);
      _show_last_scan(true);
      _build_update_tab(
          TabKey::windows,
          {{"Titel", 420, Anchor::w},
           {"KB / Typ", 90, Anchor::w},
           {"Groesse (MB)", 100, Anchor::e}},
          [this] { _scan_windows_updates(false); }, [this] { _install_windows_updates(); },
          Role::windows_list, [this] { _scan_windows_updates(true); },
          [this] { _cancel_windows_scan(); }, Role::windows_cancel_btn,
          {{"Ausschliessen", [this] { _exclude_selected_windows_kbs(); }}},
          {{"Ausschliessen",
            [this](const std::string& id) { _exclude_windows_row_from_menu(id); }},
           {"Ausblenden", [this](const std::string& id) { _hide_windows_update(id); }}});
      break;
    case TabKey::winget:
      _build_manual_updates_panel(TabKey::winget);
      ui_.build_last_scan_line(TabKey::winget, Role::winget_last_scan_label);
      _show_last_scan(false);
      _build_update_tab(
          TabKey::winget,
          {{"Name", 420, Anchor::w}, {"Version", 130, Anchor::e}, {"Verfuegbar", 130, Anchor::e}},
          [this] { _scan_winget_updates(); }, [this] { _install_winget_updates(); },
          Role::winget_list, {}, [this] { _cancel_winget_scan(); }, Role::winget_cancel_btn,
          {{"Ausschliessen", [this] { _exclude_selected_winget_ids(); }}},
          {{"Ausschliessen",
            [this](const std::string& id) { _exclude_winget_row_from_menu(id); }},
           {"ID kopieren", [this](const std::string& id) { _copy_winget_id(id); }},
           {"Version anheften", [this](const std::string& id) { _set_winget_pin(id, true); },
            [this](const std::string& id) { return _winget_pin_offered(id, true); }},
           {"Anheftung loesen", [this](const std::string& id) { _set_winget_pin(id, false); },
            [this](const std::string& id) { return _winget_pin_offered(id, false); }}});
      break;
    case TabKey::cleanup:
      _build_cleanup_tab(TabKey::cleanup);
      break;
    case TabKey::history:
      _build_history_tab(TabKey::history);
      break;
    case TabKey::settings:
      _build_settings_tab(TabKey::settings);
      break;
  }
  // A tab built later gets what those built at the start got from _on_built.
  if (_start_built) {
    _color_manual_roles();
    _refresh_operation_buttons();
  }
}

bool App::_role_built(Role role) const {
  // A Ui that builds everything at the start, or whose parts a test builds one by one, has
  // every role App names.
  if (!ui_.builds_tabs_on_demand()) return true;
  const std::optional<TabKey> tab = tab_of_role(role);
  return !tab || _tab_built(*tab);
}

std::optional<TabKey> tab_of_role(Role role) {
  // Every role by name, no default: a new one is placed here or the compiler warns.
  switch (role) {
    case Role::statusbar_frame:
    case Role::status_label:
    case Role::output:
    case Role::tabs_col:
    case Role::tabs_col_spacer:
    case Role::reboot_banner:
    case Role::reboot_label:
    case Role::reboot_btn:
      return std::nullopt;
    case Role::windows_list:
    case Role::windows_cancel_btn:
    case Role::windows_scan_btn:
    case Role::windows_online_scan_btn:
    case Role::windows_install_btn:
    case Role::winver_label:
    case Role::winver_check_btn:
    case Role::winver_upgrade_btn:
    case Role::windows_last_scan_label:
      return TabKey::windows;
    case Role::manual_updates_listbox:
    case Role::winget_list:
    case Role::winget_cancel_btn:
    case Role::winget_scan_btn:
    case Role::winget_install_btn:
    case Role::manual_updates_content:
    case Role::winget_last_scan_label:
      return TabKey::winget;
    case Role::cleanup_list:
    case Role::cleanup_clean_btn:
    case Role::cleanup_summary_label:
      return TabKey::cleanup;
    case Role::history_list:
    case Role::history_status:
    case Role::history_source_combo:
    case Role::history_failures_check:
    case Role::history_search_entry:
    case Role::history_details_btn:
    case Role::history_uninstall_btn:
    case Role::history_hidden_btn:
    case Role::history_unhide_btn:
      return TabKey::history;
    case Role::settings_windows_exclude_listbox:
    case Role::settings_exclude_listbox:
    case Role::settings_source_listbox:
    case Role::settings_canvas:
    case Role::settings_windows_exclude_entry:
    case Role::settings_exclude_entry:
    case Role::settings_source_entry:
    case Role::settings_restore_point_switch:
    case Role::settings_hour_combo:
    case Role::settings_schedule_status:
    case Role::settings_install_day_mo:
    case Role::settings_install_day_di:
    case Role::settings_install_day_mi:
    case Role::settings_install_day_do:
    case Role::settings_install_day_fr:
    case Role::settings_install_day_sa:
    case Role::settings_install_day_so:
    case Role::settings_install_hour_combo:
    case Role::settings_install_source_windows:
    case Role::settings_install_source_drivers:
    case Role::settings_install_source_programs:
    case Role::settings_install_source_dell:
    case Role::settings_install_source_lenovo:
    case Role::settings_install_source_office:
    case Role::settings_install_restart_combo:
    case Role::settings_install_restart_time_combo:
    case Role::settings_install_mains_switch:
    case Role::settings_install_enable_btn:
    case Role::settings_install_disable_btn:
    case Role::settings_install_status:
    case Role::settings_install_policy_note:
      return TabKey::settings;
  }
  return std::nullopt;
}

void App::_build_update_tab(TabKey parent, std::vector<CheckListColumn> columns,
                            std::function<void()> scan_cmd, std::function<void()> install_cmd,
                            Role list_attr, std::function<void()> online_scan_cmd,
                            std::function<void()> cancel_cmd,
                            std::optional<Role> cancel_btn_attr,
                            std::vector<ToolbarButton> extra_toolbar_buttons,
                            std::vector<CheckListMenuEntry> context_menu) {
  UpdateTabRequest r;
  r.parent = parent;
  r.columns = std::move(columns);
  r.list_attr = list_attr;
  r.context_menu = std::move(context_menu);
  const bool windows = list_attr == Role::windows_list;
  r.left_buttons.push_back(button("Suchen", std::move(scan_cmd), false,
                                  windows ? Role::windows_scan_btn : Role::winget_scan_btn));
  if (online_scan_cmd) {
    r.left_buttons.push_back(
        button("Suchen online", std::move(online_scan_cmd), false, Role::windows_online_scan_btn));
  }
  if (cancel_cmd) {
    r.left_buttons.push_back(button("Abbrechen", std::move(cancel_cmd), true, cancel_btn_attr));
  }
  // The list is looked up when the button is clicked: it is built after the toolbar.
  r.left_buttons.push_back(button("Alle auswaehlen", [this, list_attr] {
    if (auto* list = ui_.check_list(list_attr)) list->select_all(true);
  }));
  r.left_buttons.push_back(button("Keine auswaehlen", [this, list_attr] {
    if (auto* list = ui_.check_list(list_attr)) list->select_all(false);
  }));
  for (auto& b : extra_toolbar_buttons) {
    r.left_buttons.push_back(button(b.label, std::move(b.command)));
  }
  // Disabled until a scan has ticked something.
  r.primary = button("Ausgewaehlte installieren", std::move(install_cmd), true,
                     windows ? Role::windows_install_btn : Role::winget_install_btn);
  ui_.build_update_tab(r);
  if (auto* list = ui_.check_list(list_attr)) {
    list->set_on_selection_changed([this] { _refresh_operation_buttons(); });
  }
}

void App::_record_history(engine::HistoryRecord record) {
  if (!services_.record_history) return;
  if (record.caller.empty()) record.caller = std::string(engine::HISTORY_CALLER_WINDOW);
  std::optional<std::string> failure;
  try {
    failure = services_.record_history(std::move(record));
  } catch (const std::exception& e) {
    failure = std::string("Verlauf nicht gespeichert: ") + e.what();
  }
  if (failure) _log(*failure);
}

void App::_write_event(engine::EventKind kind, platform::EventType type, const std::string& text,
                       const std::vector<engine::FailedItem>& failed) {
  engine::write_event(kind, type, text, failed);
}

void App::_show_error_event(engine::EventKind kind, const std::string& message) {
  _write_event(kind, platform::EventType::Error, message);
  ui_.show_error(message);
}

std::string App::log_stamp() const { return services_.log_time ? services_.log_time() : ""; }

void App::record_log_line(const LogLine& line, std::string* view_text) {
  std::string stamped = line.time.empty() ? std::string() : line.time + "  ";
  if (line.raw) stamped += "Skript: ";
  stamped += line.text;
  export_bytes_ += stamped.size() + 1;
  export_lines_.push_back(std::move(stamped));
  while (export_bytes_ > EXPORT_LOG_MAX_BYTES && export_lines_.size() > 1) {
    export_bytes_ -= export_lines_.front().size() + 1;
    export_lines_.pop_front();
    ++export_dropped_;
  }
  if (line.raw || !view_text) return;
  // The view shows the time of day; the date is the export's.
  if (line.time.size() > 11) *view_text += line.time.substr(11) + "  ";
  *view_text += line.text;
  *view_text += '\n';
}

std::string App::export_log_text() const {
  std::string out;
  if (export_dropped_ != 0) {
    out += "(" + std::to_string(export_dropped_) +
           " aeltere Zeilen dieser Sitzung sind nicht mehr enthalten.)\n";
  }
  for (const auto& l : export_lines_) {
    out += l;
    out += '\n';
  }
  return out;
}

void App::_log(const std::string& msg) {
  std::string view;
  record_log_line({log_stamp(), msg, false}, &view);
  ui_.append_log(view);
}

void App::_log_block(const std::vector<WindowsScanLine>& lines) {
  std::string view;
  for (const auto& line : lines) record_log_line({line.time, line.text, false}, &view);
  if (!view.empty()) ui_.append_log(view);
}

void App::_set_busy(bool busy, const std::string& status_text, BusyKind kind) {
  _hold_operation_lock(busy);
  _busy = busy;
  _busy_kind = busy ? kind : BusyKind::operation;
  if (busy) {
    ui_.progress_indeterminate(PROGRESS_STEP_MS);
  } else {
    ui_.progress_determinate(0);
  }
  if (!status_text.empty()) ui_.set_text(Role::status_label, status_text);
  // A step of the tray's search has ended: the next one, once this step's results are in.
  if (!busy && tray_search_ != TraySearch::none) post([this] { _continue_tray_search(); });
  _refresh_operation_buttons();
}

void App::_refresh_operation_buttons() {
  const bool idle = !_busy && !_closing;
  // Buttons of a tab not built yet are set when it is built.
  for (Role r : {Role::windows_scan_btn, Role::windows_online_scan_btn, Role::winget_scan_btn,
                 Role::cleanup_clean_btn}) {
    if (_role_built(r) && ui_.exists(r)) ui_.set_enabled(r, idle);
  }
  const auto ticked = [this](Role list_role) {
    const CheckListFrame* list = ui_.check_list(list_role);
    return list && !list->selected_ids().empty();
  };
  if (_role_built(Role::windows_install_btn) && ui_.exists(Role::windows_install_btn)) {
    ui_.set_enabled(Role::windows_install_btn, idle && ticked(Role::windows_list));
  }
  if (_role_built(Role::winget_install_btn) && ui_.exists(Role::winget_install_btn)) {
    ui_.set_enabled(Role::winget_install_btn, idle && ticked(Role::winget_list));
  }
  if (_role_built(Role::winver_upgrade_btn) && ui_.exists(Role::winver_upgrade_btn)) {
    ui_.set_enabled(Role::winver_upgrade_btn, idle && _winver_upgrade_ready);
  }
}

void App::_set_winver_upgrade_ready(bool ready) {
  _winver_upgrade_ready = ready;
  _refresh_operation_buttons();
}

bool App::_cancel_running_scan() {
  if (_windows_cancel_event && !_windows_cancel_event->is_set()) {
    _cancel_windows_scan();
    return true;
  }
  if (_winget_cancel_event && !_winget_cancel_event->is_set()) {
    _cancel_winget_scan();
    return true;
  }
  return false;
}

bool App::_open_web_page(const std::string& url) {
  if (!platform::is_web_address(url)) {
    _log("Keine Webadresse, nicht geoeffnet: " + url);
    return false;
  }
  if (const std::optional<std::string> refusal = ui_.open_url(url)) {
    _log("Webseite nicht geoeffnet: " + url + " (" + *refusal + ")");
    return false;
  }
  return true;
}

bool App::_guard_busy() {
  if (_busy) {
    ui_.show_info("Es laeuft bereits ein Vorgang - bitte warten.");
    return true;
  }
  if (const auto refusal = _operation_lock_refusal()) {
    ui_.set_text(Role::status_label, *refusal);
    _watch_unattended_run(*refusal);
    ui_.show_info(*refusal);
    return true;
  }
  return false;
}

void App::_show_reboot_notice(const std::string& message, bool show_button) {
  ui_.set_text(Role::reboot_label, "Hinweis: " + message);
  const bool shown = ui_.is_visible(Role::reboot_btn);
  if (show_button && !shown) ui_.set_visible(Role::reboot_btn, true);
  if (!show_button && shown) ui_.set_visible(Role::reboot_btn, false);
  if (!ui_.is_visible(Role::reboot_banner)) ui_.set_visible(Role::reboot_banner, true);
}

void App::_restart_computer() {
  if (!ui_.ask_yes_no("Der Computer wird jetzt neu gestartet. Alle offenen Programme werden "
                      "geschlossen, nicht gespeicherte Arbeit geht verloren.\n\n"
                      "Jetzt neu starten?")) {
    return;
  }
  try {
    services_.restart_windows();
  } catch (const std::exception& e) {
    ui_.show_error(std::string("Neustart konnte nicht ausgeloest werden:\n") + e.what());
  }
}

void App::_center_over_parent(Dialog& dlg) {
  dlg.move_to(center_over_parent(ui_.window_rect(), dlg.size(), ui_.work_area(),
                                 ui_.screen_size(), dlg.title_bar_height()));
}

void App::_select_tab(TabKey key) {
  _ensure_tab_built(key);
  _current_tab = key;
  current_tab_set_ = true;
  ui_.raise_page(key);
  const std::string_view fg = _dark_mode ? TEXT_FG_DARK : std::string_view("black");
  for (TabKey k : TAB_ORDER) {
    const bool active = k == key;
    const std::string_view bg = active ? (_dark_mode ? TAB_ACTIVE_BG_DARK : TAB_ACTIVE_BG)
                                       : (_dark_mode ? TAB_SIDEBAR_BG_DARK : TAB_SIDEBAR_BG);
    ui_.style_tab_label(k, bg, fg, active);
  }
  // The agent's history takes seconds to read: only when the tab is first looked at.
  if (key == TabKey::history && !_history_loaded && !_history_loading) _load_history();
  // The Task Scheduler's answers too (app_settings.cpp).
  if (key == TabKey::settings) _on_settings_tab_shown();
}

void App::_export_log() {
  const std::optional<std::string> text = _export_text(export_log_text());
  if (!text) {
    ui_.show_info("Das Protokoll ist leer.");
    return;
  }
  SaveFileRequest request;
  request.title = "Protokoll exportieren";
  request.initial_file = _export_file_name(services_.today());
  request.default_extension = ".txt";
  request.file_types = {{"Textdatei", "*.txt"}, {"Alle Dateien", "*.*"}};
  if (services_.documents_folder) request.initial_folder = services_.documents_folder();
  const std::optional<std::string> path = ui_.ask_save_file(request);
  if (!path) return;
  try {
    services_.write_file(*path, *text);
  } catch (const std::exception& e) {
    ui_.show_error(std::string("Protokoll konnte nicht gespeichert werden:\n") + e.what());
    return;
  }
  ui_.show_info("Protokoll gespeichert unter:\n" + *path);
}

void App::_on_close() {
  if (_closing) return;
  if (_installation_running()) {
    // Ending the program would not stop the installer, only leave it without anybody who reports
    // its result: the default keeps Corvane running, out of the way in the tray.
    if (!ui_.ask_yes_no_default_no("Eine Installation laeuft. Trotzdem beenden?")) {
      _show_tray_icon();
      return;
    }
    // The installation may have ended while the question was open.
    if (_installation_running()) {
      _log("Corvane wird beendet, sobald der laufende Installationsschritt abgeschlossen ist.");
    }
  }
  _closing = true;
  _signal_stop();
  _hide_tray_icon();
  try {
    if (services_.save_geometry) services_.save_geometry(ui_.geometry());
  } catch (...) {
    // The window closes all the same: a user who asked to quit must not be kept.
  }
  ui_.destroy();
}

void App::_toggle_dark_mode(bool new_value) {
  _dark_mode = new_value;
  if (services_.save_dark_mode) services_.save_dark_mode(_dark_mode);
  ui_.set_theme(_dark_mode ? UI_THEME_DARK : UI_THEME_LIGHT);
  _apply_manual_theme_colors();
}

void App::_apply_manual_theme_colors() {
  _color_manual_roles();
  if (current_tab_set_) _select_tab(_current_tab);
}

void App::_color_manual_roles() {
  for (const ThemeColor& c : manual_theme_colors()) {
    // A tab not built yet is coloured when it is built.
    if (!_role_built(c.role) || !ui_.exists(c.role)) continue;
    const std::string_view color = _dark_mode ? c.dark : c.light;
    if (is_list_role(c.role)) {
      if (auto* list = ui_.check_list(c.role)) list->set_canvas_bg(std::string(color));
    } else {
      ui_.set_color(c.role, c.prop, color);
    }
  }
}

void App::_on_minimize() {
  if (!ui_.is_iconified()) return;
  _show_tray_icon();
}

void App::_show_tray_icon() {
  if (_tray_icon) return;
  TrayIconRequest r;
  r.name = std::string(APP_TITLE);
  r.fallback_fill = HALVORN_BLUE;
  r.tooltip = _tray_tooltip();
  r.menu = {{"Öffnen", [this] { post([this] { _restore_from_tray(); }); }},
            {"Jetzt suchen", [this] { post([this] { _search_from_tray(); }); }},
            {"Beenden", [this] { post([this] { _on_close(); }); }}};
  _tray_icon = ui_.tray_add(r);
  // Without an icon the window stays in the taskbar: withdrawn it could not be reached again.
  if (_tray_icon) ui_.withdraw();
}

void App::_on_map() { _hide_tray_icon(); }

void App::_hide_tray_icon() {
  if (!_tray_icon) return;
  ui_.tray_remove();
  _tray_icon = false;
}

void App::_restore_from_tray() { ui_.restore_and_focus(); }

std::string tray_tooltip(std::optional<std::size_t> windows, std::optional<std::size_t> programs,
                         const std::string& when) {
  const std::string title(APP_TITLE);
  if (!windows && !programs) return title + " – noch nicht nach Updates gesucht";
  auto count = [](std::size_t n, const char* kind) {
    return std::to_string(n) + " " + kind + "-Update" + (n == 1 ? "" : "s");
  };
  std::vector<std::string> found;
  if (windows && *windows) found.push_back(count(*windows, "Windows"));
  if (programs && *programs) found.push_back(count(*programs, "Programm"));
  std::string text = found.empty() ? std::string("keine Updates")
                                   : found[0] + (found.size() > 1 ? " und " + found[1] : "");
  return title + " – " + text + " gefunden, zuletzt gesucht am " + when;
}

void App::_note_search_result(TabKey tab, std::size_t found) {
  const std::string when = services_.now_text ? services_.now_text() : std::string();
  (tab == TabKey::windows ? last_windows_search_ : last_program_search_) = SearchResult{found, when};
  last_search_when_ = when;
  if (_tray_icon && tray_search_ == TraySearch::none) ui_.tray_set_tooltip(_tray_tooltip());
}

std::string App::_tray_tooltip() const {
  auto found = [](const std::optional<SearchResult>& r) {
    return r ? std::optional<std::size_t>(r->found) : std::nullopt;
  };
  return tray_tooltip(found(last_windows_search_), found(last_program_search_), last_search_when_);
}

void App::_search_from_tray() {
  if (_busy || tray_search_ != TraySearch::none) {
    _log("\"Jetzt suchen\" nicht gestartet: Es laeuft bereits ein Vorgang.");
    return;
  }
  tray_search_ = TraySearch::programs;
  if (_tray_icon) ui_.tray_set_tooltip(std::string(APP_TITLE) + " – sucht nach Updates …");
  _scan_winget_updates();
  // Not started (winget missing): on to the Windows updates at once.
  if (!_busy) _continue_tray_search();
}

void App::_continue_tray_search() {
  if (_busy) return;  // the step still runs; its end comes here again
  if (tray_search_ == TraySearch::programs) {
    tray_search_ = TraySearch::windows;
    _scan_windows_updates(_windows_last_scan_online);
    if (_busy) return;
  }
  if (tray_search_ == TraySearch::none) return;
  tray_search_ = TraySearch::none;
  if (_tray_icon) ui_.tray_set_tooltip(_tray_tooltip());
}

void App::_show_help() {
  HelpDialog d;
  d.title = "Hilfe";
  d.heading = std::string(APP_TITLE);
  d.version_line = "Version: " + std::string(APP_VERSION);
  d.check_button = "Nach Updates suchen";
  d.on_check = [this] { _manual_check_for_update(); };
  d.description =
      "Prueft ausstehende Windows-Updates (ueber die Windows-Update-Agent-API) sowie "
      "Programm-Updates, zeigt sie zur Auswahl an und installiert nur die ausgewaehlten "
      "Eintraege.";
  d.sections = help_sections();
  d.created_by = "Erstellt von";
  d.on_logo = [this] { _open_web_page(std::string(HOMEPAGE_URL)); };
  d.author = std::string(HELP_AUTHOR);
  d.close_button = "Schliessen";
  d.place = [this](Size s) { return help_position(ui_.window_rect(), s); };
  ui_.run_help_dialog(d);
}

// --- threads ---

void App::post(std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard lock(posted_mutex_);
    posted_.emplace_back(std::move(fn));
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) ui_.wake();
}

void App::post_log(std::string line) { post_log_line({log_stamp(), std::move(line), false}); }

void App::post_log_raw(std::string line) { post_log_line({log_stamp(), std::move(line), true}); }

void App::post_log_line(LogLine line) {
  // A batch stays small enough that appending it never holds up the window for long.
  constexpr std::size_t BATCH_LINES = 2000;
  bool wake = false;
  {
    std::lock_guard lock(posted_mutex_);
    LogBatch* batch = posted_.empty() ? nullptr : std::get_if<LogBatch>(&posted_.back());
    if (!batch || batch->lines.size() >= BATCH_LINES) {
      posted_.emplace_back(LogBatch{});
      batch = &std::get<LogBatch>(posted_.back());
    }
    batch->lines.push_back(std::move(line));
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) ui_.wake();
}

bool App::run_posted() {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(30);
  {
    // The wake (or the Ui's timer) that brought us here is used up.
    std::lock_guard lock(posted_mutex_);
    wake_pending_ = false;
  }
  for (;;) {
    std::variant<std::function<void()>, LogBatch> item;
    bool wake_for_rest = false;
    {
      std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) {
        wake_pending_ = false;
        return true;
      }
      item = std::move(posted_.front());
      posted_.pop_front();
      // A call may open a modal dialog or a message box, whose own message loop runs for as long
      // as the user takes: what is still queued must reach the window through that loop, in order.
      if (std::holds_alternative<std::function<void()>>(item) && !posted_.empty() &&
          !wake_pending_) {
        wake_pending_ = true;
        wake_for_rest = true;
      }
    }
    if (wake_for_rest) ui_.wake();
    if (auto* fn = std::get_if<std::function<void()>>(&item)) {
      guarded(*fn);
    } else {
      const auto& lines = std::get<LogBatch>(item).lines;
      std::string text;
      std::size_t size = 0;
      for (const auto& l : lines) size += l.text.size() + 11;
      text.reserve(size);
      for (const auto& l : lines) record_log_line(l, &text);
      if (!text.empty()) guarded([&] { ui_.append_log(text); });
    }
    if (clock::now() >= deadline) {
      std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) {
        wake_pending_ = false;
        return true;
      }
      wake_pending_ = true;  // the Ui comes back by itself
      return false;
    }
  }
}

void App::_signal_stop() {
  _stopping->set();
  if (_windows_cancel_event) _windows_cancel_event->set();
  if (_winget_cancel_event) _winget_cancel_event->set();
}

void App::_stop_workers() {
  _closing = true;
  _signal_stop();
  ui_.join_workers();
}

bool App::has_posted() {
  std::lock_guard lock(posted_mutex_);
  return !posted_.empty();
}

void App::start_worker(std::function<void()> fn) {
  // What a worker would start now could not report to anybody.
  if (_stopping->is_set()) return;
  ui_.start_worker([this, fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      std::string diagnostic = engine::diagnostic_form(e);
      std::string text = e.what();
      post([this, diagnostic, text] {
        _log(diagnostic);
        ui_.show_error(text.empty() ? diagnostic : text);
      });
    } catch (...) {
      post([this] { report_unknown_failure(); });
    }
  });
}

void App::report_failure(const std::exception& error) {
  const std::string diagnostic = engine::diagnostic_form(error);
  const std::string text = error.what();
  _log(diagnostic);
  ui_.show_error(text.empty() ? diagnostic : text);
}

void App::report_unknown_failure() {
  _log("Laufzeitfehler: unbekannter Fehler");
  ui_.show_error("Unbekannter Fehler");
}

void App::guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    try {
      report_failure(e);
    } catch (...) {
    }
  } catch (...) {
    try {
      report_unknown_failure();
    } catch (...) {
    }
  }
}

}  // namespace gui
