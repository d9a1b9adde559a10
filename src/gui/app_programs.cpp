// The program updates tab: winget scan, installation, exclusions and the manual-updates panel.
#include <cstdio>
#include "gui/app.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "engine/restore_point.h"
#include "engine/winget.h"
#include "platform/web_page.h"

namespace gui {

namespace {

constexpr const char* RESTORE_POINT_DESCRIPTION = "Corvane - vor Programm-Updates";
constexpr const char* CUT_ID_NOTE = " (ID gekuerzt)";

// A cut id names no package: installing it would find nothing or the wrong one, excluding it
// would never match.
void explain_cut_winget_id(Ui& ui, const std::string& id) {
  ui.show_info("Die Paket-ID '" + id +
               "' hat winget gekuerzt ausgegeben und sie liess sich nicht eindeutig bestimmen. "
               "Dieses Paket kann daher weder installiert noch ausgeschlossen werden.\n\n"
               "Abhilfe: den App Installer (Microsoft Store) aktualisieren; neuere winget-Versionen "
               "geben die vollstaendige ID aus.");
}

// What the list shows after a pinned package's name: the pin's type as winget names it, since the
// admin meets that word in `winget pin list` and types it as `--blocking`.
std::string pin_note(const std::string& type) { return " (angeheftet: " + type + ")"; }

bool is_blocking(const engine::WingetUpgrade& u) {
  std::string type = u.pin_type;
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "blocking";
}

// A Blocking pin: winget refuses every upgrade of the package until the pin is gone, unless forced,
// and Corvane never forces what an admin held back.
void explain_blocking_pin(Ui& ui, const std::string& label) {
  ui.show_info("'" + label +
               "' ist in winget gesperrt (angeheftet: Blocking). winget aktualisiert es erst, wenn "
               "die Anheftung geloest ist; Corvane erzwingt das Update nicht.\n\n"
               "Zum Aktualisieren: im Kontextmenue der Zeile 'Anheftung loesen' waehlen und neu "
               "suchen.");
}

// winget's answers to `pin add` and `pin remove` that leave the package as it was asked to be;
// an upgrade a pin holds (0x8A150068) fails as any other, with its explanation.
constexpr std::uint32_t WINGET_PIN_EXISTS_CODE = 0x8A150062u;
constexpr std::uint32_t WINGET_NO_PIN_CODE = 0x8A150063u;

// The comparison is exact: ids that differ only in case count as different.
bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// A separator is added only once there is text before it, so {"A", "B"} with ", " gives "A, B",
// and an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// A package as the result box names it: the name the list showed, then its ID.
std::string package_label(const WingetInstallResult& result, const std::string& id) {
  const auto it = result.names.find(id);
  if (it == result.names.end() || it->second.empty() || it->second == id) return id;
  return it->second + " (" + id + ")";
}

std::vector<std::string> package_labels(const WingetInstallResult& result,
                                        const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(package_label(result, id));
  return out;
}

// The diagnostic form goes into the log and the text into the message box. The explanation stays
// empty for a failure that is no std::exception.
struct Described {
  std::string diagnostic;
  std::string text;
  std::optional<engine::Explanation> explanation;
};

// The diagnostic form, the text and the meaning of a code it names, of a failure handed over
// from a worker.
Described describe(const std::exception_ptr& error) {
  // An exception_ptr can be inspected only by throwing it again. It must not be null here, which
  // is why _on_winget_scan_done tests it before calling.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {engine::diagnostic_form(e), e.what(),
            engine::explain_failure(engine::CodeSource::Winget, e)};
  } catch (...) {
    return {"Laufzeitfehler: unbekannter Fehler", "Unbekannter Fehler", {}};
  }
}

// winget's codes are HRESULTs: the decimal form the log line gives, and the hexadecimal form its
// documentation and every search for the code use.
std::string exit_code_text(std::uint32_t code) {
  std::string text = "Exit-Code " + std::to_string(code);
  // Only codes with the top bit set get the hexadecimal form: 2147942405 becomes "Exit-Code
  // 2147942405 (0x80070005)", while 1 stays "Exit-Code 1".
  if (code >= 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    text += std::string(" (") + hex + ")";
  }
  return text;
}

}  // namespace

ProgramsEngine real_programs_engine() {
  ProgramsEngine e;
  e.winget_available = [] { return engine::winget_available(); };
  e.list_winget_upgrades = [](const engine::CancelEvent& cancel, const ProgramsEngine::List& ids,
                              const ProgramsEngine::List& sources) {
    return engine::list_winget_upgrades(cancel, ids, sources);
  };
  e.list_winget_upgrades_with_pins = [](const engine::CancelEvent& cancel,
                                        const ProgramsEngine::List& ids,
                                        const ProgramsEngine::List& sources) {
    return engine::list_winget_upgrades_with_pins(cancel, ids, sources);
  };
  e.set_winget_pin = [](const std::string& id, const std::string& source, bool pin) {
    return engine::set_winget_pin(id, source, pin);
  };
  e.run_winget_upgrade = [](const std::string& id, const engine::LogCallback& log_cb) {
    return engine::run_winget_upgrade(id, log_cb);
  };
  e.get_winget_homepage = [](const std::string& id) { return engine::get_winget_homepage(id, 20); };
  e.create_restore_point = [](const std::string& description) {
    return engine::create_restore_point(description);
  };
  return e;
}

// --- scan ---

void App::_scan_winget_updates() {
  if (_guard_busy()) return;
  if (!services_.programs.winget_available()) {
    // The same help in the log as in the box, so that an exported log explains it too.
    static constexpr const char* MISSING =
        "Die Programm-Update-Suche wurde auf diesem System nicht gefunden.";
    _log(MISSING + engine::explanation_log_suffix(engine::WINGET_MISSING_EXPLANATION));
    _status_after_winget_scan.reset();
    ui_.set_text(Role::status_label, "Fehlgeschlagen: winget fehlt");
    ui_.show_error(MISSING + engine::explanation_paragraph(engine::WINGET_MISSING_EXPLANATION));
    return;
  }
  auto cancel = std::make_shared<engine::CancelFlag>();
  _winget_cancel_event = cancel;
  // First the way out, so that the focus leaving the disabled "Suchen" can land on it.
  ui_.set_enabled(Role::winget_cancel_btn, true);
  _set_busy(true, "Pruefe Programm-Updates ...");
  _log("Suche nach Programm-Updates ...");
  start_worker([this, cancel] {
    std::vector<engine::WingetUpgrade> updates;
    std::exception_ptr error;
    try {
      const auto excluded_ids = scan_excluded_winget_ids(services_.settings);
      const auto excluded_sources = scan_excluded_winget_sources(services_.settings);
      if (services_.programs.list_winget_upgrades_with_pins) {
        engine::WingetListing listing = services_.programs.list_winget_upgrades_with_pins(
            cancel, excluded_ids, excluded_sources);
        updates = std::move(listing.upgrades);
        post([this, supported = listing.pins_supported, note = listing.note] {
          _winget_pins_supported = supported;
          if (!note.empty() && _winget_pin_notes_logged.insert(note).second) _log(note);
        });
      } else {
        updates = services_.programs.list_winget_upgrades(cancel, excluded_ids, excluded_sources);
      }
    } catch (const engine::ScanCancelled&) {
      post([this] { _on_winget_scan_cancelled(); });
      return;
    } catch (...) {
      error = std::current_exception();
      updates.clear();
    }
    post([this, updates = std::move(updates), error]() mutable {
      _on_winget_scan_done(std::move(updates), error);
    });
  });
}

void App::_cancel_winget_scan() {
  // The pointer is null when no scan is running. Setting the flag only requests the end: the busy
  // state lasts until the worker has posted one of its two closing handlers, and the button is
  // disabled meanwhile because a second click would add nothing.
  if (!_winget_cancel_event) return;
  _winget_cancel_event->set();
  ui_.set_text(Role::status_label, "Breche Suche ab ...");
  ui_.set_enabled(Role::winget_cancel_btn, false);
}

void App::_on_winget_scan_cancelled() {
  _winget_cancel_event.reset();
  _status_after_winget_scan.reset();
  _set_busy(false, "Suche abgebrochen.");
  ui_.set_enabled(Role::winget_cancel_btn, false);
  _log("Suche nach Programm-Updates abgebrochen.");
  _write_event(engine::EventKind::ProgramScan, platform::EventType::Warning,
               "Suche nach Programm-Updates abgebrochen.");
}

void App::_on_winget_scan_done(std::vector<engine::WingetUpgrade> updates,
                               std::exception_ptr error) {
  _winget_cancel_event.reset();
  _set_busy(false, "Bereit.");
  ui_.set_enabled(Role::winget_cancel_btn, false);
  if (error) {
    _status_after_winget_scan.reset();
    const auto [diagnostic, text, explanation] = describe(error);
    ui_.set_text(Role::status_label, "Fehlgeschlagen: Suche nach Programm-Updates \xE2\x80\x93 " +
                                         (text.empty() ? diagnostic : text));
    _log("Fehler bei der Suche: " + diagnostic + engine::explanation_log_suffix(explanation));
    _show_error_event(engine::EventKind::ProgramScan,
                      "Suche nach Programm-Updates fehlgeschlagen:\n" +
                          (text.empty() ? diagnostic : text) +
                          engine::explanation_paragraph(explanation));
    return;
  }
  for (const auto& u : updates) {
    if (!u.id_cut) _winget_seen[u.id] = u.name;
  }
  _winget_scanned.clear();
  for (const auto& u : updates) _winget_scanned[u.id] = u;
  if (auto* list = ui_.check_list(Role::winget_list)) {
    // What the user unticked stays unticked when it comes back, and so does a package whose
    // last installation said it must be updated by hand: ticked, it would only fail again.
    list->remember_unticked(_winget_unticked);
    std::vector<std::string> manual;
    try {
      manual = services_.settings.get_manual_update_ids();
    } catch (...) {
      // The panel reports a store it cannot read; the rows then start ticked as any others.
    }
    std::vector<CheckListItem> items;
    items.reserve(updates.size());
    for (const auto& u : updates) {
      std::string name = u.id_cut ? u.name + CUT_ID_NOTE : u.name;
      if (!u.pin_type.empty()) name += pin_note(u.pin_type);
      // winget does not say what a Blocking pin holds back.
      const std::string available =
          u.available.empty() && is_blocking(u) ? std::string("unbekannt") : u.available;
      CheckListItem item{u.id, {name, u.version, available}, u.id_cut || is_blocking(u)};
      // A pinned package was held back on purpose: it is installed only when ticked by hand.
      item.held = !u.pin_type.empty();
      item.checked = !item.held && _winget_unticked.count(u.id) == 0 && !contains(manual, u.id);
      items.push_back(std::move(item));
    }
    list->set_on_locked_toggle([this](const std::string& id) {
      const auto it = _winget_scanned.find(id);
      if (it != _winget_scanned.end() && !it->second.id_cut && is_blocking(it->second)) {
        explain_blocking_pin(ui_, it->second.name == id ? id : it->second.name + " (" + id + ")");
        return;
      }
      explain_cut_winget_id(ui_, id);
    });
    list->set_items(items);
  }
  _show_last_scan(false, true);
  const std::size_t pinned = static_cast<std::size_t>(std::count_if(
      updates.begin(), updates.end(), [](const auto& u) { return !u.pin_type.empty(); }));
  std::string summary = updates.empty()
                            ? std::string("Keine Programm-Updates gefunden.")
                            : std::to_string(updates.size()) + " Programm-Update(s) gefunden.";
  if (pinned > 0) {
    summary.pop_back();
    summary += " (davon " + std::to_string(pinned) + " angeheftet, nicht vorausgewaehlt).";
  }
  _log(summary);
  if (_status_after_winget_scan) ui_.set_text(Role::status_label, *_status_after_winget_scan);
  _status_after_winget_scan.reset();
  _write_event(engine::EventKind::ProgramScan, platform::EventType::Information, summary);
  _note_search_result(TabKey::winget, updates.size());
}

// --- installation ---

void App::_install_winget_updates() {
  if (_guard_busy()) return;
  auto* list = ui_.check_list(Role::winget_list);
  const std::vector<std::string> ids = list ? list->selected_ids() : std::vector<std::string>{};
  if (ids.empty()) {
    ui_.show_info("Bitte zuerst pruefen und mindestens ein Programm auswaehlen.");
    return;
  }
  // A pinned package ticked by hand: winget upgrades one by name past a Pinning pin (a Gating pin
  // lets it up to the highest version of its range), and the pin stays. That the admin meant it
  // is asked, with "Nein" as the default; a Blocking pin cannot be ticked at all.
  std::vector<std::string> pinned;
  for (const auto& id : ids) {
    const auto it = _winget_scanned.find(id);
    if (it == _winget_scanned.end() || it->second.pin_type.empty()) continue;
    const auto& u = it->second;
    pinned.push_back((u.name == id ? id : u.name + " (" + id + ")") + pin_note(u.pin_type));
  }
  std::string question = std::to_string(ids.size()) + " Programm-Update(s) jetzt installieren?";
  if (!pinned.empty()) {
    question += "\n\nDarunter " + std::to_string(pinned.size()) +
                " in winget angeheftete(s) Paket(e):";
    for (const auto& p : pinned) question += "\n- " + p;
    question += "\n\nwinget aktualisiert sie, weil sie einzeln ausgewaehlt sind; die Anheftung "
                "bleibt bestehen. Trotzdem installieren?";
  }
  if (!(pinned.empty() ? ui_.ask_yes_no(question) : ui_.ask_yes_no_default_no(question))) {
    return;
  }
  if (services_.settings.get_create_restore_point()) {
    _set_busy(true, "Erstelle Wiederherstellungspunkt ...", BusyKind::installation);
    _log("Erstelle Wiederherstellungspunkt ...");
    // A safety net, not a condition: whatever becomes of it, the installation goes on.
    std::pair<bool, std::string> made{false, ""};
    try {
      made = services_.programs.create_restore_point(RESTORE_POINT_DESCRIPTION);
    } catch (const std::exception& e) {
      made = {false, e.what()};
    }
    _log(made.first ? std::string("Wiederherstellungspunkt erstellt.")
                    : "Wiederherstellungspunkt: " + made.second +
                          engine::explanation_log_suffix(engine::explain_text(
                              engine::CodeSource::RestorePoint, made.second)));
  }
  _set_busy(true, "Installiere Programm-Updates ...", BusyKind::installation);
  std::map<std::string, std::string> names;
  if (list) {
    for (const auto& row : list->rows()) {
      if (!row.texts.empty()) names.emplace(row.id, row.texts[0]);
    }
  }
  start_worker([this, ids, names = std::move(names), stopping = _stopping] {
    WingetInstallResult result;
    result.names = names;
    result.asked = ids.size();
    for (const std::string& id : ids) {
      // The program ends: the package that runs is finished, the next one is not started.
      if (stopping->is_set()) {
        post_log("'" + id + "' nicht installiert: Corvane wird beendet.");
        continue;
      }
      post_log("--- " + id + " ---");
      try {
        const std::uint32_t code = services_.programs.run_winget_upgrade(
            id, [this](const std::string& line) { post_log(line); });
        if (code == engine::WINGET_REBOOT_REQUIRED_CODE ||
            code == engine::WINGET_REBOOT_INITIATED_CODE) {
          result.upgraded.push_back(id);
          result.restart_needed = true;
          post_log("'" + id + "' installiert, Neustart erforderlich.");
        } else if (code == engine::WINGET_UPDATE_NOT_APPLICABLE_CODE) {
          // No applicable upgrade: the package is as new as winget can make it, nothing failed.
          result.current.push_back(id);
          post_log("'" + id + "' ist bereits aktuell.");
        } else if (code == engine::WINGET_NOT_UPGRADABLE_CODE) {
          result.manual.push_back(id);
          post_log("'" + id +
                   "' erlaubt kein automatisches Update - bitte ueber die vom Hersteller "
                   "vorgesehene Methode aktualisieren.");
        } else if (code == 0) {
          result.upgraded.push_back(id);
        } else {
          const auto explanation = engine::explain_code(engine::CodeSource::Winget, code);
          result.failed.push_back(id);
          char hex[16];
          std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
          result.failure_notes[id] = {exit_code_text(code), explanation, hex};
          post_log("'" + id + "' beendet mit Exit-Code " + std::to_string(code) + "." +
                   engine::explanation_log_suffix(explanation));
        }
      } catch (const std::exception& e) {
        const auto explanation = engine::explain_failure(engine::CodeSource::Winget, e);
        result.failed.push_back(id);
        const auto* failure = dynamic_cast<const engine::Failure*>(&e);
        result.failure_notes[id] = {e.what(), explanation, failure ? failure->kind() : ""};
        post_log("Fehler bei '" + id + "': " + engine::diagnostic_form(e) +
                 engine::explanation_log_suffix(explanation));
      } catch (...) {
        result.failed.push_back(id);
        post_log("Fehler bei '" + id + "': Laufzeitfehler: unbekannter Fehler");
      }
    }
    post([this, result] { _on_winget_install_done(result); });
  });
}

void App::_on_winget_install_done(const WingetInstallResult& result) {
  _set_busy(false, "Bereit.");
  const std::size_t asked = std::max(result.asked, result.upgraded.size() + result.current.size() +
                                                       result.manual.size() + result.failed.size());
  // The result box and the new scan come all the same when the store cannot be written: the
  // failure is logged and shown, and the box still tells what was installed.
  guarded([&] {
    std::vector<std::string> manual = services_.settings.get_manual_update_ids();
    for (const auto& id : result.manual) manual.push_back(id);
    // A package that is already current has been brought up to date some other way.
    std::erase_if(manual, [&](const std::string& id) {
      return contains(result.upgraded, id) || contains(result.current, id);
    });
    services_.settings.save_manual_update_ids(manual);
    _refresh_manual_updates_panel();
  });

  std::string message = "Installation abgeschlossen. " +
                        std::to_string(result.upgraded.size()) + " von " + std::to_string(asked) +
                        " aktualisiert.";
  if (!result.current.empty()) {
    message += "\n" + std::to_string(result.current.size()) +
               " bereits aktuell: " + join(package_labels(result, result.current), ", ");
  }
  if (!result.failed.empty()) {
    message += "\n" + std::to_string(result.failed.size()) +
               " fehlgeschlagen: " + join(package_labels(result, result.failed), ", ");
    // Each failed package with its code and what the code means.
    for (const auto& id : result.failed) {
      const auto note = result.failure_notes.find(id);
      if (note == result.failure_notes.end()) continue;
      message += engine::explained_item_paragraph(package_label(result, id), note->second.what,
                                                  note->second.explanation);
    }
  }
  if (!result.manual.empty()) {
    message +=
        "\n\nFolgende Programme muessen manuell (ueber die vom Hersteller vorgesehene Methode) "
        "aktualisiert werden:";
    for (const auto& id : result.manual) message += "\n- " + package_label(result, id);
  }
  if (result.restart_needed) {
    _show_reboot_notice("Ein Neustart wird empfohlen, um alle Programm-Updates abzuschliessen.");
    message += "\n\nEin Neustart wird empfohlen, um alle Updates abzuschliessen.";
  }
  auto record_package = [&](const std::string& id, std::string_view outcome, std::string code,
                            std::string text) {
    engine::HistoryRecord record;
    record.source = std::string(engine::HISTORY_SOURCE_WINGET);
    record.id = id;
    record.title = id;
    if (const auto it = _winget_scanned.find(id); it != _winget_scanned.end()) {
      record.title = it->second.name;
      record.from_version = it->second.version;
      record.to_version = it->second.available;
    }
    record.result = std::string(outcome);
    _show_row_outcome(Role::winget_list, id, outcome, code);
    record.code = std::move(code);
    record.message = std::move(text);
    _record_history(std::move(record));
  };
  for (const auto& id : result.upgraded) {
    // Which package asked for the restart the result does not say: the run's notice tells it.
    record_package(id, engine::HISTORY_RESULT_OK, {}, "aktualisiert");
  }
  for (const auto& id : result.failed) {
    const auto note = result.failure_notes.find(id);
    const bool known = note != result.failure_notes.end();
    record_package(id, engine::HISTORY_RESULT_FAILED, known ? note->second.code : std::string(),
                   known ? note->second.what : std::string("fehlgeschlagen"));
  }
  for (const auto& id : result.manual) {
    record_package(id, engine::HISTORY_RESULT_FAILED, {},
                   "muss manuell ueber den Hersteller aktualisiert werden");
  }
  std::vector<engine::FailedItem> failed_items;
  for (const auto& id : result.failed) {
    const auto note = result.failure_notes.find(id);
    failed_items.push_back(
        {"winget", note == result.failure_notes.end() ? std::string() : note->second.code, id});
  }
  _write_event(engine::EventKind::ProgramInstall,
               result.failed.empty()     ? platform::EventType::Information
               : result.upgraded.empty() ? platform::EventType::Error
                                         : platform::EventType::Warning,
               message, failed_items);
  if (result.failed.empty()) {
    _status_after_winget_scan.reset();
    ui_.show_info(message);
  } else {
    const std::string status = "Fehlgeschlagen: " + std::to_string(result.failed.size()) +
                               " von " + std::to_string(asked) + " Programm-Updates";
    ui_.set_text(Role::status_label, status);
    _status_after_winget_scan = status;
    ui_.show_warning(message);
  }
  // The box is modal: by now the user has closed it.
  _scan_winget_updates();
}

// --- exclusions ---

void App::_exclude_selected_winget_ids() {
  auto* list = ui_.check_list(Role::winget_list);
  _exclude_winget_ids(list ? list->highlighted_ids() : std::vector<std::string>{});
}

void App::_exclude_winget_row_from_menu(const std::string& id) {
  auto* list = ui_.check_list(Role::winget_list);
  std::vector<std::string> ids = list ? list->highlighted_ids() : std::vector<std::string>{};
  if (!contains(ids, id)) ids = {id};
  _exclude_winget_ids(ids);
}

void App::_exclude_winget_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> chosen;
  std::optional<std::string> cut;
  for (const auto& id : ids) {
    if (engine::is_cut_winget_id(id)) {
      cut = id;
    } else if (!contains(chosen, id)) {
      chosen.push_back(id);
    }
  }
  if (chosen.empty()) {
    if (cut) {
      explain_cut_winget_id(ui_, *cut);
    } else {
      ui_.show_info("Bitte zuerst mindestens ein Programm in der Liste markieren (anklicken; "
                    "mehrere mit Strg oder Umschalt).");
    }
    return;
  }
  std::string question;
  if (chosen.size() == 1) {
    const auto seen = _winget_seen.find(chosen[0]);
    question = "Programm '" +
               (seen != _winget_seen.end() && !seen->second.empty()
                    ? seen->second + " (" + chosen[0] + ")"
                    : chosen[0]) +
               "' dauerhaft von Suche und Installation ausschliessen?";
  } else {
    question = std::to_string(chosen.size()) +
               " Programm(e) dauerhaft von Suche und Installation ausschliessen?";
  }
  if (cut) question += "\nPakete mit gekuerzter ID bleiben (sie lassen sich nicht ausschliessen).";
  question += "\nAenderbar unter 'Einstellungen'.";
  if (!ui_.ask_yes_no(question)) return;
  std::vector<std::string> excluded = services_.settings.get_excluded_winget_ids();
  for (const auto& id : chosen) {
    if (!contains(excluded, id)) excluded.push_back(id);
  }
  services_.settings.save_excluded_winget_ids(excluded);
  _log("Ausgeschlossen (Programm-Updates): " + join(chosen, ", ") + ".");
  _refresh_settings_exclude_list();
  _scan_winget_updates();
}

void App::_copy_winget_id(const std::string& id) {
  if (engine::is_cut_winget_id(id)) {
    explain_cut_winget_id(ui_, id);
    return;
  }
  if (ui_.copy_to_clipboard(id)) {
    _log("Paket-ID in die Zwischenablage kopiert: " + id);
  } else {
    ui_.show_error("Die Paket-ID '" + id +
                   "' liess sich nicht in die Zwischenablage kopieren (sie wird gerade von einem "
                   "anderen Programm benutzt). Bitte noch einmal versuchen.");
  }
}

// --- pins ---

bool App::_winget_pin_offered(const std::string& id, bool pin) const {
  // A winget before 1.5 has no pins: nothing to offer. Before the first scan it is not known yet,
  // and the command itself tells.
  if (_winget_pins_supported == false) return false;
  const auto it = _winget_scanned.find(id);
  const bool pinned = it != _winget_scanned.end() && !it->second.pin_type.empty();
  return pin != pinned;
}

void App::_set_winget_pin(const std::string& id, bool pin) {
  if (engine::is_cut_winget_id(id)) {
    explain_cut_winget_id(ui_, id);
    return;
  }
  if (!engine::is_valid_winget_id(id)) {
    ui_.show_error("Die Paket-ID '" + id +
                   "' ist keine gueltige winget-ID. winget wird damit nicht gestartet.");
    return;
  }
  if (_winget_pins_supported == false) {
    ui_.show_info("Diese winget-Version kennt keine Anheftungen (erst ab Version 1.5). Bitte den "
                  "App Installer aus dem Microsoft Store aktualisieren.");
    return;
  }
  if (_guard_busy() || !services_.programs.set_winget_pin) return;
  std::string source, label = id;
  if (const auto it = _winget_scanned.find(id); it != _winget_scanned.end()) {
    source = it->second.source;
    if (!it->second.name.empty() && it->second.name != id) label = it->second.name + " (" + id + ")";
  }
  _set_busy(true, pin ? "Hefte " + id + " an ..." : "Loese Anheftung von " + id + " ...");
  _log(pin ? "Version von " + label + " wird angeheftet (winget pin add) ..."
           : "Anheftung von " + label + " wird geloest (winget pin remove) ...");
  start_worker([this, id, source, pin] {
    std::optional<engine::WingetPinChange> change;
    std::string failure;
    try {
      change = services_.programs.set_winget_pin(id, source, pin);
      for (const auto& line : change->lines) post_log(line);
    } catch (const std::exception& e) {
      failure = engine::diagnostic_form(e);
    } catch (...) {
      failure = "Laufzeitfehler: unbekannter Fehler";
    }
    post([this, id, pin, change, failure] { _on_winget_pin_done(id, pin, change, failure); });
  });
}

void App::_on_winget_pin_done(const std::string& id, bool pin,
                              std::optional<engine::WingetPinChange> change, std::string failure) {
  _set_busy(false, "Bereit.");
  std::string label = id;
  if (const auto it = _winget_scanned.find(id);
      it != _winget_scanned.end() && !it->second.name.empty() && it->second.name != id) {
    label = it->second.name + " (" + id + ")";
  }
  if (!change) {
    _log((pin ? "Anheften von " : "Loesen der Anheftung von ") + label +
         " fehlgeschlagen: " + failure);
    const std::string message = (pin ? "Die Version von " + label + " liess sich nicht anheften:\n"
                                     : "Die Anheftung von " + label + " liess sich nicht loesen:\n") +
                                failure;
    _write_event(engine::EventKind::ProgramPin, platform::EventType::Error, message,
                 {{"winget", "", id}});
    ui_.show_error(message);
    return;
  }
  const std::uint32_t code = change->code;
  std::string message;
  bool ok = true;
  if (code == 0) {
    message = pin ? "Version von " + label +
                        " angeheftet. winget und Corvane lassen das Paket bei \"Alle "
                        "auswaehlen\" und bei der automatischen Installation aus."
                  : "Anheftung von " + label + " geloest. Das Paket wird wieder wie jedes andere "
                                               "aktualisiert.";
  } else if (pin && code == WINGET_PIN_EXISTS_CODE) {
    message = label + " war bereits angeheftet.";
  } else if (!pin && code == WINGET_NO_PIN_CODE) {
    message = label + " war nicht angeheftet.";
  } else {
    ok = false;
    message = (pin ? "Die Version von " + label + " liess sich nicht anheften: "
                   : "Die Anheftung von " + label + " liess sich nicht loesen: ") +
              "winget endete mit " + exit_code_text(code) + ".";
    if (!change->lines.empty()) message += "\n" + change->lines.back();
    message += engine::explanation_paragraph(engine::explain_code(engine::CodeSource::Winget, code));
  }
  _log(message);
  // A pin changes what every later installation does, so it is kept where admins look for what
  // happened on the PC.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  _write_event(engine::EventKind::ProgramPin,
               ok ? platform::EventType::Information : platform::EventType::Error, message,
               ok ? std::vector<engine::FailedItem>{}
                  : std::vector<engine::FailedItem>{{"winget", hex, id}});
  if (ok) {
    ui_.show_info(message);
  } else {
    ui_.show_error(message);
  }
  // What winget keeps now, whatever it answered: the list shows it after a new scan.
  _scan_winget_updates();
}

// --- manual-updates panel ---

void App::_build_manual_updates_panel(TabKey parent) {
  // The request ties the labels, the two commands and the roles together. The commands capture
  // this, so App has to outlive the panel. The roles name the widgets that the refresh fills and
  // shows, which is why the panel is built before the refresh runs.
  Ui::ManualUpdatesPanelRequest r;
  r.parent = parent;
  r.label = "Muessen manuell aktualisiert werden (kein automatisches Update moeglich):";
  r.homepage_label = "Herstellerseite oeffnen";
  r.homepage_command = [this] { _open_homepage_for_manual_selection(); };
  r.remove_label = "Aus Liste entfernen";
  r.remove_command = [this] { _remove_selected_manual_update(); };
  r.content = Role::manual_updates_content;
  r.listbox = Role::manual_updates_listbox;
  ui_.build_manual_updates_panel(r);
  // A store that cannot be read leaves the panel empty; the window is built all the same.
  guarded([this] { _refresh_manual_updates_panel(); });
}

void App::_refresh_manual_updates_panel() {
  std::vector<std::string> ids = services_.settings.get_manual_update_ids();
  ui_.set_list_items(Role::manual_updates_listbox, ids);
  // The listbox reports a selection as an index, so this copy must hold exactly the ids shown, in
  // the same order. Both are set from one read of the settings and must change together.
  _manual_update_ids_shown = std::move(ids);
  if (!_manual_update_ids_shown.empty()) {
    if (!ui_.is_visible(Role::manual_updates_content)) {
      ui_.set_visible(Role::manual_updates_content, true);
    }
  } else {
    ui_.set_visible(Role::manual_updates_content, false);
  }
}

void App::_open_homepage_for_manual_selection() {
  const std::optional<std::size_t> selected = ui_.list_selection(Role::manual_updates_listbox);
  if (!selected || *selected >= _manual_update_ids_shown.size()) {
    ui_.show_info("Bitte zuerst ein Paket in der Liste auswaehlen.");
    return;
  }
  const std::string id = _manual_update_ids_shown[*selected];
  _log("Suche Herstellerseite fuer '" + id + "' ...");
  // Outside the busy state: a lookup may run beside a scan, an installation or other lookups.
  start_worker([this, id] {
    const std::optional<std::string> url = services_.programs.get_winget_homepage(id);
    post([this, id, url] {
      // The homepage comes from the package's manifest, that is from whoever published the
      // package: the shell gets only a web address, never a path or another protocol that would
      // start a program.
      if (url && platform::is_web_address(*url)) {
        if (_open_web_page(*url)) _log("Herstellerseite fuer '" + id + "' geoeffnet: " + *url);
        return;
      }
      if (url) _log("Herstellerseite fuer '" + id + "' ist keine Webadresse: " + *url);
      ui_.show_info("Fuer '" + id + "' ist keine Herstellerseite hinterlegt.");
    });
  });
}

void App::_remove_selected_manual_update() {
  const std::optional<std::size_t> selected = ui_.list_selection(Role::manual_updates_listbox);
  if (!selected || *selected >= _manual_update_ids_shown.size()) return;
  const std::string id = _manual_update_ids_shown[*selected];
  // The list is read from the settings again, not taken from the shown copy, so entries saved in
  // the meantime survive. Removal goes by id, since the selected index belongs to the shown copy
  // and need not fit this list.
  std::vector<std::string> ids = services_.settings.get_manual_update_ids();
  std::erase(ids, id);
  services_.settings.save_manual_update_ids(ids);
  _refresh_manual_updates_panel();
}

}  // namespace gui
