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
  e.office_c2r_check = [](const engine::OfficeC2RInfo& info) {
    return engine::office_c2r_check(info);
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
constexpr std::string_view DELL_GROUP = "dell";
constexpr std::string_view VENDOR_ROWS_NOT_EXCLUDABLE =
    "Dell-, Lenovo- und Office-Eintraege lassen sich nicht ausschliessen: Die Ausschlussliste gilt "
    "nur fuer die Windows-Update-Suche. Dell Command | Update installiert immer alle gefundenen "
    "Dell-Updates zusammen, und Lenovo- und Office-Updates werden nicht installiert, solange ihr "
    "Haekchen fehlt.";

// substr shortens the count to what is there, so a string shorter than the prefix compares unequal
// instead of throwing: "DEL" does not start with "DELL:".
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// True for rows whose id is not a Windows Update key. Such ids must stay out of the exclusion list
// and out of kb_keys, both of which hold plain keys.
bool is_special_row(std::string_view id) {
  return std::any_of(SPECIAL_ROW_PREFIXES.begin(), SPECIAL_ROW_PREFIXES.end(),
                     [&](std::string_view p) { return starts_with(id, p); });
}

Failure failure_of(const std::exception& e,
                   engine::CodeSource source = engine::CodeSource::WindowsUpdate) {
  // The diagnostic form goes to the log, the text to the user, and the explanation is appended to
  // either. The source decides how a code found in the exception is read, with Windows Update as
  // the default.
  Failure f{engine::diagnostic_form(e), e.what(), engine::explain_failure(source, e)};
  // An exception may carry an empty message; the diagnostic then stands in, so the user does not
  // see a failure without a reason.
  if (f.text.empty()) f.text = f.diagnostic;
  return f;
}

// For a throw that is not a std::exception: there is no message to read and no code to explain, so
// the explanation stays empty.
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
  // snprintf returns the length it needed, not what it wrote. A negative value is an error and one
  // of 64 or more means the text was cut, so both give an empty string rather than a wrong number.
  return n > 0 && n < int(sizeof buf) ? std::string(buf, std::size_t(n)) : std::string();
}

// Decimal megabytes, not units of 1024 * 1024: 12345678 bytes become 12.345678 and are shown as
// "12.3".
std::string megabytes(std::int64_t bytes) { return one_decimal(static_cast<double>(bytes) / 1e6); }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before each part but the first, so one part comes out bare and an empty
    // list gives an empty string.
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Folds ASCII letters only, so "kb12" equals "KB12", while other characters have to match as they
// are.
bool same_key(std::string_view a, std::string_view b) {
  return engine::detail::lower_ascii(a) == engine::detail::lower_ascii(b);
}

// The record named by `key`: the exact one first, else one that differs only in letter case
// (the scripts compare keys without regard to case, so the agent may answer in its own spelling).
template <class T, class Key>
const T* find_by(const std::vector<T>& records, const std::string& key, Key key_of) {
  // A full pass for the exact spelling comes first; in a single mixed pass, an earlier record that
  // differs in case could win over the exact one. The result points into records and is valid only
  // as long as that vector is unchanged.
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
  // The rank is the position in asked, with an exact match tried before one that ignores case. An
  // unknown key gets asked.size(), one past the last position, and so sorts behind the known ones.
  auto rank = [&](const std::string& key) {
    for (std::size_t i = 0; i < asked.size(); ++i) {
      if (asked[i] == key) return i;
    }
    for (std::size_t i = 0; i < asked.size(); ++i) {
      if (same_key(asked[i], key)) return i;
    }
    return asked.size();
  };
  // With asked = {KB2, KB1} and results KB1, KB2, KB9, the ranks are 1, 0 and 2, which gives KB2,
  // KB1, KB9. Being stable, the sort leaves several unknown keys in the map's order.
  std::stable_sort(out.begin(), out.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  return out;
}

// --- the scan worker ---

using ScanResult = WindowsScanResult;

// "Dell: Suche fehlgeschlagen – text – Ursache: … Abhilfe: …"
App::SourceNote failed_note(std::string_view source, std::string_view what,
                            const std::string& text,
                            const std::optional<engine::Explanation>& explanation = std::nullopt) {
  return {std::string(source) + ": " + std::string(what) + " \xE2\x80\x93 " + text +
              engine::explanation_log_suffix(explanation),
          true, std::string(source)};
}

// Holds references to App's fields, not copies, so what a worker sets or clears here is still
// there for the next scan. The two belong together: the time of the start and the build that was
// installed then.
struct OfficePending {
  std::optional<double>& since;
  std::optional<std::string>& version;
};

// Office's part of an online scan: the installation, the pause after a started update, the
// online check. Never throws. Whether the pause is over it tells in `clear_pending` rather than
// ending it itself: a scan that ends without a list drops Office's lines, and the next scan must
// then still say that Office was updated.
void scan_office(const WindowsEngine& eng, const OfficePending& pending, const Log& log,
                 ScanResult& result, std::vector<App::SourceNote>& notes, bool& clear_pending) {
  std::optional<engine::OfficeC2RInfo> found;
  try {
    found = eng.office_c2r_info();
  } catch (const std::exception& e) {
    log("Office-Click-to-Run-Erkennung fehlgeschlagen: " + failure_text(e));
    notes.push_back(failed_note("Office", "Erkennung fehlgeschlagen", failure_of(e).text,
                                failure_of(e).explanation));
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
        const std::string text =
            "Office-Click-to-Run-Update laeuft vermutlich noch im Hintergrund (vor " +
            std::to_string(minutes) +
            " Minute(n) angestossen, noch keine Build-Aenderung festgestellt).";
        log(text);
        notes.push_back({"Office: " + text, false, "Office"});
        return;
      }
      clear_pending = true;
    }
  }
  engine::OfficeC2RCheck check;
  try {
    if (eng.office_c2r_check) {
      check = eng.office_c2r_check(*found);
    } else {
      check.newer = eng.office_c2r_update_available(*found);
      check.newest = check.newer;
    }
  } catch (const std::exception& e) {
    check = {};
    check.failure = failure_of(e).text;
  }
  std::optional<std::string> newer = check.newer;
  if (!newer && check.failure) {
    // Not checked is not current: the user must not take an unanswered check for "up to date".
    log("Office-Aktualitaets-Check fehlgeschlagen: " + *check.failure);
    log("Office (Build " + found->version +
        ") konnte nicht auf Updates geprueft werden: die Online-Pruefung war nicht moeglich.");
    notes.push_back(failed_note("Office", "Pruefung auf Updates nicht moeglich",
                                "Build " + found->version + ", " + *check.failure));
    return;
  }
  if (!newer) {
    log("Office ist aktuell (Build " + found->version + ").");
    return;
  }
  result.office = std::move(found);
  result.office_latest = std::move(newer);
}

// Dell's part of an online scan. Throws ScanCancelled; its other failures are logged, noted
// under the list and leave Dell out.
void scan_dell(const WindowsEngine& eng, const engine::CancelEvent& cancel, const Log& log,
               std::vector<engine::DellUpdate>& found, std::vector<App::SourceNote>& notes) {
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
    notes.push_back(failed_note("Dell", "Suche fehlgeschlagen", failure_of(e).text));
  }
}

// Lenovo's part of an online scan: the packages that install unattended, the others named.
// Throws ScanCancelled; its other failures are logged, noted under the list and leave Lenovo out.
void scan_lenovo(const WindowsEngine& eng, const engine::CancelEvent& cancel, const Log& log,
                 std::vector<engine::LenovoUpdate>& found, std::vector<App::SourceNote>& notes) {
  try {
    const bool lenovo = eng.lenovo_updates_available();
    const std::optional<std::string> refusal =
        lenovo && eng.lenovo_module_refusal ? eng.lenovo_module_refusal() : std::nullopt;
    if (refusal) {
      log(*refusal);
      notes.push_back({*refusal, false, "Lenovo"});
    }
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
        notes.push_back({"Lenovo: " + std::to_string(manual.size()) +
                             " Update(s) lassen sich nicht automatisch installieren "
                             "(bitte ueber Lenovo Vantage/System Update): " +
                             join(manual, "; "),
                         false, "Lenovo"});
      }
    }
  } catch (const engine::ScanCancelled&) {
    throw;
  } catch (const std::exception& e) {
    found.clear();
    log("Lenovo-Update-Suche fehlgeschlagen: " + failure_text(e));
    notes.push_back(
        failed_note("Lenovo", "Suche fehlgeschlagen", failure_of(e).text, failure_of(e).explanation));
  }
}

bool blank(const std::string& s) {
  // An empty string counts as blank, since all_of is true for an empty range. The unsigned char
  // parameter matters: isspace is undefined for negative values, which bytes of non-ASCII text can
  // have as plain char.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// "[Lenovo] title (version)" with the parts a package leaves empty left out, so no row shows "()";
// a package without title is named by its ID.
std::string vendor_row_title(std::string_view tag, const std::string& title,
                             const std::string& version, const std::string& id) {
  std::string text(tag);
  // With tag "[Dell]", a blank title, version "1.2" and id "X7", the row reads "[Dell] X7 (1.2)".
  // If title and id are both blank, the tag stands with the version alone.
  const std::string& name = blank(title) ? id : title;
  if (!blank(name)) text += " " + name;
  if (!blank(version)) text += " (" + version + ")";
  return text;
}

std::vector<CheckListItem> part_rows(const ScanResult& r, std::size_t part) {
  std::vector<CheckListItem> rows;
  switch (part) {
    case WINDOWS_SCAN_PART_WINDOWS:
      for (const auto& u : r.updates) {
        rows.push_back({u.kb,
                        {u.is_driver ? "[Treiber] " + u.title : u.title,
                         u.is_driver ? std::string("Treiber") : u.kb, one_decimal(u.size_mb)}});
      }
      break;
    case WINDOWS_SCAN_PART_DELL:
      for (const auto& d : r.dell) {
        CheckListItem row{std::string(DELL_PREFIX) + d.release,
                          {vendor_row_title("[Dell]", d.name, d.version, d.release), d.type,
                           megabytes(d.size_bytes)}};
        // Dell Command | Update installs every update it found, so its rows go together.
        row.group = std::string(DELL_GROUP);
        rows.push_back(std::move(row));
      }
      break;
    case WINDOWS_SCAN_PART_LENOVO:
      for (const auto& l : r.lenovo) {
        rows.push_back({std::string(LENOVO_PREFIX) + l.id,
                        {vendor_row_title("[Lenovo]", l.title, l.version, l.id), l.type,
                         megabytes(l.size_bytes)}});
      }
      break;
    case WINDOWS_SCAN_PART_OFFICE:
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

}  // namespace

WindowsScanResult scan_windows_sources(const WindowsEngine& eng, bool online,
                                       const engine::CancelEvent& cancel,
                                       const std::vector<std::string>& excluded,
                                       std::optional<double>& office_pending_since,
                                       std::optional<std::string>& office_pending_version,
                                       const WindowsScanPartEnded& on_part,
                                       const std::function<std::string()>& line_time) {
  const OfficePending pending{office_pending_since, office_pending_version};
  ScanResult result;
  bool clear_office_pending = false;
  // Each source writes only its own part's lines, with the time each was written: they reach
  // the log as one block when the source ends, at the times they happened.
  std::array<std::vector<WindowsScanLine>, WINDOWS_SCAN_PARTS> lines;
  const auto part_log = [&](std::size_t part) -> Log {
    return [&lines, &line_time, part](const std::string& text) {
      lines[part].push_back({line_time ? line_time() : std::string(), text});
    };
  };
  std::vector<engine::ScanSource> sources;
  std::vector<std::size_t> parts;
  sources.push_back({[&](const engine::CancelEvent& flag, const Log&) {
                       result.updates = eng.list_windows_updates(online, flag, excluded);
                     },
                     true});
  parts.push_back(WINDOWS_SCAN_PART_WINDOWS);
  if (online) {
    sources.push_back({[&, log = part_log(WINDOWS_SCAN_PART_DELL)](
                           const engine::CancelEvent& flag, const Log&) {
      scan_dell(eng, flag, log, result.dell, result.notes[WINDOWS_SCAN_PART_DELL]);
    }});
    parts.push_back(WINDOWS_SCAN_PART_DELL);
    sources.push_back({[&, log = part_log(WINDOWS_SCAN_PART_LENOVO)](
                           const engine::CancelEvent& flag, const Log&) {
      scan_lenovo(eng, flag, log, result.lenovo, result.notes[WINDOWS_SCAN_PART_LENOVO]);
    }});
    parts.push_back(WINDOWS_SCAN_PART_LENOVO);
    sources.push_back({[&, log = part_log(WINDOWS_SCAN_PART_OFFICE)](
                           const engine::CancelEvent& flag, const Log&) {
      // Office's check cannot be stopped once it runs: after a cancel, or after the Windows
      // Update search has failed, it is not begun.
      if (flag->is_set()) throw engine::ScanCancelled();
      scan_office(eng, pending, log, result, result.notes[WINDOWS_SCAN_PART_OFFICE],
                  clear_office_pending);
    }});
    parts.push_back(WINDOWS_SCAN_PART_OFFICE);
  }
  const engine::SideBySideOutcome outcome =
      engine::scan_side_by_side(sources, cancel, [&](engine::ScanSourceEnd&& end) {
        if (end.failure && end.index == 0) return;  // the done step tells it
        const std::size_t part = parts[end.index];
        // Told, so its lines reach the log: only now is the pause after Office's update over.
        if (part == WINDOWS_SCAN_PART_OFFICE && clear_office_pending) {
          pending.since.reset();
          pending.version.reset();
        }
        if (on_part) on_part(part, std::move(lines[part]), result);
      });
  if (outcome.ended_by) std::rethrow_exception(outcome.failures[*outcome.ended_by]);
  // Office's online check runs to its end or its time-out; a cancel meanwhile still ends the scan
  // as cancelled rather than with a list the user no longer asked for. A source stopped by a
  // cancel (its runner saw the flag) ends the scan as cancelled, too.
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

std::vector<WindowsScanNote> WindowsScanResult::all_notes() const {
  std::vector<WindowsScanNote> all;
  for (const auto& part : notes) all.insert(all.end(), part.begin(), part.end());
  return all;
}

namespace {

std::vector<CheckListItem> windows_rows(const ScanResult& r) {
  std::vector<CheckListItem> rows;
  for (std::size_t part = 0; part < WINDOWS_SCAN_PARTS; ++part) {
    for (auto& row : part_rows(r, part)) rows.push_back(std::move(row));
  }
  return rows;
}

// Sources without a result are left out. Three updates with one driver among them plus Office give
// "3 Windows-Update(s) (davon 1 Treiber) und 1 Office-Update gefunden."; drivers are part of the
// 3, not added to it.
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

// How a result names a Windows update: its title, then its KB or ID; a driver marked as such.
std::string windows_update_label(const engine::WindowsUpdate* u, const std::string& key) {
  if (!u) return engine::update_key_text(key);
  // The key as the list showed it, whatever letter case the agent answered in.
  const std::string key_text = engine::update_key_text(u->kb);
  if (blank(u->title)) return key_text;
  const std::string title = (u->is_driver ? "[Treiber] " : "") + u->title;
  // Microsoft's titles often end in "(KB5034441)" themselves: the KB is not named twice.
  const std::string first_kb = key_text.substr(0, key_text.find(','));
  if (first_kb.rfind("KB", 0) == 0 && u->title.find(first_kb) != std::string::npos) return title;
  return title + " (" + key_text + ")";
}

// What the installation works on, taken from the list and the latest scan when it starts.
struct InstallPlan {
  std::vector<std::string> kb_keys;
  bool online = false;
  bool dell = false;
  // Used for texts only. run_dcu_apply_updates takes no selection, so this counts what the scan
  // found and not what was ticked.
  std::size_t dell_count = 0;
  std::vector<std::string> lenovo_ids;
  bool office = false;
  // The build the scan saw, kept so that a later scan can tell by a changed build that the update
  // has arrived.
  std::optional<std::string> office_build;
  // Copies of the scan's records, used to put readable names to the keys in the results. They
  // belong to the plan, so the worker does not read App's lists.
  std::vector<engine::WindowsUpdate> windows_updates;
  std::vector<engine::LenovoUpdate> lenovo_updates;
};

// Reaches the caller only if no source throws; otherwise the worker's own empty outcome remains
// and the failure is reported instead.
struct InstallOutcome {
  bool reboot = false;
  App::WindowsInstallResults results;
};

// The sources in their order; a failure of any of them ends the sequence and reaches the caller.
InstallOutcome install_sources(const WindowsEngine& eng, const InstallPlan& plan,
                               OfficePending pending, const Log& log, const Log& raw_log,
                               const std::function<void(int)>& progress) {
  InstallOutcome out;
  if (!plan.kb_keys.empty()) {
    log("Installiere " + std::to_string(plan.kb_keys.size()) + " Windows-Update(s) ...");
    // The script's protocol is for the program; the log says what each line means, the export
    // keeps the line itself as well.
    const Log protocol = [&](const std::string& line) {
      raw_log(line);
      if (const auto sentence = engine::install_line_sentence(line)) {
        if (!sentence->empty()) log(*sentence);
      } else {
        log(line);
      }
    };
    const auto r = eng.install_windows_updates(
        plan.kb_keys, plan.online, protocol, [&](const std::string& phase, int current, int total) {
          const int base = phase == "install" ? 50 : 0;
          progress(total == 0 ? base : base + current * 50 / total);
        });
    out.reboot = r.reboot_required;
    const auto key_of = [](const auto& w) -> const std::string& { return w.kb; };
    for (auto& [key, text] : in_asked_order(r.results, plan.kb_keys)) {
      const engine::WindowsUpdate* u = find_by(plan.windows_updates, key, key_of);
      App::WindowsInstallEntry entry{windows_update_label(u, key), text, {}, {}};
      entry.id = key;
      if (u) entry.title = u->title;
      // A result that is no success names the agent's HRESULT, so the code reaches the user.
      if (const auto h = r.hresults.find(key); h != r.hresults.end() && !starts_with(text, "Erfolgreich")) {
        entry.text += " (" + h->second + ")";
        entry.code = h->second;
        entry.explanation = engine::explain_code(engine::CodeSource::WindowsUpdate, h->second);
      }
      out.results.push_back(std::move(entry));
    }
    // An update asked for that the agent's second search no longer offered has no result: it is
    // counted and named all the same, so the box never says "0 von 0".
    for (const auto& key : plan.kb_keys) {
      const bool answered = std::any_of(r.results.begin(), r.results.end(), [&](const auto& kv) {
        return same_key(kv.first, key);
      });
      if (answered) continue;
      out.results.push_back({windows_update_label(find_by(plan.windows_updates, key, key_of), key),
                             "Nicht installiert (von Windows Update nicht mehr angeboten - "
                             "vermutlich schon installiert oder ersetzt)",
                             {},
                             {}});
    }
  }
  if (plan.dell) {
    log("Installiere Dell-Updates ...");
    const auto [code, reboot] = eng.run_dcu_apply_updates(log);
    if (reboot) out.reboot = true;
    App::WindowsInstallEntry entry{"Dell (" + std::to_string(plan.dell_count) + " Updates)", "", {}, {}};
    entry.items = std::max<std::size_t>(1, plan.dell_count);
    entry.source = std::string(engine::HISTORY_SOURCE_DELL);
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
      App::WindowsInstallEntry entry{
          "[Lenovo] " + (u && !blank(u->title) ? u->title + " (" + id + ")" : id), text, {}, {}};
      entry.source = std::string(engine::HISTORY_SOURCE_LENOVO);
      entry.id = id;
      if (u) entry.title = u->title;
      // A BIOS update that wants the PC switched off, not restarted, must say so.
      if (const auto p = r.pending_actions.find(id); p != r.pending_actions.end()) {
        entry.explanation = engine::explain_code(engine::CodeSource::Lenovo, p->second);
      }
      out.results.push_back(std::move(entry));
    }
    for (const auto& id : plan.lenovo_ids) {
      const bool answered = std::any_of(r.results.begin(), r.results.end(),
                                        [&](const auto& kv) { return same_key(kv.first, id); });
      if (answered) continue;
      const engine::LenovoUpdate* u =
          find_by(plan.lenovo_updates, id, [](const auto& l) -> const std::string& { return l.id; });
      out.results.push_back(
          {"[Lenovo] " + (u && !blank(u->title) ? u->title + " (" + id + ")" : id),
           "Nicht installiert (kein Ergebnis von LSUClient)", {}, {}});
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
    out.results.back().source = std::string(engine::HISTORY_SOURCE_OFFICE);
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
  // First the way out, so that the focus leaving the disabled "Suchen" can land on it.
  ui_.set_enabled(Role::windows_cancel_btn, true);
  _set_busy(true, "Pruefe Windows-Updates ueber " + source + " ...");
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

  // The worker is owned (joined before App goes), and the sources' threads are joined inside
  // scan_windows_sources before the worker returns: none of them outlives App.
  start_worker([this, online, cancel = _windows_cancel_event, excluded = std::move(excluded),
                read_failure] {
    auto done_with = [this](Failure f) {
      post([this, f] { _on_windows_scan_done({}, {}, {}, std::nullopt, std::nullopt, f); });
    };
    if (read_failure) return done_with(*read_failure);
    // Each source's lines as one block, with its rows and notes, as it ends.
    const WindowsScanPartEnded on_part = [this](std::size_t part, std::vector<WindowsScanLine> lines,
                                                const WindowsScanResult& found) {
      post([this, part, lines = std::move(lines), rows = part_rows(found, part),
            notes = found.notes[part]]() mutable {
        _log_block(lines);
        _on_windows_scan_part(part, std::move(rows), std::move(notes));
      });
    };
    ScanResult r;
    try {
      r = scan_windows_sources(services_.windows, online, cancel, excluded,
                               _office_c2r_pending_since, _office_c2r_pending_version, on_part,
                               [this] { return log_stamp(); });
    } catch (const engine::ScanCancelled&) {
      post([this] { _on_windows_scan_cancelled(); });
      return;
    } catch (const std::exception& e) {
      return done_with(failure_of(e));
    } catch (...) {
      return done_with(unknown_failure());
    }
    post([this, r = std::move(r)]() mutable {
      std::vector<SourceNote> notes = r.all_notes();
      _on_windows_scan_done(std::move(r.updates), std::move(r.dell), std::move(r.lenovo),
                            std::move(r.office), std::move(r.office_latest), std::nullopt,
                            std::move(notes));
    });
  });
}

void App::_show_windows_rows(std::vector<CheckListItem> rows,
                             const std::vector<SourceNote>& notes) {
  std::vector<std::string> lines;
  for (const auto& n : notes) lines.push_back(n.text);
  ui_.set_list_notes(Role::windows_list, lines);
  _windows_notes_shown = std::move(lines);
  auto* list = ui_.check_list(Role::windows_list);
  if (!list) return;
  // What the user unticked stays unticked when it comes back, also a row unticked while the
  // other sources were still asked; a new row starts ticked.
  list->remember_unticked(_windows_unticked);
  bool dell_unticked = false;
  for (auto& row : rows) {
    row.checked = !row.locked && _windows_unticked.count(row.id) == 0;
    if (!row.group.empty() && !row.checked) dell_unticked = true;
  }
  // A Dell update new since the user unticked the others joins them: Dell's run would install
  // it with them, and the user chose not to start that run.
  for (auto& row : rows) {
    if (row.group == DELL_GROUP && dell_unticked) row.checked = false;
  }
  list->set_on_group_toggle([this](const std::string&) {
    if (_dell_group_explained) return;
    _dell_group_explained = true;
    _log("Dell Command | Update installiert immer alle gefundenen Dell-Updates zusammen: ein "
         "Haekchen bei einem Dell-Eintrag gilt fuer alle Dell-Eintraege.");
  });
  list->set_items(rows);
}

void App::_restore_windows_rows_before_scan() {
  if (!_windows_scan_shown) return;
  _windows_scan_shown = false;
  // Ticks as the user left them, also those changed on this scan's rows meanwhile.
  _show_windows_rows(std::move(_windows_rows_before), {});
  ui_.set_list_notes(Role::windows_list, _windows_notes_before);
  _windows_notes_shown = std::move(_windows_notes_before);
  _windows_rows_before.clear();
  _windows_notes_before.clear();
}

void App::_on_windows_scan_part(std::size_t part, std::vector<CheckListItem> rows,
                                std::vector<SourceNote> notes) {
  if (part >= _windows_scan_parts.size()) return;
  const bool any = !rows.empty();
  _windows_scan_parts[part] = WindowsScanPart{std::move(rows), std::move(notes)};
  // Until a source has rows to show, the list keeps what it showed before the scan, with the
  // lines that belong to those rows.
  if (!any && !_windows_scan_shown) return;
  if (!_windows_scan_shown) {
    // What the list held before this scan, for a scan that ends without a new list.
    _windows_rows_before.clear();
    if (const auto* list = ui_.check_list(Role::windows_list)) {
      for (const auto& row : list->rows()) {
        CheckListItem item{row.id, row.texts, row.locked};
        item.group = row.group;
        _windows_rows_before.push_back(std::move(item));
      }
    }
    _windows_notes_before = _windows_notes_shown;
    _windows_scan_shown = true;
  }
  std::vector<CheckListItem> shown;
  std::vector<SourceNote> shown_notes;
  for (const auto& p : _windows_scan_parts) {
    if (!p) continue;
    shown.insert(shown.end(), p->rows.begin(), p->rows.end());
    shown_notes.insert(shown_notes.end(), p->notes.begin(), p->notes.end());
  }
  _show_windows_rows(std::move(shown), shown_notes);
}

void App::_cancel_windows_scan() {
  // Without a flag no scan has been started, so there is nothing to stop.
  if (!_windows_cancel_event) return;
  // Only asks for the stop. The busy state remains until the worker notices the flag and posts its
  // end; switching the button off shows that the request was taken.
  _windows_cancel_event->set();
  ui_.set_text(Role::status_label, "Breche Suche ab ...");
  ui_.set_enabled(Role::windows_cancel_btn, false);
}

// An empty list after a scan says why, so that rows gone after a new scan are not a silent riddle.
static void set_windows_empty_text(Ui& ui, const std::string& text) {
  if (auto* list = ui.check_list(Role::windows_list)) list->set_empty_text(text);
}

void App::_on_windows_scan_cancelled() {
  _status_after_windows_scan.reset();
  _windows_cancel_event.reset();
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
                                std::optional<WindowsFailure> error,
                                std::vector<SourceNote> notes) {
  _windows_cancel_event.reset();
  _set_busy(false, "Bereit.");
  ui_.set_enabled(Role::windows_cancel_btn, false);
  if (error) {
    _restore_windows_rows_before_scan();
    set_windows_empty_text(ui_, "Suche fehlgeschlagen: " + error->text);
    _status_after_windows_scan.reset();
    ui_.set_text(Role::status_label, "Fehlgeschlagen: Windows-Update-Suche \xE2\x80\x93 " + error->text);
    {
      // The rows of the search before stay, and the line under them says that they are old.
      const auto* list = ui_.check_list(Role::windows_list);
      SourceNote note = failed_note("Windows Update", "Suche fehlgeschlagen", error->text,
                                    error->explanation);
      if (list && !list->is_empty()) note.text += " Die Liste zeigt das Ergebnis der Suche davor.";
      ui_.set_list_notes(Role::windows_list, {note.text});
      _windows_notes_shown = {note.text};
    }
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
  _windows_list_online = _windows_last_scan_online;
  for (const auto& u : r.updates) _windows_kb_titles[u.kb] = u.title;
  try {
    _show_settings_kb_titles();
  } catch (...) {
    // An unreadable list was reported when the tab was built; the scan's result stands.
  }
  // The same rows the sources showed as they ended, ticks the user changed meanwhile kept.
  _show_windows_rows(windows_rows(r), notes);
  _windows_scan_shown = false;
  _windows_rows_before.clear();
  _windows_notes_before.clear();
  _show_last_scan(true, true);
  const std::string summary = scan_summary(r);
  _windows_updates = std::move(r.updates);
  _dell_updates = std::move(r.dell);
  _lenovo_updates = std::move(r.lenovo);
  _office_c2r_info = std::move(r.office);
  _log(summary);
  std::vector<std::string> failed_sources;
  for (const auto& n : notes) {
    if (n.failed && std::find(failed_sources.begin(), failed_sources.end(), n.source) ==
                        failed_sources.end()) {
      failed_sources.push_back(n.source);
    }
  }
  if (!failed_sources.empty()) {
    ui_.set_text(Role::status_label, "Fehlgeschlagen: " + join(failed_sources, ", ") +
                                         " \xE2\x80\x93 siehe Hinweis unter der Liste");
  } else if (_status_after_windows_scan) {
    ui_.set_text(Role::status_label, *_status_after_windows_scan);
  }
  _status_after_windows_scan.reset();
  std::string event_text = summary;
  for (const auto& l : _windows_notes_shown) event_text += "\n" + l;
  _write_event(engine::EventKind::WindowsScan, platform::EventType::Information, event_text);
  if (auto* list = ui_.check_list(Role::windows_list)) {
    _note_search_result(TabKey::windows, list->rows().size());
  }
}

// --- exclusions ---

void App::_exclude_selected_windows_kbs() {
  auto* list = ui_.check_list(Role::windows_list);
  _exclude_windows_rows(list ? list->highlighted_ids() : std::vector<std::string>{});
}

void App::_exclude_windows_row_from_menu(const std::string& id) {
  auto* list = ui_.check_list(Role::windows_list);
  std::vector<std::string> ids = list ? list->highlighted_ids() : std::vector<std::string>{};
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids = {id};
  _exclude_windows_rows(ids);
}

void App::_exclude_windows_rows(const std::vector<std::string>& ids) {
  std::vector<std::string> keys;
  bool vendor_rows = false;
  for (const auto& id : ids) {
    if (is_special_row(id)) {
      vendor_rows = true;
    } else if (std::find(keys.begin(), keys.end(), id) == keys.end()) {
      keys.push_back(id);
    }
  }
  if (keys.empty()) {
    ui_.show_info(vendor_rows
                      ? std::string(VENDOR_ROWS_NOT_EXCLUDABLE)
                      : "Bitte zuerst mindestens ein Windows-Update in der Liste markieren "
                        "(anklicken; mehrere mit Strg oder Umschalt).");
    return;
  }
  std::string question;
  if (keys.size() == 1) {
    const auto* u = find_by(_windows_updates, keys[0],
                            [](const auto& w) -> const std::string& { return w.kb; });
    question = "Windows-Update '" + (u ? u->title + " (" + keys[0] + ")" : keys[0]) +
               "' dauerhaft von Suche und Installation ausschliessen?";
  } else {
    question = std::to_string(keys.size()) +
               " Windows-Update(s) dauerhaft von Suche und Installation ausschliessen?";
  }
  if (vendor_rows) {
    question += "\nDie markierten Dell-, Lenovo- und Office-Eintraege bleiben (sie lassen sich "
                "nicht ausschliessen).";
  }
  question += "\nAenderbar unter 'Einstellungen'.";
  if (!ui_.ask_yes_no(question)) return;
  std::vector<std::string> stored = services_.settings.get_excluded_windows_kbs();
  for (const auto& key : keys) {
    if (std::find(stored.begin(), stored.end(), key) == stored.end()) stored.push_back(key);
  }
  services_.settings.save_excluded_windows_kbs(stored);
  _log("Ausgeschlossen (Windows-Updates): " + join(keys, ", ") + ".");
  _refresh_settings_windows_exclude_list();
  _scan_windows_updates(_windows_list_online);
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
  plan.online = _windows_list_online;
  plan.dell_count = _dell_updates.size();
  plan.windows_updates = _windows_updates;
  plan.lenovo_updates = _lenovo_updates;
  if (_office_c2r_info) plan.office_build = _office_c2r_info->version;

  std::vector<std::string> parts;
  if (!plan.kb_keys.empty()) {
    parts.push_back(std::to_string(plan.kb_keys.size()) + " Windows-Update(s)");
  }
  if (plan.dell) {
    parts.push_back("alle " + std::to_string(plan.dell_count) + " gefundenen Dell-Update(s)");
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
  std::string question = join(parts, " und ") + " jetzt installieren?";
  if (plan.dell) {
    // Dell's run installs every update it found, whatever the list shows: each is named.
    std::vector<std::string> names;
    for (const auto& d : _dell_updates) {
      names.push_back(vendor_row_title("[Dell]", d.name, d.version, d.release));
    }
    question += "\n\nDell Command | Update installiert alle gefundenen Dell-Updates zusammen: " +
                join(names, "; ");
  }
  if (!ui_.ask_yes_no(question)) return;

  if (services_.settings.get_create_restore_point()) {
    _set_busy(true, "Erstelle Wiederherstellungspunkt ...", BusyKind::installation);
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

  _set_busy(true, "Installiere Updates ...", BusyKind::installation);
  ui_.progress_determinate(0);

  start_worker([this, plan = std::move(plan)] {
    const Log log = [this](const std::string& line) { post_log(line); };
    const Log raw_log = [this](const std::string& line) { post_log_raw(line); };
    const auto progress = [this](int value) { post([this, value] { ui_.progress_determinate(value); }); };
    std::optional<Failure> failure;
    InstallOutcome out;
    try {
      out = install_sources(services_.windows, plan,
                            {_office_c2r_pending_since, _office_c2r_pending_version}, log, raw_log,
                            progress);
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
    ui_.set_text(Role::status_label, "Fehlgeschlagen: Installation \xE2\x80\x93 " + error->text);
    _log("Fehler bei der Installation: " + error->diagnostic +
         engine::explanation_log_suffix(error->explanation));
    engine::HistoryRecord record;
    record.source = std::string(engine::HISTORY_SOURCE_WINDOWS);
    record.title = "Installation der ausgewaehlten Updates";
    record.result = std::string(engine::HISTORY_RESULT_FAILED);
    record.message = error->text;
    _record_history(std::move(record));
    _show_error_event(engine::EventKind::WindowsInstall,
                      "Installation fehlgeschlagen:\n" + error->text +
                          engine::explanation_paragraph(error->explanation));
    return;
  }
  std::size_t ok = 0, total = 0;
  std::vector<std::string> failed;
  std::vector<engine::FailedItem> failed_items;
  std::string details;
  for (const auto& entry : results) {
    _log("  " + entry.label + ": " + entry.text + engine::explanation_log_suffix(entry.explanation));
    total += entry.items;
    engine::HistoryRecord record;
    record.source = entry.source;
    record.title = entry.title.empty() ? entry.label : entry.title;
    record.id = entry.id;
    record.message = entry.text;
    record.code = entry.code;
    const bool ok_entry = starts_with(entry.text, "Erfolgreich");
    record.result = std::string(
        !ok_entry                                       ? engine::HISTORY_RESULT_FAILED
        : entry.source == engine::HISTORY_SOURCE_OFFICE ? engine::HISTORY_RESULT_STARTED
        : entry.text.find("Neustart") != std::string::npos || (reboot_required && entry.source ==
                                                              engine::HISTORY_SOURCE_WINDOWS)
            ? engine::HISTORY_RESULT_REBOOT
            : engine::HISTORY_RESULT_OK);
    if (entry.source == engine::HISTORY_SOURCE_WINDOWS) {
      _show_row_outcome(Role::windows_list, entry.id, record.result, record.code);
    } else if (entry.source == engine::HISTORY_SOURCE_LENOVO) {
      _show_row_outcome(Role::windows_list, std::string(LENOVO_PREFIX) + entry.id, record.result,
                        record.code);
    } else if (entry.source == engine::HISTORY_SOURCE_DELL) {
      for (const auto& d : _dell_updates) {
        _show_row_outcome(Role::windows_list, std::string(DELL_PREFIX) + d.release, record.result,
                          record.code);
      }
    } else if (entry.source == engine::HISTORY_SOURCE_OFFICE) {
      _show_row_outcome(Role::windows_list, std::string(OFFICE_ROW_ID), record.result, record.code);
    }
    _record_history(std::move(record));
    if (starts_with(entry.text, "Erfolgreich")) {
      ok += entry.items;
    } else {
      failed.push_back(entry.label);
      failed_items.push_back({"windows_update", entry.text, entry.label});
      details += engine::explained_item_paragraph(entry.label, entry.text, entry.explanation);
    }
  }
  std::string message = "Installation abgeschlossen. " + std::to_string(ok) + " von " +
                        std::to_string(total) + " erfolgreich.";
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
  if (failed.empty()) {
    ui_.show_info(message);
    _status_after_windows_scan.reset();
  } else {
    // Counted as the box counts them: Dell's one run as its updates.
    const std::string status = "Fehlgeschlagen: " + std::to_string(total - ok) + " von " +
                               std::to_string(total) + " Updates nicht installiert";
    ui_.set_text(Role::status_label, status);
    // The scan that follows says "Bereit." when it ends; the failure stays the news of the line.
    _status_after_windows_scan = status;
    ui_.show_warning(message);
  }
  _scan_windows_updates(_windows_list_online);
}

}  // namespace gui
