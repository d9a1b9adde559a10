// The unattended installation's decisions and its report: the command line, the machine's gate,
// what counts as pending, the exit code and the JSON line.
#include "engine/unattended.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "engine/policies.h"
#include "engine/report_json.h"
#include "engine/vendor_common.h"
#include "platform/registry.h"
#include "settings_store/settings_store.h"

namespace engine {

// One record for each item installed or failed, the installed ones first. Skipped items and
// sources that failed as a whole leave no record here.
std::vector<HistoryRecord> unattended_history_records(const UnattendedReport& report) {
  auto source_of = [](const std::string& s) -> std::string_view {
    if (s == "dell") return HISTORY_SOURCE_DELL;
    if (s == "lenovo") return HISTORY_SOURCE_LENOVO;
    if (s == "programs") return HISTORY_SOURCE_WINGET;
    if (s == "office") return HISTORY_SOURCE_OFFICE;
    // An unknown name ends here too, so a new source needs its own line above or its items are
    // recorded as Windows updates.
    return HISTORY_SOURCE_WINDOWS;  // "windows" and "drivers"
  };
  std::vector<HistoryRecord> records;
  // The first matching result wins: failure, then Office's "started", then the restart. A program
  // from winget is recorded as OK even when the run needs a restart, because only Windows, Dell
  // and Lenovo items are tied to it.
  auto add = [&](const InstallItem& item, bool ok) {
    HistoryRecord r;
    r.source = std::string(source_of(item.source));
    r.title = item.title;
    r.id = item.id;
    r.from_version = item.from;
    r.to_version = item.to;
    // Office's updater goes on by itself once started, as in the window.
    r.result = std::string(!ok                                  ? HISTORY_RESULT_FAILED
                           : r.source == HISTORY_SOURCE_OFFICE ? HISTORY_RESULT_STARTED
                           : report.restart_needed &&
                                   (r.source == HISTORY_SOURCE_WINDOWS || r.source == HISTORY_SOURCE_DELL ||
                                    r.source == HISTORY_SOURCE_LENOVO)
                               ? HISTORY_RESULT_REBOOT
                               : HISTORY_RESULT_OK);
    r.code = ok ? std::string() : item.code;
    r.caller = std::string(HISTORY_CALLER_INSTALL);
    // Result and explanation are joined by " - "; without an explanation the result stands alone,
    // with no dangling dash.
    r.message = item.result + (item.explanation.empty() ? "" : " - " + item.explanation);
    records.push_back(std::move(r));
  };
  for (const auto& i : report.installed) add(i, true);
  for (const auto& i : report.failed) add(i, false);
  return records;
}

// Looks only at whether a restart is needed, not at the rule asked for. Its state "pending" is not
// "restarting", so unattended_exit_code still reports the open restart when something was
// installed and nothing failed.
RestartReport restart_never(const RestartRequest& request) {
  if (!request.needed) return {"none", "", "Kein Neustart noetig."};
  return {"pending", "", "Neustart erforderlich, wird nicht automatisch ausgefuehrt."};
}

// --- the command line ---

namespace {

// Strictly HH:MM on the 24-hour clock: "07:45" gives 7 and 45, while "7:45" (four characters) and
// "24:00" give nothing. The command line and the stored start time both go through this check.
std::optional<std::pair<int, int>> hour_minute(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    // The cast matters: isdigit is undefined for a negative char, which a byte of a non-ASCII
    // character can be.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  const int h = (text[0] - '0') * 10 + (text[1] - '0');
  const int m = (text[3] - '0') * 10 + (text[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return std::pair{h, m};
}

}  // namespace

// Reads the arguments in whatever order they come and stops at the first one that is wrong. The
// options are handed out only after the whole list has passed; until then they collect in a local,
// so an error never comes with half-read options.
ParsedInstallArguments parse_install_arguments(const std::vector<std::string>& arguments) {
  ParsedInstallArguments out;
  InstallOptions o;
  bool seen_install = false, seen_sources = false, seen_restart = false, seen_restore = false;
  // Clears the options as well as setting the text, so a caller finds one or the other.
  auto fail = [&](const std::string& text) {
    out.options.reset();
    out.error = text;
    return out;
  };
  // False from the second sight of an argument on. --json and --mains-only do not use it, since
  // repeating them changes nothing.
  auto once = [&](bool& seen, const std::string& name) {
    if (seen) return false;
    seen = true;
    (void)name;
    return true;
  };
  for (const std::string& a : arguments) {
    if (a == "--install") {
      if (!once(seen_install, a)) return fail("Das Argument --install steht mehrfach.");
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--mains-only") {
      o.mains_only = true;
    } else if (a == "--restore-point") {
      if (!once(seen_restore, a)) return fail("Das Argument --restore-point steht mehrfach.");
      o.restore_point = true;
    } else if (a.rfind("--sources=", 0) == 0) {
      if (!once(seen_sources, a)) return fail("Das Argument --sources steht mehrfach.");
      // Naming sources replaces the default selection instead of adding to it: everything is off
      // until the list turns it on.
      InstallSources s{false, false, false, false, false, false};
      // "--sources=" is ten characters long, and so is "--restart=" further down.
      const std::string list = a.substr(10);
      if (list.empty()) return fail("--sources= nennt keine Quelle.");
      std::size_t start = 0;
      // "<=" lets an empty name after a trailing comma be seen: "windows," has 8 characters, the
      // second round starts at 8, reads "" and is refused as an unknown source. Without a further
      // comma the end counts as one, and start then passes the size.
      while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        if (name == "windows") s.windows = true;
        else if (name == "drivers") s.drivers = true;
        else if (name == "programs") s.programs = true;
        else if (name == "dell") s.dell = true;
        else if (name == "lenovo") s.lenovo = true;
        else if (name == "office") s.office = true;
        else
          return fail("Unbekannte Quelle \"" + name +
                      "\" in --sources (erlaubt: windows, drivers, programs, dell, lenovo, office).");
        start = comma + 1;
      }
      o.sources = s;
    } else if (a.rfind("--restart=", 0) == 0) {
      if (!once(seen_restart, a)) return fail("Das Argument --restart steht mehrfach.");
      const std::string rule = a.substr(10);
      if (rule == "never") {
        o.restart.rule = RestartRule::Never;
      } else if (rule == "if-needed") {
        // The time is checked before it is taken apart, so the dereference below always has a
        // value: "at=07:30" gives 7 and 30, and "at=7:30" falls through to the error.
        o.restart.rule = RestartRule::IfNeeded;
      } else if (rule.rfind("at=", 0) == 0 && hour_minute(rule.substr(3))) {
        const auto [h, m] = *hour_minute(rule.substr(3));
        o.restart = {RestartRule::At, h, m, false};
      } else {
        return fail("Ungueltiger Wert \"" + rule +
                    "\" fuer --restart (erlaubt: never, if-needed, at=HH:MM).");
      }
    } else {
      return fail("Unbekanntes Argument \"" + a + "\".");
    }
  }
  // Checked last, so a wrong argument is reported before a missing --install.
  if (!seen_install) return fail("Das Argument --install fehlt.");
  out.options = o;
  return out;
}

// --- the machine ---

InstallPolicy read_install_policy() {
  // A failed read of the registry is swallowed and leaves the defaults of InstallPolicy standing;
  // the run goes on without an error.
  InstallPolicy p;
  try {
    const auto values = platform::registry_read_values(
        platform::RegistryRoot::LocalMachine, std::string(POLICY_KEY),
        {std::string(POLICY_INSTALL_MAINS_POWER_ONLY), std::string(POLICY_INSTALL_ALLOW_METERED)});
    // Only the number 1 switches a policy on. A missing value, one without a number, or another
    // number such as 2 counts as off.
    auto flag = [&](std::string_view name) {
      const auto it = values.find(std::string(name));
      return it != values.end() && it->second.number && *it->second.number == 1;
    };
    p.mains_power_only = flag(POLICY_INSTALL_MAINS_POWER_ONLY);
    p.allow_metered = flag(POLICY_INSTALL_ALLOW_METERED);
  } catch (...) {
  }
  return p;
}

// The first condition that refuses ends the check, so its order decides which code is reported:
// mains power, then charge, then the metered connection. A refused gate returns before firmware is
// judged. A gate that is not refused may still forbid firmware, with the reason in its own field.
RunGate judge_conditions(const MachineConditions& m, bool mains_only, bool allow_metered) {
  RunGate g;
  // Set before the refusals, so that a refused run can report it as well.
  g.restart_pending = m.restart.any();
  // Unknown power does not count as battery: it refuses nothing here, but it does rule out
  // firmware below.
  const bool battery = m.power.known && m.power.on_battery;
  if (battery && mains_only) {
    g.refused = true;
    g.code = "battery";
    g.reason = "Das Geraet laeuft im Akkubetrieb; die Installation ist nur am Netzteil erlaubt.";
    return g;
  }
  // An unknown charge is treated like one that is too low. A charge of exactly MIN_BATTERY_PERCENT
  // passes.
  if (battery && (!m.power.charge_percent || *m.power.charge_percent < MIN_BATTERY_PERCENT)) {
    g.refused = true;
    g.code = "battery_low";
    g.reason = m.power.charge_percent
                   ? "Akkuladung " + std::to_string(*m.power.charge_percent) +
                         " % (unter 40 %) im Akkubetrieb: es wird nichts installiert."
                   : "Akkubetrieb mit unbekannter Ladung: es wird nichts installiert.";
    return g;
  }
  // Only a connection known to be metered refuses; every other cost value goes on.
  if (m.cost == platform::ConnectionCost::Metered && !allow_metered) {
    g.refused = true;
    g.code = "metered";
    g.reason =
        "Getaktete (volumenabhaengige) Verbindung: es wird nichts installiert (die Richtlinie "
        "InstallAllowMetered = 1 kann es erlauben).";
    return g;
  }
  // Stricter than the checks above: a battery charged well enough for programs still holds
  // firmware back, and so does a power state nobody could read.
  g.firmware_allowed = m.power.known && !m.power.on_battery;
  if (!g.firmware_allowed) {
    g.firmware_reason = battery ? "BIOS/Firmware nur am Netzteil (Geraet laeuft im Akkubetrieb)."
                                : "BIOS/Firmware nur am Netzteil (Stromversorgung unbekannt).";
  }
  return g;
}

// The type decides when it says something; the title is only asked when the type is empty or
// "unknown". A package of type "Driver" titled "BIOS Utility" is therefore no firmware, while the
// same title without a type is. Upper and lower case make no difference.
bool is_firmware_package(std::string_view type, std::string_view title) {
  const std::string t = detail::lower_ascii(type);
  if (t.find("bios") != std::string::npos || t.find("firmware") != std::string::npos) return true;
  if (!t.empty() && t != "unknown") return false;
  const std::string n = detail::lower_ascii(title);
  return n.find("bios") != std::string::npos || n.find("firmware") != std::string::npos;
}

// --- what is pending ---

std::vector<WingetUpgrade> installable_upgrades(const std::vector<WingetUpgrade>& listed,
                                                const std::vector<WingetPin>& pins,
                                                std::vector<WingetUpgrade>* held,
                                                std::vector<WingetUpgrade>* unresolved) {
  // Each listed upgrade goes to exactly one place, in the listing's order. The pin is tested
  // first, so a pinned package whose ID was cut counts as held, not as unresolved.
  std::vector<WingetUpgrade> out;
  for (const WingetUpgrade& u : listed) {
    if (is_pinned(u, pins)) {
      // Both extra lists are optional: with a null pointer the upgrade is still left out, just not
      // recorded.
      if (held) held->push_back(u);
    } else if (u.id_cut) {
      if (unresolved) unresolved->push_back(u);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::vector<WindowsUpdate> windows_updates_for(const std::vector<WindowsUpdate>& found,
                                               const InstallSources& sources) {
  std::vector<WindowsUpdate> out;
  for (const WindowsUpdate& u : found) {
    // The two switches are independent: with only "drivers" chosen, a driver stays and an ordinary
    // update goes, even though one search found both.
    if (u.is_driver ? sources.drivers : sources.windows) out.push_back(u);
  }
  return out;
}

// --- the report ---

int unattended_exit_code(const UnattendedReport& r) {
  // From the gravest outcome to the mildest. A failed item outweighs a source's error, and either
  // hides an open restart, which then shows only in the report's own fields.
  if (r.refused) return INSTALL_EXIT_NOTHING_DONE;
  if (!r.failed.empty()) return INSTALL_EXIT_FAILED_ITEMS;
  // A source's error means "nothing done" only if nothing was installed; with at least one
  // installed item the run counts as partly failed.
  if (!r.errors.empty()) return r.installed.empty() ? INSTALL_EXIT_NOTHING_DONE : INSTALL_EXIT_FAILED_ITEMS;
  // A restart already under way needs no action from the caller, so it falls through to OK. So
  // does a restart that is needed when this run installed nothing.
  if (!r.installed.empty() && r.restart_needed && r.restart.state != "restarting") {
    return INSTALL_EXIT_RESTART_NEEDED;
  }
  return INSTALL_EXIT_OK;
}

namespace {

// Results share the title's limit; the errors' messages and the restart's detail share the longer
// one.
constexpr std::size_t TITLE_MAX_BYTES = 120;
constexpr std::size_t MESSAGE_MAX_BYTES = 300;

}  // namespace

// Builds every entry once, then lets fit_line choose how many of each list go into the line. Texts
// are cut beforehand, so that one long text does not cost many entries their place.
std::string unattended_json(const UnattendedReport& r, const std::string& computer,
                            const std::string& time_utc, const std::string& version,
                            std::size_t max_bytes) {
  using json = nlohmann::ordered_json;
  using detail::cut_utf8;
  std::vector<json> windows, programs, installed, failed, skipped, errors;
  for (const auto& u : r.windows) {
    windows.push_back({{"kb", u.kb}, {"title", cut_utf8(u.title, TITLE_MAX_BYTES)}, {"driver", u.is_driver}});
  }
  for (const auto& p : r.programs) {
    programs.push_back({{"id", p.id}, {"installed", p.version}, {"available", p.available}});
  }
  // Empty versions are left out instead of written as "". Only failed items carry a code.
  auto item = [](const InstallItem& i, bool with_code) {
    json j{{"source", i.source}, {"id", i.id}, {"title", cut_utf8(i.title, TITLE_MAX_BYTES)}};
    if (!i.from.empty()) j["from"] = i.from;
    if (!i.to.empty()) j["to"] = i.to;
    j["result"] = cut_utf8(i.result, TITLE_MAX_BYTES);
    if (with_code) j["code"] = i.code;
    return j;
  };
  for (const auto& i : r.installed) installed.push_back(item(i, false));
  for (const auto& i : r.failed) failed.push_back(item(i, true));
  for (const auto& i : r.skipped) skipped.push_back(item(i, false));
  for (const auto& e : r.errors) {
    errors.push_back({{"source", e.source}, {"code", e.code}, {"message", cut_utf8(e.message, MESSAGE_MAX_BYTES)}});
  }
  // The position in this list is the index used by part() and by the groups given to fit_line: 0
  // and 1 are what was pending, 2 to 5 the outcome. A new list must be added in all of these
  // places. The pointers refer to the vectors above, which must not change from here on.
  const std::vector<const std::vector<json>*> lists{&windows, &programs, &installed, &failed, &skipped, &errors};
  std::vector<std::size_t> keep;
  for (const auto* l : lists) keep.push_back(l->size());
  auto render = [&](const std::vector<std::size_t>& kept) {
    auto part = [&](std::size_t i) {
      // Built from a vector, so a list cut down to nothing is still written as [] and not as null.
      return json(std::vector<json>(lists[i]->begin(), lists[i]->begin() + kept[i]));
    };
    std::size_t omitted = 0;
    // Tells a reader that the lists are incomplete: with 30 Windows updates of which 12 are kept,
    // and all else whole, this is 18 while "pending" still says 30.
    for (std::size_t i = 0; i < lists.size(); ++i) omitted += lists[i]->size() - kept[i];
    json line = json::object();
    line["schema"] = 1;
    line["computer"] = computer;
    line["time"] = time_utc;
    line["version"] = version;
    line["pending"] = {{"windows", r.windows.size()}, {"programs", r.programs.size()},
                       {"pinned", r.pinned},          {"dell", r.dell},
                       {"lenovo", r.lenovo},          {"office", r.office ? 1 : 0}};
    line["windows"] = part(0);
    line["programs"] = part(1);
    line["installed"] = part(2);
    line["failed"] = part(3);
    line["skipped"] = part(4);
    line["restart"] = {{"needed", r.restart_needed},
                       {"pending_before", r.restart_pending_before},
                       {"state", r.restart.state},
                       {"time", r.restart.time_local},
                       {"detail", cut_utf8(r.restart.detail, MESSAGE_MAX_BYTES)}};
    line["errors"] = part(5);
    line["omitted"] = omitted;
    // Replaces bytes that are not UTF-8, where the default handler would throw and cost the whole
    // report.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // What went in and what went wrong matter more to a fleet's tools than the lists of what was
  // pending, whose counts stay in "pending" anyway: those two give up their entries first.
  return detail::fit_line(keep, {{{0, 1}, {}}, {{2, 3, 4, 5}, {}}}, render, max_bytes);
}

std::string unattended_summary(const UnattendedReport& r) {
  if (r.refused) {
    // A refusal carries its reason as the first error, which is how refused_report builds it.
    return "Automatische Installation nicht ausgefuehrt: " +
           (r.errors.empty() ? std::string("unbekannter Grund") : r.errors.front().message);
  }
  std::string text = "Automatische Installation beendet: " + std::to_string(r.installed.size()) +
                     " installiert, " + std::to_string(r.failed.size()) + " fehlgeschlagen";
  if (!r.skipped.empty()) text += ", " + std::to_string(r.skipped.size()) + " uebersprungen";
  // Counts the entries in errors, so a source with two entries would count twice.
  if (!r.errors.empty()) text += ", " + std::to_string(r.errors.size()) + " Quelle(n) ohne Antwort";
  text += ".";
  // The detail is a whole sentence from the restart step, such as restart_never's, so it follows
  // the full stop.
  if (r.restart_needed) text += " " + r.restart.detail;
  return text;
}

// A report for a run that ended before it began. The flag leads to the exit code for nothing done,
// and the single error gives both the JSON line and the summary their reason. The restart state is
// "none" because this run caused no need for one.
UnattendedReport refused_report(const std::string& source, const std::string& code,
                                const std::string& reason, bool restart_pending) {
  UnattendedReport r;
  r.refused = true;
  r.errors.push_back({source, code, reason});
  r.restart_pending_before = restart_pending;
  r.restart = {"none", "", ""};
  return r;
}

// --- the lock ---

LockWait wait_for_operation_lock(const std::function<int()>& try_lock,
                                 const std::function<double()>& now,
                                 const std::function<void(double)>& sleep, double patience) {
  // The clock, the sleep and the attempt are passed in, so the loop touches no real time itself.
  // The lock is tried before the time is checked: even with a patience of 0 there is one attempt.
  const double start = now();
  for (;;) {
    const int got = try_lock();
    if (got == 0) return LockWait::Acquired;
    // Gives up at once, since waiting would not change this answer. Any result other than 0 and 2
    // counts as busy and is tried again.
    if (got == 2) return LockWait::Untrusted;
    const double waited = now() - start;
    // A clock set back counts as no time passed.
    if (waited >= patience) return LockWait::TimedOut;
    // The last sleep is shortened to what is left: with a patience of 10 and 9.5 seconds gone it
    // lasts at most half a second, and then one more attempt follows.
    sleep(std::min(WINDOW_POLL_SECONDS, patience - std::max(0.0, waited)));
  }
}

// --- the task's copy of the exclusions ---

namespace {
constexpr const char* IDS = "WingetExcludedIds";
constexpr const char* SOURCES = "WingetExcludedSources";
constexpr const char* KBS = "WindowsExcludedKbs";
}  // namespace

InstallExclusions read_install_exclusions() {
  InstallExclusions x;
  // Each list is read on its own, so one that is absent or unreadable comes out empty without
  // taking the others along.
  auto list = [](const char* name) {
    try {
      const auto text =
          platform::registry_read_string(platform::RegistryRoot::LocalMachine, std::string(INSTALL_KEY), name);
      return text ? settings_store::_decode_json_list(*text) : std::vector<std::string>();
    } catch (...) {
      return std::vector<std::string>();
    }
  };
  x.winget_ids = list(IDS);
  x.winget_sources = list(SOURCES);
  // Brought into the settings' common form, so that entries written differently can be compared.
  for (const auto& kb : list(KBS)) x.windows_kbs.push_back(settings_store::normalize_windows_kb(kb));
  return x;
}

std::optional<std::string> read_install_running_since() {
  try {
    auto v = platform::registry_read_string(platform::RegistryRoot::LocalMachine, std::string(INSTALL_KEY),
                                            std::string(RUNNING_SINCE_VALUE));
    // Text that is no time of day is treated like a missing value, so callers can rely on HH:MM.
    if (v && v->size() == 5 && hour_minute(*v)) return v;
  } catch (...) {
  }
  return std::nullopt;
}

// The text is stored unchecked; one that is not HH:MM is ignored by read_install_running_since. A
// failed write is swallowed, so the marker cannot stop an installation, but an older value may
// then remain.
void write_install_running_since(const std::string& hh_mm) {
  try {
    platform::registry_write_string(platform::RegistryRoot::LocalMachine, std::string(INSTALL_KEY),
                                    std::string(RUNNING_SINCE_VALUE), hh_mm);
  } catch (...) {
  }
}

// A failure is swallowed here too, so the marker can outlive its run and is no proof that one is
// still going.
void clear_install_running_since() {
  try {
    platform::registry_delete_value(platform::RegistryRoot::LocalMachine, std::string(INSTALL_KEY),
                                    std::string(RUNNING_SINCE_VALUE));
  } catch (...) {
  }
}

}  // namespace engine
