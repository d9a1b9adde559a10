// The cleanup tab: the targets with their sizes, sorting, and the cleaning of the chosen ones.
#include <algorithm>
#include <set>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/cleanup.h"
#include "engine/errors.h"
#include "gui/app.h"

namespace gui {

namespace {

constexpr std::string_view UNMEASURED = "…";
constexpr std::string_view ARROW_UP = " ▲";
constexpr std::string_view ARROW_DOWN = " ▼";
constexpr std::string_view FOLDER_TITLE = "Ordner";
constexpr std::string_view SIZE_TITLE = "Größe";

// Lower case for comparing titles: ASCII and the Latin-1 capitals (Ä, Ö, Ü, ...), which is every
// letter a German title has. The result compares by code unit like the code points it encodes.
std::string lower(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + ('a' - 'A'));
    } else if (c == 0xC3 && i + 1 < out.size()) {
      const auto n = static_cast<unsigned char>(out[i + 1]);
      // U+00C0 to U+00DE without the multiplication sign U+00D7.
      if (n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 0x20);
      ++i;
    }
  }
  return out;
}

const engine::CleanupTarget& find_target(const std::string& key) {
  for (const auto& t : engine::CLEANUP_TARGETS) {
    if (t.key == key) return t;
  }
  throw engine::RuntimeFailure("Unbekanntes Bereinigungsziel: " + key);
}

}  // namespace

CleanupEngine real_cleanup_engine() {
  CleanupEngine e;
  e.targets = [] {
    std::vector<CleanupTargetInfo> out;
    for (const auto& t : engine::CLEANUP_TARGETS) out.push_back({t.key, t.title, t.path});
    return out;
  };
  e.get_size = [](const std::string& key) { return find_target(key).get_size(); };
  e.clean = [](const std::string& key, const CleanupEngine::Log& log) {
    return find_target(key).clean(log);
  };
  return e;
}

std::string App::_format_cleanup_size(std::optional<std::uint64_t> size) {
  return size ? engine::format_bytes(*size) : std::string(UNMEASURED);
}

void App::_build_cleanup_tab(TabKey parent) {
  _cleanup_targets = services_.cleanup.targets ? services_.cleanup.targets()
                                               : std::vector<CleanupTargetInfo>{};
  auto button = [](std::string label, std::function<void()> command) {
    UpdateTabRequest::Button b;
    b.label = std::move(label);
    b.command = std::move(command);
    return b;
  };
  Ui::CleanupTabRequest r;
  r.parent = parent;
  r.left_buttons.push_back(button("Jetzt scannen", [this] { _scan_cleanup_sizes(); }));
  r.left_buttons.push_back(button("Alle auswaehlen", [this] {
    if (auto* list = ui_.check_list(Role::cleanup_list)) list->select_all(true);
  }));
  r.left_buttons.push_back(button("Keine auswaehlen", [this] {
    if (auto* list = ui_.check_list(Role::cleanup_list)) list->select_all(false);
  }));
  r.primary = button("Ausgewaehlte bereinigen", [this] { _clean_selected_cleanup_targets(); });
  r.primary.role = Role::cleanup_clean_btn;
  r.summary_role = Role::cleanup_summary_label;
  r.summary_text = "Ausgewählt: … bereinigbar";
  r.list_role = Role::cleanup_list;
  r.columns = {{std::string(FOLDER_TITLE), 420, Anchor::w},
               {std::string(SIZE_TITLE), 100, Anchor::e}};
  r.on_header_click = [this](int column) { _on_cleanup_header_click(column); };
  r.on_selection_changed = [this] { _update_cleanup_summary(); };
  ui_.build_cleanup_tab(r);

  _cleanup_sizes.clear();
  _cleanup_sort_key = CleanupSortKey::folder;
  _cleanup_sort_descending = false;
  _refresh_cleanup_list();
  _scan_cleanup_sizes();
}

void App::_update_cleanup_summary() {
  auto* list = ui_.check_list(Role::cleanup_list);
  if (!list) return;
  std::uint64_t total = 0;
  for (const auto& key : list->selected_ids()) {
    if (auto it = _cleanup_sizes.find(key); it != _cleanup_sizes.end()) total += it->second;
  }
  ui_.set_text(Role::cleanup_summary_label,
               "Ausgewählt: " + engine::format_bytes(total) + " bereinigbar");
}

void App::_on_cleanup_header_click(int column) {
  const CleanupSortKey key = column == 0 ? CleanupSortKey::folder : CleanupSortKey::size;
  if (key == _cleanup_sort_key) {
    _cleanup_sort_descending = !_cleanup_sort_descending;
  } else {
    _cleanup_sort_key = key;
    _cleanup_sort_descending = false;
  }
  _refresh_cleanup_list();
}

void App::_refresh_cleanup_list() {
  auto* list = ui_.check_list(Role::cleanup_list);
  if (!list) return;
  std::optional<std::vector<std::string>> remembered;
  if (!list->is_empty()) remembered = list->selected_ids();

  auto size_of = [this](const std::string& key) -> std::optional<std::uint64_t> {
    auto it = _cleanup_sizes.find(key);
    if (it == _cleanup_sizes.end()) return std::nullopt;
    return it->second;
  };
  // Sort keys; the descending direction compares them the other way round, and the stable sort
  // keeps the table order of equal keys in both directions.
  struct Keyed {
    const CleanupTargetInfo* target;
    std::string title;
    bool unmeasured;
    std::uint64_t size;
  };
  std::vector<Keyed> rows;
  for (const auto& t : _cleanup_targets) {
    const auto size = size_of(t.key);
    rows.push_back({&t, lower(t.title), !size, size.value_or(0)});
  }
  const bool by_size = _cleanup_sort_key == CleanupSortKey::size;
  auto less = [by_size](const Keyed& a, const Keyed& b) {
    if (by_size) return std::tie(a.unmeasured, a.size) < std::tie(b.unmeasured, b.size);
    return a.title < b.title;
  };
  if (_cleanup_sort_descending) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&less](const Keyed& a, const Keyed& b) { return less(b, a); });
  } else {
    std::stable_sort(rows.begin(), rows.end(), less);
  }

  std::vector<CheckListItem> items;
  for (const auto& row : rows) {
    const std::string& key = row.target->key;
    items.push_back({key, {row.target->title, _format_cleanup_size(size_of(key))}});
  }
  list->set_items(items);
  if (remembered) list->set_selected_ids(*remembered);

  const std::string_view arrow = _cleanup_sort_descending ? ARROW_DOWN : ARROW_UP;
  std::string folder(FOLDER_TITLE), size(SIZE_TITLE);
  (by_size ? size : folder) += arrow;
  list->set_header_text(0, folder);
  list->set_header_text(1, size);
}

void App::_scan_cleanup_sizes() {
  const std::vector<CleanupTargetInfo> targets = _cleanup_targets;
  const auto get_size = services_.cleanup.get_size;
  if (!get_size) return;
  start_worker([this, targets, get_size, stopping = _stopping] {
    // The targets lie in different folders: measured side by side (their walks share the cores),
    // each size shown as soon as it is known, so a small target never waits behind a large one.
    // The first failure is the worker's, once all have ended.
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto measure = [&](const std::string& key) {
      if (stopping->is_set()) return;  // the program is ending
      try {
        const std::uint64_t bytes = get_size(key);
        post([this, key, bytes] {
          _cleanup_sizes[key] = bytes;
          _refresh_cleanup_list();
        });
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    };
    std::vector<std::thread> side_by_side;
    for (const auto& t : targets) {
      try {
        side_by_side.emplace_back(measure, t.key);
      } catch (const std::system_error&) {
        measure(t.key);  // no thread to be had: measured here, in turn
      }
    }
    for (auto& m : side_by_side) m.join();
    if (failure) std::rethrow_exception(failure);
  });
}

void App::_clean_selected_cleanup_targets() {
  auto* list = ui_.check_list(Role::cleanup_list);
  if (!list || list->is_empty()) return;
  // Two cleanings of the same folders would each count the other's deletions as entries left.
  if (_guard_busy()) return;
  const std::vector<std::string> ids = list->selected_ids();
  if (ids.empty()) {
    ui_.show_info("Bitte zuerst mindestens einen Eintrag auswaehlen.");
    return;
  }
  const std::set<std::string> selected(ids.begin(), ids.end());
  std::vector<CleanupTargetInfo> chosen;
  for (const auto& t : _cleanup_targets) {
    if (selected.count(t.key)) chosen.push_back(t);
  }

  std::string question = "Folgendes wirklich leeren?\n\n";
  for (const auto& t : chosen) {
    question += "- " + t.title;
    if (!t.path.empty()) question += " (" + t.path + ")";
    question += "\n";
  }
  question +=
      "\nDer Inhalt wird endgültig gelöscht. Falls nötig werden dafür kurz zugehörige "
      "Windows-Dienste angehalten und danach automatisch wieder gestartet.";
  if (!ui_.ask_yes_no_titled("Bereinigen bestätigen", question)) return;

  _set_busy(true, "Bereinige ausgewaehlte Ordner ...");
  ui_.progress_determinate(0);
  const auto clean = services_.cleanup.clean;
  const auto get_size = services_.cleanup.get_size;
  start_worker([this, chosen, clean, get_size, stopping = _stopping] {
    // However a target ends, the next one runs and the busy state is left after the last.
    // What each target's line said, for the one event of the whole cleaning.
    std::vector<std::string> outcome;
    std::vector<engine::FailedItem> failed;
    std::size_t partial = 0;  // targets with entries left
    std::size_t done = 0;
    const std::size_t total = chosen.size();
    auto step = [&] {
      ++done;
      post([this, percent = static_cast<double>(done * 100 / total)] {
        ui_.progress_determinate(percent);
      });
    };
    for (const auto& t : chosen) {
      // The program ends: the folder being emptied is finished, the next one is left as it is.
      if (stopping->is_set()) break;
      post_log("Bereinige '" + t.title + "' ...");
      int left = 0;
      std::uint64_t bytes = 0;
      try {
        if (!clean || !get_size) throw engine::RuntimeFailure("Bereinigung nicht verfuegbar.");
        left = clean(t.key, [this](const std::string& line) { post_log(line); });
        bytes = get_size(t.key);
      } catch (const std::exception& e) {
        post_log("FEHLER: " + engine::diagnostic_form(e));
        outcome.push_back("'" + t.title + "': FEHLER: " + engine::diagnostic_form(e));
        const auto* f = dynamic_cast<const engine::Failure*>(&e);
        failed.push_back({"cleanup", f ? f->kind() : "error", t.title});
        post([this, key = t.key, title = t.title, text = engine::diagnostic_form(e)] {
          engine::HistoryRecord record;
          record.source = std::string(engine::HISTORY_SOURCE_CLEANUP);
          record.id = key;
          record.title = title;
          record.result = std::string(engine::HISTORY_RESULT_FAILED);
          record.message = text;
          _record_history(std::move(record));
        });
        step();
        continue;
      } catch (...) {
        post_log("FEHLER: Laufzeitfehler: unbekannter Fehler");
        outcome.push_back("'" + t.title + "': FEHLER: Laufzeitfehler: unbekannter Fehler");
        failed.push_back({"cleanup", "error", t.title});
        step();
        continue;
      }
      outcome.push_back(left != 0 ? "'" + t.title + "' bereinigt, " + std::to_string(left) +
                                        " Eintraege konnten nicht gelöscht werden (z.B. noch in "
                                        "Benutzung)."
                                  : "'" + t.title + "' erfolgreich bereinigt.");
      if (left != 0) ++partial;
      post([this, key = t.key, title = t.title, left, bytes] {
        // What was measured before the cleaning; a target never measured frees an unknown amount.
        const auto measured = _cleanup_sizes.find(key);
        const std::uint64_t before = measured != _cleanup_sizes.end() ? measured->second : 0;
        engine::HistoryRecord record;
        record.source = std::string(engine::HISTORY_SOURCE_CLEANUP);
        record.id = key;
        record.title = title;
        record.bytes_freed = before > bytes ? before - bytes : 0;
        record.result = std::string(left != 0 ? engine::HISTORY_RESULT_FAILED : engine::HISTORY_RESULT_OK);
        if (left != 0) record.message = std::to_string(left) + " Eintraege nicht geloescht";
        _record_history(std::move(record));
        _cleanup_sizes[key] = bytes;
        _refresh_cleanup_list();
        if (left != 0) {
          _log("'" + title + "' bereinigt, " + std::to_string(left) +
               " Eintraege konnten nicht gelöscht werden (z.B. noch in Benutzung).");
        } else {
          _log("'" + title + "' erfolgreich bereinigt.");
        }
      });
      step();
    }
    post([this, outcome = std::move(outcome), failed = std::move(failed), partial,
          total = chosen.size()] {
      _set_busy(false, "Bereit.");
      if (!failed.empty()) {
        ui_.set_text(Role::status_label, "Fehlgeschlagen: " + std::to_string(failed.size()) +
                                             " von " + std::to_string(total) +
                                             " Ordnern nicht bereinigt");
      }
      std::string text;
      for (const auto& line : outcome) text += (text.empty() ? "" : "\n") + line;
      _write_event(engine::EventKind::Cleaning,
                   failed.size() == total && total > 0  ? platform::EventType::Error
                   : !failed.empty() || partial != 0    ? platform::EventType::Warning
                                                        : platform::EventType::Information,
                   text, failed);
    });
  });
}

}  // namespace gui
