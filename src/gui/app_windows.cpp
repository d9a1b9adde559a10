// The Windows updates tab: the scan of its four sources, the exclusions and the installation.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "engine/restore_point.h"
#include "engine/side_by_side.h"
#include "engine/vendor_common.h"
#include "gui/app.h"

namespace gui {

WindowsEngine real_windows_engine() {
  WindowsEngine e;
  e.list_windows_updates = [](bool online, const engine::CancelEvent& cancel,
                              const WindowsEngine::Keys& excluded) {
    return engine::list_windows_updates(online, cancel, excluded);
  };
  e.dell_command_update_available = [] { return engine::dell_command_update_available(); };
  e.list_dell_updates = [](const engine::CancelEvent& cancel) {
    return engine::list_dell_updates(cancel);
  };
  e.lenovo_updates_available = [] { return engine::lenovo_updates_available(); };
  e.lenovo_module_refusal = [] { return engine::lenovo_module_refusal(); };
  e.list_lenovo_updates = [](const engine::CancelEvent& cancel) {
    return engine::list_lenovo_updates(cancel);
  };
  e.office_c2r_info = [] { return engine::office_c2r_info(); };
  e.office_c2r_update_available = [](const engine::OfficeC2RInfo& info) {
    return engine::office_c2r_update_available(info);
  };
  e.install_windows_updates = [](const WindowsEngine::Keys& keys, bool online,
                                 const engine::LogCallback& log,
                                 const engine::WindowsUpdateProgress& progress) {
    return engine::install_windows_updates(keys, online, log, progress);
  };
  e.run_dcu_apply_updates = [](const engine::LogCallback& log) {
    return engine::run_dcu_apply_updates(log);
  };
  e.install_lenovo_updates = [](const WindowsEngine::Keys& ids, const engine::LogCallback& log,
                                const engine::ProgressCallback& progress) {
    return engine::install_lenovo_updates(ids, log, progress);
  };
  e.run_office_c2r_update = [](const engine::LogCallback& log) {
    return engine::run_office_c2r_update(log);
  };
  e.create_restore_point = [](const std::string& description) {
    return engine::create_restore_point(description);
  };
  e.now = [] {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  };
  return e;
}

namespace {

using Failure = App::WindowsFailure;
using Log = std::function<void(const std::string&)>;

constexpr std::string_view DELL_PREFIX = "DELL:";
constexpr std::string_view LENOVO_PREFIX = "LENOVO:";
constexpr std::string_view OFFICE_PREFIX = "OFFICE:";
constexpr std::string_view OFFICE_ROW_ID = "OFFICE:update";

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool is_special_row(std::string_view id) {
  return std::any_of(SPECIAL_ROW_PREFIXES.begin(), SPECIAL_ROW_PREFIXES.end(),
                     [&](std::string_view p) { return starts_with(id, p); });
}

Failure failure_of(const std::exception& e,
                   engine::CodeSource source = engine::CodeSource::WindowsUpdate) {
  Failure f{engine::diagnostic_form(e), e.what(), engine::explain_failure(source, e)};
  if (f.text.empty()) f.text = f.diagnostic;
  return f;
}

Failure unknown_failure() { return {"Laufzeitfehler: unbekannter Fehler", "Unbekannter Fehler", {}}; }

// What a log line names as the failure: its text, or its kind when it has none; then what a code
// in it means, when that is known.
std::string failure_text(const std::exception& e,
                         engine::CodeSource source = engine::CodeSource::WindowsUpdate) {
  const Failure f = failure_of(e, source);
  return f.text + engine::explanation_log_suffix(f.explanation);
}

// printf rather than std::to_chars: the program never sets a locale, so the point is "." either
// way, and to_chars' tables for a fixed precision would add a tenth to corvane.exe's size.
std::string one_decimal(double value) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.1f", value);
  return n > 0 && n < int(sizeof buf) ? std::string(buf, std::size_t(n)) : std::string();
}

std::string megabytes(std::int64_t bytes) { return one_decimal(static_cast<double>(bytes) / 1e6); }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

bool same_key(std::string_view a, std::string_view b) {
  return engine::detail::lower_ascii(a) == engine::detail::lower_ascii(b);
}

// The record named by `key`: the exact one first, else one that differs only in letter case
// (the scripts compare keys without regard to case, so the agent may answer in its own spelling).
template <class T, class Key>
const T* find_by(const std::vector<T>& records, const std::string& key, Key key_of) {
  for (const T& r : records) {
    if (key_of(r) == key) return &r;
  }
  for (const T& r : records) {
    if (same_key(key_of(r), key)) return &r;
  }
  return nullptr;
}

// A source's result map (sorted by key) in the order in which the entries were asked for, which
// is the order of the list and so of the installation; keys nobody asked for come last.
std::vector<std::pair<std::string, std::string>> in_asked_order(
    const std::map<std::string, std::string>& results, const std::vector<std::string>& asked) {
  std::vector<std::pair<std::string, std::string>> out(results.begin(), results.end());
  auto rank = [&](const std::string& key) {
    for (std::size_t i = 0; i < asked.size(); ++i) {
      if (asked[i] == key) return i;
    }
    for (std::size_t i = 0; i < asked.size(); ++i) {
      if (same_key(asked[i], key)) return i;
    }
    return asked.size();
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  return out;
}

// --- the scan worker ---

using ScanResult = WindowsScanResult;

struct OfficePending {
  std::optional<double>& since;
  std::optional<std::string>& version;
};

// Office's part of an online scan: the installation, the pause after a started update, the
// online check. Never throws. Whether the pause is over it tells in `clear_pending` rather than
// ending it itself: a scan that ends without a list drops Office's lines, and the next scan must
// then still say that Office was updated.
void scan_office(const WindowsEngine& eng, const OfficePending& pending, const Log& log,
                 ScanResult& result, bool& clear_pending) {
  std::optional<engine::OfficeC2RInfo> found;
  try {
    found = eng.office_c2r_info();
  } catch (const std::exception& e) {
    log("Office-Click-to-Run-Erkennung fehlgeschlagen: " + failure_text(e));
    return;
  }
  if (!found) return;
  if (pending.since) {
    if (found->version != pending.version.value_or("")) {
      log("Office wurde aktualisiert (Build " + pending.version.value_or("") + " -> " +
          found->version + ").");
      clear_pending = true;
    } else {
      const double elapsed = eng.now() - *pending.since;
      if (elapsed < OFFICE_C2R_RECHECK_COOLDOWN_SECONDS) {
        // A clock set back since the start counts as no time passed.
        const long long minutes = std::max(0LL, static_cast<long long>(std::floor(elapsed / 60)));
        log("Office-Click-to-Run-Update laeuft vermutlich noch im Hintergrund (vor " +
            std::to_string(minutes) +
            " Minute(n) angestossen, noch keine Build-Aenderung festgestellt).");
        return;
      }
      clear_pending = true;
    }
  }
  std::optional<std::string> newer;
  try {
    newer = eng.office_c2r_update_available(*found);
  } catch (const std::exception& e) {
    log("Office-Aktualitaets-Check fehlgeschlagen: " + failure_text(e));
  }
  if (!newer) {
    log("Office ist aktuell (Build " + found->version +
        ") oder die Online-Pruefung war nicht moeglich.");
    return;
  }
  result.office = std::move(found);
  result.office_latest = std::move(newer);
}

// Dell's part of an online scan. Throws ScanCancelled; its other failures are logged and leave
// Dell out.
void scan_dell(const WindowsEngine& eng, const engine::CancelEvent& cancel, const Log& log,
               std::vector<engine::DellUpdate>& found) {
  try {
    if (eng.dell_command_update_available()) {
      log("Suche nach Dell-Updates ...");
      found = eng.list_dell_updates(cancel);
    }
  } catch (const engine::ScanCancelled&) {
    throw;
  } catch (const std::exception& e) {
    found.clear();
    // Dell's failures are named by their text alone: a number in an XML parser's message is no
    // exit code of dcu-cli.
    log("Dell-Update-Suche fehlgeschlagen: " + failure_of(e).text);
  }
}

// Lenovo's part of an online scan: the packages that install unattended, the others named.
// Throws ScanCancelled; its other failures are logged and leave Lenovo out.
void scan_lenovo(const WindowsEngine& eng, const engine::CancelEvent& cancel, const Log& log,
                 std::vector<engine::LenovoUpdate>& found) {
  try {
    const bool lenovo = eng.lenovo_updates_available();
    const std::optional<std::string> refusal =
        lenovo && eng.lenovo_module_refusal ? eng.lenovo_module_refusal() : std::nullopt;
    if (refusal) log(*refusal);
    if (lenovo && !refusal) {
      log("Suche nach Lenovo-Updates ...");
      std::vector<engine::LenovoUpdate> all = eng.list_lenovo_updates(cancel);
      std::vector<std::string> manual;
      for (auto& u : all) {
        if (u.unattended) {
          found.push_back(std::move(u));
        } else {
          manual.push_back(u.title);
        }
      }
      if (!manual.empty()) {
        log(std::to_string(manual.size()) +
            " Lenovo-Update(s) lassen sich nicht automatisch installieren (bitte ueber Lenovo "
            "Vantage/System Update): " +
            join(manual, "; "));
      }
    }
  } catch (const engine::ScanCancelled&) {
    throw;
  } catch (const std::exception& e) {
    found.clear();
    log("Lenovo-Update-Suche fehlgeschlagen: " + failure_text(e));
  }
}

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// "[Lenovo] title (version)" with the parts a package leaves empty left out, so no row shows "()";
// a package without title is named by its ID.
std::string vendor_row_title(std::string_view tag, const std::string& title,
                             const std::string& version, const std::string& id) {
  std::string text(tag);
  const std::string& name = blank(title) ? id : title;
  if (!blank(name)) text += " " + name;
  if (!blank(version)) text += " (" + version + ")";
  return text;
}

// The list's parts, in the order its rows stand whichever source answers first.
enum ScanPart : std::size_t { WINDOWS_PART, DELL_PART, LENOVO_PART, OFFICE_PART };

std::vector<CheckListItem> part_rows(const ScanResult& r, std::size_t part) {
  std::vector<CheckListItem> rows;
  switch (part) {
    case WINDOWS_PART:
      for (const auto& u : r.updates) {
        rows.push_back({u.kb,
                        {u.is_driver ? "[Treiber] " + u.title : u.title,
                         u.is_driver ? std::string("Treiber") : u.kb, one_decimal(u.size_mb)}});
      }
      break;
    case DELL_PART:
      for (const auto& d : r.dell) {
        rows.push_back({std::string(DELL_PREFIX) + d.release,
                        {vendor_row_title("[Dell]", d.name, d.version, d.release), d.type,
                         megabytes(d.size_bytes)}});
      }
      break;
    case LENOVO_PART:
      for (const auto& l : r.lenovo) {
        rows.push_back({std::string(LENOVO_PREFIX) + l.id,
                        {vendor_row_title("[Lenovo]", l.title, l.version, l.id), l.type,
                         megabytes(l.size_bytes)}});
      }
      break;
    case OFFICE_PART:
      if (r.office && r.office_latest) {
        rows.push_back({std::string(OFFICE_ROW_ID),
                        {"[Office] Update verfuegbar: Build " + r.office->version + " -> " +
                             *r.office_latest,
                         "C2R", ""}});
      }
      break;
  }
  return rows;
}

std::vector<CheckListItem> windows_rows(const ScanResult& r) {
  std::vector<CheckListItem> rows;
  for (std::size_t part = 0; part < App::WINDOWS_SCAN_PARTS; ++part) {
    for (auto& row : part_rows(r, part)) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

WindowsScanResult scan_windows_sources(const WindowsEngine& eng, bool online,
                                       const engine::CancelEvent& cancel,
                                       const std::vector<std::string>& excluded,
                                       std::optional<double>& office_pending_since,
                                       std::optional<std::string>& office_pending_version,
                                       const WindowsScanPartEnded& on_part) {
  const OfficePending pending{office_pending_since, office_pending_version};
  ScanResult result;
  bool clear_office_pending = false;
  std::vector<engine::ScanSource> sources;
  std::vector<std::size_t> parts;
  sources.push_back({[&](const engine::CancelEvent& flag, const Log&) {
                       result.updates = eng.list_windows_updates(online, flag, excluded);
                     },
                     true});
  parts.push_back(WINDOWS_PART);
  if (online) {
    sources.push_back({[&](const engine::CancelEvent& flag, const Log& log) {
      scan_dell(eng, flag, log, result.dell);
    }});
    parts.push_back(DELL_PART);
    sources.push_back({[&](const engine::CancelEvent& flag, const Log& log) {
      scan_lenovo(eng, flag, log, result.lenovo);
    }});
    parts.push_back(LENOVO_PART);
    sources.push_back({[&](const engine::CancelEvent& flag, const Log& log) {
      // Office's check cannot be stopped once it runs: after a cancel, or after the Windows
      // Update search has failed, it is not begun.
      if (flag->is_set()) throw engine::ScanCancelled();
      scan_office(eng, pending, log, result, clear_office_pending);
    }});
    parts.push_back(OFFICE_PART);
  }
  const engine::SideBySideOutcome outcome =
      engine::scan_side_by_side(sources, cancel, [&](engine::ScanSourceEnd&& end) {
        if (end.failure && end.index == 0) return;  // the done step tells it
        // Told, so its lines reach the log: only now is the pause after Office's update over.
        if (parts[end.index] == OFFICE_PART && clear_office_pending) {
          pending.since.reset();
          pending.version.reset();
        }
        if (on_part) on_part(parts[end.index], std::move(end.lines), result);
      });
  if (outcome.ended_by) std::rethrow_exception(outcome.failures[*outcome.ended_by]);
  // Office's online check runs to its end or its time-out; a cancel meanwhile still ends the scan
  // as cancelled rather than with a list the user no longer asked for.
  // A source stopped by a cancel (its runner saw the flag) ends the scan as cancelled, too.
  if (outcome.cancelled) throw engine::ScanCancelled();
  for (const auto& failure : outcome.failures) {
    if (!failure) continue;
    try {
      std::rethrow_exception(failure);
    } catch (const engine::ScanCancelled&) {
      throw;
    } catch (...) {
    }
  }
  if (outcome.failures[0]) std::rethrow_exception(outcome.failures[0]);
  return result;
}

namespace {

std::string scan_summary(const ScanResult& r) {
  std::vector<std::string> parts;
  if (!r.updates.empty()) {
    const auto drivers = std::count_if(r.updates.begin(), r.updates.end(),
                                       [](const auto& u) { return u.is_driver; });
    std::string p = std::to_string(r.updates.size()) + " Windows-Update(s)";
    if (drivers) p += " (davon " + std::to_string(drivers) + " Treiber)";
    parts.push_back(p);
  }
  if (!r.dell.empty()) parts.push_back(std::to_string(r.dell.size()) + " Dell-Update(s)");
  if (!r.lenovo.empty()) parts.push_back(std::to_string(r.lenovo.size()) + " Lenovo-Update(s)");
  if (r.office && r.office_latest) parts.push_back("1 Office-Update");
  if (parts.empty()) return "Keine ausstehenden Updates gefunden.";
  return join(parts, " und ") + " gefunden.";
}

// --- the install worker ---

// What the installation works on, taken from the list and the latest scan when it starts.
struct InstallPlan {
  std::vector<std::string> kb_keys;
  bool online = false;
  bool dell = false;
  std::size_t dell_count = 0;
  std::vector<std::string> lenovo_ids;
  bool office = false;
  std::optional<std::string> office_build;
  std::vector<engine::WindowsUpdate> windows_updates;
  std::vector<engine::LenovoUpdate> lenovo_updates;
};

struct InstallOutcome {
  bool reboot = false;
  App::WindowsInstallResults results;
};

// The sources in their order; a failure of any of them ends the sequence and reaches the caller.
InstallOutcome install_sources(const WindowsEngine& eng, const InstallPlan& plan,
                               OfficePending pending, const Log& log,
                               const std::function<void(int)>& progress) {
  InstallOutcome out;
  if (!plan.kb_keys.empty()) {
    log("Installiere " + std::to_string(plan.kb_keys.size()) + " Windows-Update(s) ...");
    const auto r = eng.install_windows_updates(
        plan.kb_keys, plan.online, log, [&](const std::string& phase, int current, int total) {
          const int base = phase == "install" ? 50 : 0;
          progress(total == 0 ? base : base + current * 50 / total);
        });
    out.reboot = r.reboot_required;
    for (auto& [key, text] : in_asked_order(r.results, plan.kb_keys)) {
      const engine::WindowsUpdate* u =
          find_by(plan.windows_updates, key, [](const auto& w) -> const std::string& { return w.kb; });
      App::WindowsInstallEntry entry{u && u->is_driver ? "[Treiber] " + u->title : key, text, {}, {}};
      // A result that is no success names the agent's HRESULT, so the code reaches the user.
      if (const auto h = r.hresults.find(key); h != r.hresults.end() && !starts_with(text, "Erfolgreich")) {
        entry.text += " (" + h->second + ")";
        entry.code = h->second;
        entry.explanation = engine::explain_code(engine::CodeSource::WindowsUpdate, h->second);
      }
      out.results.push_back(std::move(entry));
    }
  }
  if (plan.dell) {
    log("Installiere Dell-Updates ...");
    const auto [code, reboot] = eng.run_dcu_apply_updates(log);
    if (reboot) out.reboot = true;
    App::WindowsInstallEntry entry{"Dell (" + std::to_string(plan.dell_count) + " Updates)", "", {}, {}};
    if (code == 0) {
      entry.text = "Erfolgreich";
    } else if (code == engine::DCU_REBOOT_REQUIRED_CODE) {
      // Dell documents 1 as installed with a restart to finish it: a success.
      entry.text = "Erfolgreich (Neustart erforderlich)";
      out.reboot = true;
    } else if (code == engine::DCU_REBOOT_PENDING_CODE) {
      // Nothing was installed until the restart that an earlier run asked for: not a failure of
      // the updates, but nothing done either; the restart is what comes next.
      entry.text = "Nicht ausgefuehrt (Neustart ausstehend, Exit-Code " + std::to_string(code) + ")";
      entry.code = std::to_string(code);
      entry.explanation = engine::explain_code(engine::CodeSource::Dell, code);
      out.reboot = true;
    } else {
      entry.text = "Exit-Code " + std::to_string(code);
      entry.code = std::to_string(code);
      entry.explanation = engine::explain_code(engine::CodeSource::Dell, code);
    }
    out.results.push_back(std::move(entry));
  }
  if (!plan.lenovo_ids.empty()) {
    log("Installiere " + std::to_string(plan.lenovo_ids.size()) + " Lenovo-Update(s) ...");
    progress(0);
    const auto r = eng.install_lenovo_updates(plan.lenovo_ids, log, [&](int done, int total) {
      progress(total == 0 ? 0 : done * 100 / total);
    });
    if (r.reboot_required) out.reboot = true;
    for (auto& [id, text] : in_asked_order(r.results, plan.lenovo_ids)) {
      const engine::LenovoUpdate* u =
          find_by(plan.lenovo_updates, id, [](const auto& l) -> const std::string& { return l.id; });
      App::WindowsInstallEntry entry{"[Lenovo] " + (u ? u->title : id), text, {}, {}};
      // A BIOS update that wants the PC switched off, not restarted, must say so.
      if (const auto p = r.pending_actions.find(id); p != r.pending_actions.end()) {
        entry.explanation = engine::explain_code(engine::CodeSource::Lenovo, p->second);
      }
      out.results.push_back(std::move(entry));
    }
  }
  if (plan.office) {
    log("Stosse Office-Click-to-Run-Update an ...");
    const std::uint32_t code = eng.run_office_c2r_update(log);
    out.results.push_back({"Office (Click-to-Run)",
                           code == 0 ? std::string("Erfolgreich angestossen (laeuft im "
                                                   "Hintergrund weiter)")
                                     : "Exit-Code " + std::to_string(code),
                           {},
                           code == 0 ? std::string() : std::to_string(code)});
    if (code == 0) {
      pending.since = eng.now();
      pending.version = plan.office_build;
    }
  }
  return out;
}

}  // namespace

// --- scan ---

void App::_scan_windows_updates(bool online) {
  if (_guard_busy()) return;
  const std::string source = online ? "Microsoft (online)" : "unserem WSUS-Server";
  _windows_last_scan_online = online;
  _windows_cancel_event = std::make_shared<engine::CancelFlag>();
  _set_busy(true, "Pruefe Windows-Updates ueber " + source + " ...");
  ui_.set_enabled(Role::windows_cancel_btn, true);
  _log("Suche nach Windows-Updates ueber " + source + " ...");
  _windows_scan_parts = {};
  _windows_scan_shown = false;

  // Read here rather than on the worker: the settings tab writes the same list on this thread.
  std::vector<std::string> excluded;
  std::optional<Failure> read_failure;
  try {
    excluded = scan_excluded_windows_kbs(services_.settings);
  } catch (const std::exception& e) {
    read_failure = failure_of(e);
  }

  start_worker([this, online, cancel = _windows_cancel_event, excluded = std::move(excluded),
                read_failure] {
    auto done_with = [this](Failure f) {
      post([this, f] { _on_windows_scan_done({}, {}, {}, std::nullopt, std::nullopt, f); });
    };
    if (read_failure) return done_with(*read_failure);
    // Each source's lines as one block, with its rows, as it ends.
    const WindowsScanPartEnded on_part = [this](std::size_t part, std::vector<std::string> lines,
                                                const WindowsScanResult& found) {
      post([this, part, lines = std::move(lines), rows = part_rows(found, part)]() mutable {
        if (!lines.empty()) {
          std::string block;
          for (const auto& line : lines) block += line + "\n";
          ui_.append_log(block);
        }
        _on_windows_scan_part(part, std::move(rows));
      });
    };
    ScanResult r;
    try {
      r = scan_windows_sources(services_.windows, online, cancel, excluded,
                               _office_c2r_pending_since, _office_c2r_pending_version, on_part);
    } catch (const engine::ScanCancelled&) {
      post([this] { _on_windows_scan_cancelled(); });
      return;
    } catch (const std::exception& e) {
      return done_with(failure_of(e));
    } catch (...) {
      return done_with(unknown_failure());
    }
    post([this, r = std::move(r)]() mutable {
      _on_windows_scan_done(std::move(r.updates), std::move(r.dell), std::move(r.lenovo),
                            std::move(r.office), std::move(r.office_latest), std::nullopt);
    });
  });
}

std::vector<CheckListItem> App::_windows_scan_rows() const {
  std::vector<CheckListItem> rows;
  for (const auto& part : _windows_scan_parts) {
    if (part) rows.insert(rows.end(), part->begin(), part->end());
  }
  return rows;
}

void App::_show_windows_scan_rows(const std::vector<CheckListItem>& rows) {
  auto* list = ui_.check_list(Role::windows_list);
  if (!list) return;
  if (!_windows_scan_shown) {
    // What the list held before this scan, for a scan that ends without a new list.
    _windows_rows_before = list->rows();
  }
  // Rows of this scan the user has unticked meanwhile stay unticked when the next source's rows
  // join them.
  std::vector<std::string> unticked;
  if (_windows_scan_shown) {
    for (const auto& row : list->rows()) {
      if (!row.checked && !row.locked) unticked.push_back(row.id);
    }
  }
  list->set_items(rows);
  if (!unticked.empty()) {
    std::vector<std::string> ticked;
    for (auto& id : list->selected_ids()) {
      if (std::find(unticked.begin(), unticked.end(), id) == unticked.end()) ticked.push_back(id);
    }
    list->set_selected_ids(ticked);
  }
  _windows_scan_shown = true;
}

void App::_restore_windows_rows_before_scan() {
  if (!_windows_scan_shown) return;
  _windows_scan_shown = false;
  auto* list = ui_.check_list(Role::windows_list);
  if (!list) return;
  std::vector<CheckListItem> items;
  std::vector<std::string> ticked;
  for (const auto& row : _windows_rows_before) {
    items.push_back({row.id, row.texts, row.locked});
    if (row.checked) ticked.push_back(row.id);
  }
  list->set_items(items);
  list->set_selected_ids(ticked);
  _windows_rows_before.clear();
}

void App::_on_windows_scan_part(std::size_t part, std::vector<CheckListItem> rows) {
  if (part >= _windows_scan_parts.size()) return;
  const bool any = !rows.empty();
  _windows_scan_parts[part] = std::move(rows);
  // Until a source has rows to show, the list keeps what it showed before the scan.
  if (any || _windows_scan_shown) _show_windows_scan_rows(_windows_scan_rows());
}

void App::_cancel_windows_scan() {
  if (!_windows_cancel_event) return;
  _windows_cancel_event->set();
  ui_.set_text(Role::status_label, "Breche Suche ab ...");
  ui_.set_enabled(Role::windows_cancel_btn, false);
}

// An empty list after a scan says why, so that rows gone after a new scan are not a silent riddle.
static void set_windows_empty_text(Ui& ui, const std::string& text) {
  if (auto* list = ui.check_list(Role::windows_list)) list->set_empty_text(text);
}

void App::_on_windows_scan_cancelled() {
  _restore_windows_rows_before_scan();
  set_windows_empty_text(ui_, "Suche abgebrochen.");
  _set_busy(false, "Suche abgebrochen.");
  ui_.set_enabled(Role::windows_cancel_btn, false);
  _log("Windows-Update-Suche abgebrochen.");
  _write_event(engine::EventKind::WindowsScan, platform::EventType::Warning,
               "Windows-Update-Suche abgebrochen.");
}

void App::_on_windows_scan_done(std::vector<engine::WindowsUpdate> updates,
                                std::vector<engine::DellUpdate> dell_updates,
                                std::vector<engine::LenovoUpdate> lenovo_updates,
                                std::optional<engine::OfficeC2RInfo> office_info,
                                std::optional<std::string> office_latest,
                                std::optional<WindowsFailure> error) {
  _set_busy(false, "Bereit.");
  ui_.set_enabled(Role::windows_cancel_btn, false);
  if (error) {
    _restore_windows_rows_before_scan();
    set_windows_empty_text(ui_, "Suche fehlgeschlagen: " + error->text);
    _log("Fehler bei der Suche: " + error->diagnostic +
         engine::explanation_log_suffix(error->explanation));
    _show_error_event(engine::EventKind::WindowsScan,
                      "Windows-Update-Suche fehlgeschlagen:\n" + error->text +
                          engine::explanation_paragraph(error->explanation));
    return;
  }
  ScanResult r{std::move(updates), std::move(dell_updates), std::move(lenovo_updates),
               std::move(office_info), std::move(office_latest)};
  if (!r.office_latest) r.office.reset();
  set_windows_empty_text(ui_, "Keine ausstehenden Updates gefunden.");
  // The same rows the sources showed as they ended, ticks the user changed meanwhile kept.
  _show_windows_scan_rows(windows_rows(r));
  _windows_scan_shown = false;
  _windows_rows_before.clear();
  const std::string summary = scan_summary(r);
  _windows_updates = std::move(r.updates);
  _dell_updates = std::move(r.dell);
  _lenovo_updates = std::move(r.lenovo);
  _office_c2r_info = std::move(r.office);
  _log(summary);
  _write_event(engine::EventKind::WindowsScan, platform::EventType::Information, summary);
}

// --- exclusions ---

void App::_exclude_selected_windows_kbs() {
  std::vector<std::string> keys;
  if (auto* list = ui_.check_list(Role::windows_list)) {
    for (auto& id : list->selected_ids()) {
      if (!is_special_row(id)) keys.push_back(std::move(id));
    }
  }
  if (keys.empty()) {
    ui_.show_info("Bitte zuerst mindestens ein Windows-Update auswaehlen.");
    return;
  }
  const std::string n = std::to_string(keys.size());
  if (!ui_.ask_yes_no(n + " Windows-Update(s) dauerhaft von Suche und Installation ausschliessen? "
                          "Aenderbar unter 'Einstellungen'.")) {
    return;
  }
  std::vector<std::string> stored = services_.settings.get_excluded_windows_kbs();
  stored.insert(stored.end(), keys.begin(), keys.end());
  services_.settings.save_excluded_windows_kbs(stored);
  _log(n + " Windows-Update(s) von Auto-Updates ausgeschlossen.");
  _refresh_settings_windows_exclude_list();
  _scan_windows_updates(false);
}

void App::_disable_windows_update_for_kb(const std::string& id) {
  if (starts_with(id, DELL_PREFIX)) {
    ui_.show_info(
        "Dell-Updates lassen sich nicht einzeln deaktivieren (Dell Command | Update installiert "
        "immer alle gefundenen Updates).");
    return;
  }
  if (starts_with(id, LENOVO_PREFIX)) {
    ui_.show_info(
        "Lenovo-Updates lassen sich nicht dauerhaft deaktivieren - einfach das Haekchen "
        "entfernen, dann werden sie nicht installiert.");
    return;
  }
  if (starts_with(id, OFFICE_PREFIX)) {
    ui_.show_info(
        "Der Office-Click-to-Run-Eintrag laesst sich nicht deaktivieren (kein einzelnes Update, "
        "sondern der Aufruf des eingebauten Updaters).");
    return;
  }
  if (!ui_.ask_yes_no("Windows-Update '" + id + "' dauerhaft deaktivieren?\n"
                      "Aenderbar unter 'Einstellungen'.")) {
    return;
  }
  std::vector<std::string> stored = services_.settings.get_excluded_windows_kbs();
  stored.push_back(id);
  services_.settings.save_excluded_windows_kbs(stored);
  _log("Windows-Update '" + id + "' deaktiviert.");
  _refresh_settings_windows_exclude_list();
  _scan_windows_updates(false);
}

// --- installation ---

void App::_install_windows_updates() {
  if (_guard_busy()) return;
  std::vector<std::string> ticked;
  if (auto* list = ui_.check_list(Role::windows_list)) ticked = list->selected_ids();
  if (ticked.empty()) {
    ui_.show_info("Bitte zuerst pruefen und mindestens ein Update auswaehlen.");
    return;
  }

  InstallPlan plan;
  for (const auto& id : ticked) {
    if (!is_special_row(id)) {
      plan.kb_keys.push_back(id);
    } else if (starts_with(id, DELL_PREFIX)) {
      plan.dell = true;
    } else if (starts_with(id, LENOVO_PREFIX)) {
      plan.lenovo_ids.push_back(id.substr(LENOVO_PREFIX.size()));
    } else if (starts_with(id, OFFICE_PREFIX)) {
      plan.office = true;
    }
  }
  plan.online = _windows_last_scan_online;
  plan.dell_count = _dell_updates.size();
  plan.windows_updates = _windows_updates;
  plan.lenovo_updates = _lenovo_updates;
  if (_office_c2r_info) plan.office_build = _office_c2r_info->version;

  std::vector<std::string> parts;
  if (!plan.kb_keys.empty()) {
    parts.push_back(std::to_string(plan.kb_keys.size()) + " Windows-Update(s)");
  }
  if (plan.dell) {
    parts.push_back("alle " + std::to_string(plan.dell_count) +
                    " gefundenen Dell-Update(s) (Treiber/BIOS/Firmware - eine Einzelauswahl ist "
                    "ueber Dell Command | Update technisch nicht moeglich)");
  }
  if (!plan.lenovo_ids.empty()) {
    parts.push_back(std::to_string(plan.lenovo_ids.size()) +
                    " Lenovo-Update(s) (Treiber/BIOS/Firmware - bei einem BIOS-Update wird "
                    "BitLocker bis zum naechsten Neustart pausiert)");
  }
  if (plan.office) {
    parts.push_back(
        "Office-Click-to-Run-Updates (werden im Hintergrund geladen/installiert, Fortschritt "
        "danach ueber Datei > Konto in einer Office-App sichtbar)");
  }
  if (!ui_.ask_yes_no(join(parts, " und ") + " jetzt installieren?")) return;

  if (services_.settings.get_create_restore_point()) {
    _set_busy(true, "Erstelle Wiederherstellungspunkt ...");
    _log("Erstelle Wiederherstellungspunkt ...");
    std::pair<bool, std::string> rp;
    try {
      rp = services_.windows.create_restore_point("Corvane - vor Updates");
    } catch (const std::exception& e) {
      // A safety net, not a condition: the installation goes on without it.
      rp = {false, failure_of(e).text};
    }
    _log(rp.first ? std::string("Wiederherstellungspunkt erstellt.")
                  : "Wiederherstellungspunkt: " + rp.second +
                        engine::explanation_log_suffix(engine::explain_text(
                            engine::CodeSource::RestorePoint, rp.second)));
  }

  _set_busy(true, "Installiere Updates ...");
  ui_.progress_determinate(0);

  start_worker([this, plan = std::move(plan)] {
    const Log log = [this](const std::string& line) { post_log(line); };
    const auto progress = [this](int value) { post([this, value] { ui_.progress_determinate(value); }); };
    std::optional<Failure> failure;
    InstallOutcome out;
    try {
      out = install_sources(services_.windows, plan,
                            {_office_c2r_pending_since, _office_c2r_pending_version}, log, progress);
    } catch (const std::exception& e) {
      failure = failure_of(e);
    } catch (...) {
      failure = unknown_failure();
    }
    post([this, reboot = out.reboot, results = std::move(out.results), failure]() mutable {
      _on_windows_install_done(reboot, std::move(results), failure);
    });
  });
}

void App::_on_windows_install_done(bool reboot_required, WindowsInstallResults results,
                                   std::optional<WindowsFailure> error) {
  _set_busy(false, "Bereit.");
  if (error) {
    _log("Fehler bei der Installation: " + error->diagnostic +
         engine::explanation_log_suffix(error->explanation));
    _show_error_event(engine::EventKind::WindowsInstall,
                      "Installation fehlgeschlagen:\n" + error->text +
                          engine::explanation_paragraph(error->explanation));
    return;
  }
  std::size_t ok = 0;
  std::vector<std::string> failed;
  std::vector<engine::FailedItem> failed_items;
  std::string details;
  for (const auto& entry : results) {
    _log("  " + entry.label + ": " + entry.text + engine::explanation_log_suffix(entry.explanation));
    if (starts_with(entry.text, "Erfolgreich")) {
      ++ok;
    } else {
      failed.push_back(entry.label);
      failed_items.push_back({"windows_update", entry.text, entry.label});
      details += engine::explained_item_paragraph(entry.label, entry.text, entry.explanation);
    }
  }
  std::string message = "Installation abgeschlossen. " + std::to_string(ok) + " von " +
                        std::to_string(results.size()) + " erfolgreich.";
  if (!failed.empty()) message += "\nFehlgeschlagen/abgebrochen: " + join(failed, ", ");
  // Each failed entry with its result, its code and what it means, after the summary.
  message += details;
  if (reboot_required) {
    _log("Ein Neustart ist erforderlich, um die Installation abzuschliessen.");
    _show_reboot_notice(
        "Ein Neustart wird empfohlen, um die Windows-Update-Installation abzuschliessen.");
    message += "\n\nEin Neustart wird empfohlen, um die Installation abzuschliessen.";
  }
  _write_event(engine::EventKind::WindowsInstall,
               failed.empty()  ? platform::EventType::Information
               : ok == 0       ? platform::EventType::Error
                               : platform::EventType::Warning,
               message, failed_items);
  ui_.show_info(message);
  _scan_windows_updates(false);
}

}  // namespace gui
