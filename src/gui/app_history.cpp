// The history tab: both histories in one list (read on a worker when the tab is first shown),
// filtered, sorted, exported and opened; the hidden updates and showing them again; hiding a
// pending Windows update; and taking an installed one back.
#include <algorithm>

#include "engine/errors.h"
#include "engine/update_history.h"
#include "engine/update_uninstall.h"
#include "gui/app.h"
#include "platform/environment.h"

namespace gui {

namespace {

// The drop-down's values and the source keys behind them, in the drop-down's order.
struct SourceChoice {
  std::string_view label;
  std::string_view key;
};
constexpr SourceChoice SOURCE_CHOICES[] = {
    {"Alle Quellen", ""},
    {"Windows Update", engine::HISTORY_SOURCE_AGENT},
    {"Windows Update (Corvane)", engine::HISTORY_SOURCE_WINDOWS},
    {"winget", engine::HISTORY_SOURCE_WINGET},
    {"Dell", engine::HISTORY_SOURCE_DELL},
    {"Lenovo", engine::HISTORY_SOURCE_LENOVO},
    {"Office", engine::HISTORY_SOURCE_OFFICE},
    {"Funktionsupdate", engine::HISTORY_SOURCE_FEATURE_UPGRADE},
    {"Bereinigung", engine::HISTORY_SOURCE_CLEANUP},
    {"Corvane-Update", engine::HISTORY_SOURCE_SELF_UPDATE},
};

constexpr std::string_view HIDDEN_BUTTON_LABEL = "Ausgeblendete Updates anzeigen";
constexpr std::string_view TIMELINE_BUTTON_LABEL = "Verlauf anzeigen";

UpdateTabRequest::Button history_button(std::string label, std::function<void()> command,
                                        std::optional<Role> role, bool disabled) {
  UpdateTabRequest::Button b;
  b.label = std::move(label);
  b.command = std::move(command);
  b.role = role;
  b.disabled = disabled;
  return b;
}

std::string failure_text(const std::exception& e) {
  std::string text = e.what();
  if (text.empty()) text = engine::diagnostic_form(e);
  return text + engine::explanation_log_suffix(
                    engine::explain_failure(engine::CodeSource::WindowsUpdate, e));
}

bool is_update_source(std::string_view source) {
  return source == engine::HISTORY_SOURCE_AGENT || source == engine::HISTORY_SOURCE_WINDOWS;
}

// A row whose update can be taken back: an installation of Windows Update that succeeded, with a
// KB or an update ID to find it by.
bool uninstallable_row(const HistoryRow& row) {
  const auto& r = row.record;
  return is_update_source(r.source) && r.operation != "Deinstallation" &&
         (r.result == engine::HISTORY_RESULT_OK || r.result == engine::HISTORY_RESULT_REBOOT) &&
         (!r.update_id.empty() ||
          (!r.id.empty() && r.id.find_first_not_of("0123456789,") == std::string::npos));
}

std::string update_name(const engine::HistoryRecord& r) {
  const std::string kb = r.id.substr(0, r.id.find(','));
  if (!kb.empty() && kb.find_first_not_of("0123456789") == std::string::npos) {
    return "KB" + kb + (r.title.empty() ? "" : " (" + r.title + ")");
  }
  return r.title.empty() ? r.update_id : r.title;
}

}  // namespace

HistoryEngine real_history_engine() {
  HistoryEngine e;
  e.read_own = [] { return engine::read_history(); };
  e.read_agent = [] { return engine::read_windows_update_history(); };
  e.list_hidden = [](bool online) { return engine::list_hidden_windows_updates(online); };
  e.set_hidden = [](const std::string& key, bool hide, bool online) {
    return engine::set_windows_update_hidden(key, hide, online);
  };
  e.uninstall = [](const engine::UninstallRequest& request, const engine::LogCallback& log) {
    return engine::uninstall_windows_update(request, log);
  };
  e.documents_folder = [] { return platform::known_folder(platform::KnownFolder::Documents); };
  return e;
}

void App::_show_last_scan(bool windows, bool now) {
  if (now) services_.settings.save_last_scan(windows, engine::history_now());
  const auto utc = services_.settings.get_last_scan(windows);
  const bool readable = utc && engine::history_epoch(*utc);
  ui_.set_text(windows ? Role::windows_last_scan_label : Role::winget_last_scan_label,
               "Zuletzt gesucht: " +
                   (readable ? engine::history_local_time(*utc) : std::string("noch nie")));
}

void App::_show_row_outcome(Role list_role, const std::string& row_id, std::string_view result,
                            std::string_view code) {
  auto* list = ui_.check_list(list_role);
  if (!list) return;
  std::string title = list->item_text(row_id, 0);
  if (title.empty()) return;
  // A second installation in the same list replaces the first one's outcome.
  const std::string mark = " \xE2\x80\x93 ";
  if (const auto at = title.rfind(mark + "["); at != std::string::npos && title.back() == ']') {
    title.erase(at);
  }
  list->set_item_text(row_id, 0,
                      title + mark + "[" + engine::history_result_label(result, code) + "]");
}

void App::_build_history_tab(TabKey parent) {
  Ui::HistoryTabRequest r;
  r.parent = parent;
  r.columns = {"Datum", "Quelle", "Titel", "Version/KB", "Ergebnis"};
  for (const auto& c : SOURCE_CHOICES) r.sources.emplace_back(c.label);
  r.only_failures_label = "nur Fehler";
  r.search_label = "Suche:";
  r.buttons = {
      history_button("Aktualisieren", [this] { _load_history(); }, std::nullopt, false),
      history_button("Details", [this] { _open_history_details(); }, Role::history_details_btn,
                     true),
      history_button("Deinstallieren", [this] { _uninstall_selected_history_entry(); },
                     Role::history_uninstall_btn, true),
      history_button(std::string(HIDDEN_BUTTON_LABEL), [this] { _toggle_hidden_updates_view(); },
                     Role::history_hidden_btn, false),
      history_button("Wieder einblenden", [this] { _unhide_selected_update(); },
                     Role::history_unhide_btn, true),
      history_button("Als CSV exportieren", [this] { _export_history_csv(); }, std::nullopt,
                     false),
  };
  r.on_filter_changed = [this] { _refresh_history_view(); };
  r.on_header_click = [this](int column) { _on_history_header_click(column); };
  r.on_open = [this] { _open_history_details(); };
  r.on_selection_changed = [this] { _on_history_selection_changed(); };
  ui_.build_history_tab(r);
  ui_.set_choice(Role::history_source_combo, std::string(SOURCE_CHOICES[0].label));
}

void App::_load_history() {
  if (_history_loading) {
    _history_reload_wanted = true;
    return;
  }
  _history_loading = true;
  _history_hidden_view = false;
  ui_.set_text(Role::history_hidden_btn, std::string(HIDDEN_BUTTON_LABEL));
  ui_.set_enabled(Role::history_unhide_btn, false);
  ui_.set_text(Role::history_status, "wird geladen \xE2\x80\xA6");
  start_worker([this] {
    engine::HistoryContents own;
    std::string agent_error;
    engine::AgentHistory agent;
    try {
      own = services_.history.read_own ? services_.history.read_own() : engine::HistoryContents{};
    } catch (const std::exception& e) {
      own.error = e.what();
    }
    try {
      if (services_.history.read_agent) agent = services_.history.read_agent();
    } catch (const std::exception& e) {
      agent_error = failure_text(e);
    }
    // A long record is turned into rows here, not on the window's thread.
    auto rows = build_history_rows(std::move(own.records), std::move(agent.records));
    const int damaged = own.damaged + agent.skipped;
    post([this, rows = std::move(rows), damaged, own_error = own.error,
          agent_error = std::move(agent_error)]() mutable {
      _on_history_loaded(std::move(rows), damaged, std::move(own_error), std::move(agent_error));
    });
  });
}

void App::_on_history_loaded(std::vector<HistoryRow> rows, int damaged, std::string own_error,
                             std::string agent_error) {
  _history_loading = false;
  _history_loaded = true;
  _history_rows = std::move(rows);
  if (!own_error.empty()) _log("Verlauf von Corvane nicht lesbar: " + own_error);
  if (!agent_error.empty()) _log("Windows-Update-Verlauf nicht lesbar: " + agent_error);
  if (damaged > 0) {
    _log("Verlauf: " + std::to_string(damaged) + " beschaedigte Zeile(n) uebersprungen.");
  }
  _refresh_history_view();
  if (!agent_error.empty()) {
    ui_.set_text(Role::history_status, ui_.text(Role::history_status) +
                                           " \xE2\x80\x93 Windows-Update-Verlauf nicht lesbar");
  }
  if (_history_reload_wanted) {
    _history_reload_wanted = false;
    _load_history();
  }
}

void App::_refresh_history_view() {
  if (_history_hidden_view) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& u : _hidden_updates) {
      const bool kb = u.kb.find_first_not_of("0123456789,") == std::string::npos;
      rows.push_back({"", "Windows Update", u.title, kb ? "KB" + u.kb : u.kb, "ausgeblendet"});
    }
    ui_.set_history_rows(std::move(rows));
    ui_.set_text(Role::history_status,
                 std::to_string(_hidden_updates.size()) + " ausgeblendete(s) Update(s)");
    _on_history_selection_changed();
    return;
  }
  HistoryFilter filter;
  const std::string source = ui_.choice(Role::history_source_combo);
  for (const auto& c : SOURCE_CHOICES) {
    if (source == c.label) filter.source = std::string(c.key);
  }
  filter.only_failures = ui_.is_checked(Role::history_failures_check);
  filter.search = ui_.text(Role::history_search_entry);
  _history_view = history_view(_history_rows, filter, _history_column, _history_ascending);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(_history_view.size());
  for (std::size_t i : _history_view) {
    const HistoryRow& row = _history_rows[i];
    rows.push_back({row.date, row.source, row.record.title, row.version, row.result});
  }
  ui_.set_history_rows(std::move(rows));
  ui_.set_history_sort_mark(static_cast<int>(_history_column), _history_ascending);
  std::string status = std::to_string(_history_view.size()) + " von " +
                       std::to_string(_history_rows.size()) + " Eintraegen";
  if (_history_rows.empty()) status = "Noch keine Eintraege.";
  ui_.set_text(Role::history_status, status);
  _on_history_selection_changed();
}

void App::_on_history_header_click(int column) {
  if (_history_hidden_view || column < 0 || column > static_cast<int>(HistoryColumn::result)) {
    return;
  }
  const auto c = static_cast<HistoryColumn>(column);
  if (c == _history_column) {
    _history_ascending = !_history_ascending;
  } else {
    _history_column = c;
    // The newest first, the texts from A.
    _history_ascending = c != HistoryColumn::date;
  }
  _refresh_history_view();
}

const HistoryRow* App::_selected_history_row() const {
  if (_history_hidden_view) return nullptr;
  const auto at = ui_.history_selection();
  if (!at || *at >= _history_view.size()) return nullptr;
  return &_history_rows[_history_view[*at]];
}

void App::_on_history_selection_changed() {
  const HistoryRow* row = _selected_history_row();
  ui_.set_enabled(Role::history_details_btn, row != nullptr);
  ui_.set_enabled(Role::history_uninstall_btn, row && uninstallable_row(*row));
  const auto at = ui_.history_selection();
  ui_.set_enabled(Role::history_unhide_btn,
                  _history_hidden_view && at && *at < _hidden_updates.size());
}

void App::_open_history_details() {
  const HistoryRow* row = _selected_history_row();
  if (!row) return;
  const std::string text = history_details(*row);
  const std::string& url = row->record.support_url;
  // Only a web address of its own goes to the browser: the agent's field could name anything.
  if (url.rfind("https://", 0) == 0 && url.find_first_of(" \t\r\n\"") == std::string::npos) {
    if (ui_.ask_yes_no_titled("Verlauf \xE2\x80\x93 Details",
                              text + "\n\nSupport-Seite im Browser oeffnen?")) {
      ui_.open_url(url);
    }
    return;
  }
  ui_.show_info(text);
}

void App::_export_history_csv() {
  if (_history_view.empty()) {
    ui_.show_info("Keine Eintraege zum Exportieren.");
    return;
  }
  SaveFileRequest request;
  request.title = "Verlauf exportieren";
  const std::string today = services_.today ? services_.today() : std::string("heute");
  request.initial_file = "Corvane-Verlauf-" + today + ".csv";
  if (services_.history.documents_folder) request.initial_folder = services_.history.documents_folder();
  request.default_extension = ".csv";
  request.file_types = {{"CSV-Datei (Semikolon)", "*.csv"}, {"Alle Dateien", "*.*"}};
  const auto path = ui_.ask_save_file(request);
  if (!path) return;
  try {
    services_.write_file(*path, history_csv(_history_rows, _history_view));
  } catch (const std::exception& e) {
    ui_.show_error("Der Verlauf konnte nicht gespeichert werden:\n" + std::string(e.what()));
    return;
  }
  _log("Verlauf exportiert (" + std::to_string(_history_view.size()) + " Eintraege): " + *path);
}

void App::_uninstall_selected_history_entry() {
  if (_guard_busy()) return;
  const HistoryRow* row = _selected_history_row();
  if (!row || !uninstallable_row(*row)) return;
  engine::UninstallRequest request;
  request.kb = row->record.id.find_first_not_of("0123456789,") == std::string::npos
                   ? row->record.id
                   : std::string();
  request.update_id = row->record.update_id;
  request.title = row->record.title;
  const std::string name = update_name(row->record);
  if (engine::is_servicing_stack_update(request.title)) {
    // Refused before anything runs: neither a restore point nor a question.
    _on_history_uninstall_done(request, engine::uninstall_windows_update(request), {});
    return;
  }
  if (!ui_.ask_yes_no(name + " deinstallieren?\n\nWindows entfernt das Update; danach kann ein "
                             "Neustart noetig sein. Ohne Ausblenden bietet Windows es spaeter "
                             "wieder an.")) {
    return;
  }
  if (services_.settings.get_create_restore_point() && services_.windows.create_restore_point) {
    _set_busy(true, "Erstelle Wiederherstellungspunkt ...");
    _log("Erstelle Wiederherstellungspunkt ...");
    std::pair<bool, std::string> rp;
    try {
      rp = services_.windows.create_restore_point("Corvane - vor Deinstallation");
    } catch (const std::exception& e) {
      rp = {false, e.what()};
    }
    _log(rp.first ? std::string("Wiederherstellungspunkt erstellt.")
                  : "Wiederherstellungspunkt: " + rp.second +
                        engine::explanation_log_suffix(engine::explain_text(
                            engine::CodeSource::RestorePoint, rp.second)));
  }
  _set_busy(true, "Deinstalliere " + name + " ...");
  _log("Deinstalliere " + name + " ...");
  start_worker([this, request] {
    std::optional<engine::UninstallResult> result;
    std::string failure;
    try {
      result = services_.history.uninstall(request,
                                           [this](const std::string& line) { post_log(line); });
    } catch (const std::exception& e) {
      failure = failure_text(e);
    }
    post([this, request, result, failure] { _on_history_uninstall_done(request, result, failure); });
  });
}

void App::_on_history_uninstall_done(engine::UninstallRequest request,
                                     std::optional<engine::UninstallResult> result,
                                     std::string failure) {
  _set_busy(false, "Bereit.");
  engine::HistoryRecord record;
  record.source = std::string(engine::HISTORY_SOURCE_WINDOWS);
  record.operation = "Deinstallation";
  record.title = request.title;
  record.id = request.kb;
  record.update_id = request.update_id;
  const std::string key = request.kb.empty() ? request.update_id : request.kb;
  if (!result) {
    _log("Deinstallation fehlgeschlagen: " + failure);
    record.result = std::string(engine::HISTORY_RESULT_FAILED);
    record.message = failure;
    _record_history(std::move(record));
    const std::string message = "Deinstallation fehlgeschlagen:\n" + failure;
    _write_event(engine::EventKind::WindowsUninstall, platform::EventType::Error, message,
                 {{"windows_update", "", key}});
    ui_.show_error(message);
    return;
  }
  const auto& r = *result;
  _log(r.message);
  record.code = r.code;
  record.message = r.message;
  record.result = std::string(!r.ok ? engine::HISTORY_RESULT_FAILED
                              : r.reboot_required ? engine::HISTORY_RESULT_REBOOT
                                                  : engine::HISTORY_RESULT_OK);
  if (r.way == engine::UninstallWay::refused) {
    // Nothing was tried: no record of a removal that never ran. The event says all the same
    // that someone asked for it and why it was not done.
    _write_event(engine::EventKind::WindowsUninstall, platform::EventType::Error, r.message,
                 {{"windows_update", r.code, key}});
    ui_.show_error(r.message);
    return;
  }
  _record_history(std::move(record));
  if (!r.ok) {
    _write_event(engine::EventKind::WindowsUninstall, platform::EventType::Error, r.message,
                 {{"windows_update", r.code, key}});
    ui_.show_error(r.message);
    _load_history();
    return;
  }
  static constexpr const char* RESTART_NOTE =
      "Ein Neustart ist noetig, um die Deinstallation abzuschliessen.";
  _write_event(engine::EventKind::WindowsUninstall, platform::EventType::Information,
               r.reboot_required ? r.message + "\n" + RESTART_NOTE : r.message);
  if (r.reboot_required) _show_reboot_notice(RESTART_NOTE);
  if (ui_.ask_yes_no(r.message + "\n\nWindows wuerde das Update bei der naechsten Suche wieder "
                                 "installieren. Jetzt ausblenden, damit es wegbleibt?")) {
    _load_history();
    _hide_windows_update(key);
    return;
  }
  _load_history();
}

void App::_hide_windows_update(const std::string& key) {
  if (key.rfind("DELL:", 0) == 0 || key.rfind("LENOVO:", 0) == 0 ||
      key.rfind("OFFICE:", 0) == 0) {
    ui_.show_info("Nur Windows-Updates lassen sich ausblenden. Dell-, Lenovo- und Office-Updates "
                  "nimmt man in den Einstellungen von der Suche aus.");
    return;
  }
  if (_guard_busy() || !services_.history.set_hidden) return;
  _set_busy(true, "Blende " + key + " aus ...");
  const bool online = _windows_last_scan_online;
  start_worker([this, key, online] {
    std::optional<engine::HideResult> result;
    std::string failure;
    try {
      result = services_.history.set_hidden(key, true, online);
    } catch (const std::exception& e) {
      failure = failure_text(e);
    }
    post([this, key, result, failure] { _on_hide_done(key, true, result, failure); });
  });
}

void App::_on_hide_done(const std::string& key, bool hide, std::optional<engine::HideResult> result,
                        std::string failure) {
  _set_busy(false, "Bereit.");
  if (!result) {
    _log(std::string(hide ? "Ausblenden" : "Einblenden") + " von " + key +
         " fehlgeschlagen: " + failure);
    const std::string message =
        std::string(hide ? "Ausblenden" : "Wieder einblenden") + " fehlgeschlagen:\n" + failure;
    _write_event(engine::EventKind::WindowsHide, platform::EventType::Error, message,
                 {{"windows_update", "", key}});
    ui_.show_error(message);
    return;
  }
  _log(result->message + engine::explanation_log_suffix(engine::explain_code(
                             engine::CodeSource::WindowsUpdate, result->hresult)));
  if (result->outcome == engine::HideOutcome::refused) {
    // The event's own line for the code gives its explanation, as for a failed installation.
    _write_event(engine::EventKind::WindowsHide, platform::EventType::Error, result->message,
                 {{"windows_update", result->hresult, key}});
    ui_.show_error(result->message +
                   engine::explanation_paragraph(
                       engine::explain_code(engine::CodeSource::WindowsUpdate, result->hresult)));
    return;
  }
  // Not found: nothing changed, which whoever reads the log later should see apart from a change.
  _write_event(engine::EventKind::WindowsHide,
               result->outcome == engine::HideOutcome::not_found ? platform::EventType::Warning
                                                                 : platform::EventType::Information,
               result->message);
  if (result->outcome == engine::HideOutcome::not_found) {
    ui_.show_info(result->message);
  }
  if (hide && result->outcome == engine::HideOutcome::done) {
    // Gone from the list at once, as it is gone from every search.
    if (auto* list = ui_.check_list(Role::windows_list)) list->remove_item(key);
    std::erase_if(_windows_updates, [&](const engine::WindowsUpdate& u) { return u.kb == key; });
  }
  if (_history_hidden_view) _load_hidden_updates();
}

void App::_toggle_hidden_updates_view() {
  if (_history_hidden_view) {
    _history_hidden_view = false;
    ui_.set_text(Role::history_hidden_btn, std::string(HIDDEN_BUTTON_LABEL));
    _refresh_history_view();
    return;
  }
  _history_hidden_view = true;
  ui_.set_text(Role::history_hidden_btn, std::string(TIMELINE_BUTTON_LABEL));
  _load_hidden_updates();
}

void App::_load_hidden_updates() {
  _hidden_updates.clear();
  ui_.set_history_rows({});
  ui_.set_text(Role::history_status, "wird geladen \xE2\x80\xA6");
  _on_history_selection_changed();
  if (!services_.history.list_hidden) return;
  // Where the last scan looked: an update hidden from Microsoft Update's offer is found there.
  const bool online = _windows_last_scan_online;
  start_worker([this, online] {
    std::vector<engine::WindowsUpdate> hidden;
    std::string failure;
    try {
      hidden = services_.history.list_hidden(online);
    } catch (const std::exception& e) {
      failure = failure_text(e);
    }
    post([this, hidden = std::move(hidden), failure]() mutable {
      if (!_history_hidden_view) return;
      _hidden_updates = std::move(hidden);
      _refresh_history_view();
      if (!failure.empty()) {
        _log("Ausgeblendete Updates nicht lesbar: " + failure);
        ui_.set_text(Role::history_status, "Ausgeblendete Updates nicht lesbar: " + failure);
      }
    });
  });
}

void App::_unhide_selected_update() {
  if (!_history_hidden_view || _guard_busy() || !services_.history.set_hidden) return;
  const auto at = ui_.history_selection();
  if (!at || *at >= _hidden_updates.size()) return;
  const std::string key = _hidden_updates[*at].kb;
  _set_busy(true, "Blende " + key + " wieder ein ...");
  const bool online = _windows_last_scan_online;
  start_worker([this, key, online] {
    std::optional<engine::HideResult> result;
    std::string failure;
    try {
      result = services_.history.set_hidden(key, false, online);
    } catch (const std::exception& e) {
      failure = failure_text(e);
    }
    post([this, key, result, failure] { _on_hide_done(key, false, result, failure); });
  });
}

}  // namespace gui
