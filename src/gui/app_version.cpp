// The Windows version panel: the installed release, the search for a newer one and the upgrade,
// from Windows 11 through Windows Update, from Windows 10 through Microsoft's Installation
// Assistant.
#include <memory>
#include <mutex>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "engine/feature_upgrade.h"
#include "engine/restore_point.h"
#include "engine/windows_version.h"
#include "gui/app.h"

namespace gui {
namespace {

constexpr int RELEASES_TIMEOUT_SECONDS = 30;
constexpr int FIRST_POLL_MS = 60 * 1000;
constexpr int NEXT_POLL_MS = 30 * 1000;
// The log line of a phase is written again once the percentage has moved on by this much.
constexpr int LOG_EVERY_PCT = 10;

std::string version_line(const engine::WindowsVersionInfo& info) {
  return "Installiert: " + info.product + " " + info.display_version + " (Build " +
         std::to_string(info.build) + "." + std::to_string(info.ubr) + ")";
}

std::string join(const std::vector<std::string>& items, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < items.size(); ++i) {
    if (i > from) out += ", ";
    out += items[i];
  }
  return out;
}

// The text a message shows for a failure; its diagnostic form when it carries none.
std::string failure_text(const std::exception_ptr& err) {
  try {
    std::rethrow_exception(err);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    return text.empty() ? engine::diagnostic_form(e) : text;
  } catch (...) {
    return "unbekannter Fehler";
  }
}

// What a code the failure names means: the upgrade goes through Windows Update's agent, and its
// downloads through WinHTTP.
std::optional<engine::Explanation> failure_explanation(const std::exception_ptr& err) {
  try {
    std::rethrow_exception(err);
  } catch (const std::exception& e) {
    return engine::explain_failure(engine::CodeSource::WindowsUpdate, e);
  } catch (...) {
    return std::nullopt;
  }
}

bool is_not_offered(const std::exception_ptr& err) {
  try {
    std::rethrow_exception(err);
  } catch (const engine::FeatureUpdateNotOffered&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string restore_point_description(const std::string& ver) {
  return "Vor Windows-Upgrade auf " + ver;
}

std::string phase_label(const std::string& phase) {
  return phase == "download" ? "Download" : "Installation";
}

// The release the Windows Update road installs: the chosen one until Windows Update names the one
// it offers. Set by the worker, read by the worker's progress texts and by the final step.
class CurrentRelease {
 public:
  explicit CurrentRelease(std::string name) : name_(std::move(name)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return name_;
  }
  void set(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
  }

 private:
  mutable std::mutex mutex_;
  std::string name_;
};

}  // namespace

VersionEngine real_version_engine() {
  VersionEngine e;
  e.get_windows_version_info = [] { return engine::get_windows_version_info(); };
  e.get_windows_releases = [](int timeout) { return engine::get_windows_releases(timeout); };
  e.check_win11_requirements = [] { return engine::check_win11_requirements(); };
  e.create_restore_point = [](const std::string& description) {
    return engine::create_restore_point(description);
  };
  e.install_windows_feature_update =
      [](const std::vector<std::string>& versions, const engine::LogCallback& log_cb,
         const engine::FeatureProgress& progress_cb, const engine::FeatureFound& found_cb) {
        return engine::install_windows_feature_update(versions, log_cb, progress_cb, found_cb);
      };
  e.run_windows_feature_upgrade = [](const engine::LogCallback& log_cb) {
    return engine::run_windows_feature_upgrade(log_cb);
  };
  e.windows_upgrade_running = [] { return engine::windows_upgrade_running(); };
  return e;
}

void App::_build_windows_version_panel(TabKey parent) {
  std::string line;
  try {
    line = version_line(services_.version.get_windows_version_info());
  } catch (...) {
    line = "Installierte Windows-Version konnte nicht gelesen werden";
  }
  Ui::VersionPanelRequest r;
  r.parent = parent;
  r.version_text = line;
  r.check_label = "Neue Windows-Version suchen";
  r.check_command = [this] { _check_windows_version(); };
  r.upgrade_label = "Upgrade starten";
  r.upgrade_command = [this] { _start_windows_upgrade(); };
  ui_.build_windows_version_panel(r);
  _winver_latest.reset();
  _winver_candidates.clear();
  _winver_is_win10 = false;
}

// Neither guarded by the busy state nor setting it: a search only reads.
void App::_check_windows_version() {
  _log("Suche nach neuer Windows-Version ...");
  start_worker([this] {
    std::optional<engine::WindowsVersionInfo> info;
    std::vector<engine::WindowsFeatureRelease> releases;
    std::optional<std::string> err;
    try {
      engine::WindowsVersionInfo read = services_.version.get_windows_version_info();
      releases = services_.version.get_windows_releases(RELEASES_TIMEOUT_SECONDS);
      info = std::move(read);
    } catch (...) {
      releases.clear();
      err = failure_text(std::current_exception()) +
            engine::explanation_log_suffix(failure_explanation(std::current_exception()));
    }
    post([this, info = std::move(info), releases = std::move(releases), err = std::move(err)] {
      _on_windows_version_checked(info, releases, err);
    });
  });
}

void App::_on_windows_version_checked(std::optional<engine::WindowsVersionInfo> info,
                                      std::vector<engine::WindowsFeatureRelease> releases,
                                      std::optional<std::string> err) {
  if (err || !info || releases.empty()) {
    _log("Windows-Versionssuche fehlgeschlagen: " +
         (err ? *err : std::string("keine Daten von Microsoft")));
    return;
  }
  const engine::WindowsFeatureRelease latest = releases.front();
  const std::string base = version_line(*info);
  _winver_base = base;
  _winver_is_win10 = info->build < engine::WIN11_FIRST_BUILD;
  _winver_candidates.clear();
  for (const auto& r : engine::newer_windows_releases(*info, releases)) {
    _winver_candidates.push_back(r.display_version);
  }
  if (_winver_upgrade_started && *_winver_upgrade_started == latest.display_version) {
    _winver_latest = latest;
    _show_upgrade_started(latest.display_version);
  } else if (_winver_is_win10) {
    _winver_latest = latest;
    ui_.set_text(Role::winver_label, base + "  |  Verfuegbar: Windows 11 " + latest.display_version);
    _set_winver_upgrade_ready(true);
    _log("Upgrade auf Windows 11 " + latest.display_version + " moeglich.");
  } else if (!_winver_candidates.empty()) {
    _winver_latest = latest;
    ui_.set_text(Role::winver_label, base + "  |  Neu verfuegbar: " + latest.display_version);
    _set_winver_upgrade_ready(true);
    _log("Neue Windows-Version verfuegbar: " + latest.display_version + " (Build " +
         std::to_string(latest.build) + ").");
    if (_winver_candidates.size() > 1) {
      _log("Falls Windows Update sie fuer diesen PC noch nicht anbietet, wird automatisch die "
           "neueste angebotene Version genommen (" +
           join(_winver_candidates, 1) + ").");
    }
  } else {
    _winver_latest.reset();
    _winver_candidates.clear();
    ui_.set_text(Role::winver_label, base + "  |  Aktuell");
    _set_winver_upgrade_ready(false);
    _log("Windows ist auf dem neuesten Stand (" + info->display_version +
         "). Hinweis: Versionen nur fuer neue Hardware (z.B. 26H1) werden fuer bestehende PCs "
         "nicht angeboten.");
  }
}

void App::_start_windows_upgrade() {
  if (_guard_busy() || !_winver_latest) return;
  const std::string ver = _winver_latest->display_version;
  _set_busy(true, "Pruefe Voraussetzungen ...");
  start_worker([this, ver] {
    std::vector<std::string> problems;
    try {
      problems = services_.version.check_win11_requirements();
    } catch (...) {
      // A check that cannot run reports no problem; the upgrade itself then decides. Above all the
      // busy state must end.
      problems.clear();
    }
    post([this, ver, problems = std::move(problems)] { _confirm_windows_upgrade(ver, problems); });
  });
}

void App::_confirm_windows_upgrade(const std::string& ver,
                                   const std::vector<std::string>& problems) {
  _set_busy(false, "Bereit.");
  if (!problems.empty()) {
    std::string text = "Dieser PC erfuellt die Voraussetzungen fuer Windows 11 nicht:\n";
    for (const auto& p : problems) text += "\n- " + p;
    ui_.show_warning(text);
    return;
  }
  std::string question = "Upgrade auf Windows 11 " + ver + " starten?\n\n";
  question += _winver_is_win10
                  ? "Der offizielle Installationsassistent von Microsoft wird geladen und "
                  : "Das Upgrade wird direkt ueber Windows Update von Microsoft geladen und ";
  question +=
      "fuehrt ein In-Place-Upgrade durch. Programme, Einstellungen und Daten bleiben erhalten.\n\n"
      "Der Fortschritt wird in Prozent angezeigt. Je nach Internetverbindung dauert es 30-90 "
      "Minuten. Am Ende ist ein Neustart noetig.\n\n";
  if (!_winver_is_win10 && _winver_candidates.size() >= 2) {
    question += "Bietet Windows Update " + ver +
                " fuer diesen PC noch nicht an, wird automatisch die neueste angebotene Version "
                "installiert (" +
                join(_winver_candidates, 1) + ").\n\n";
  }
  question += "Tipp: Vorher eine Datensicherung anlegen.";
  if (!ui_.ask_yes_no(question)) return;

  if (!_winver_is_win10) {
    _run_feature_update(ver);
    return;
  }
  _set_busy(true, "Upgrade auf " + ver + " wird gestartet ...", BusyKind::installation);
  start_worker([this, ver] {
    try {
      // A safety net only: whatever it answers, the upgrade goes on.
      services_.version.create_restore_point(restore_point_description(ver));
    } catch (...) {
    }
    std::exception_ptr err;
    try {
      services_.version.run_windows_feature_upgrade(
          [this](const std::string& line) { post_log(line); });
    } catch (...) {
      err = std::current_exception();
    }
    post([this, ver, err] { _on_windows_upgrade_started(ver, err); });
  });
}

void App::_run_feature_update(const std::string& ver) {
  _set_busy(true, "Upgrade auf " + ver + ": Suche bei Windows Update ...",
            BusyKind::installation);
  _write_event(engine::EventKind::FeatureUpgradeStart, platform::EventType::Information,
               "Upgrade auf " + ver + ": Suche bei Windows Update ...");
  // Percentages from here on; the busy flag stays set.
  ui_.progress_determinate(0);
  _show_reboot_notice("Windows-Upgrade auf " + ver + " laeuft. Bitte noch NICHT neu starten.",
                      false);
  _feature_update_versions =
      _winver_candidates.empty() ? std::vector<std::string>{ver} : _winver_candidates;
  _feature_update_logged_pct = {{"download", -LOG_EVERY_PCT}, {"install", -LOG_EVERY_PCT}};
  auto current = std::make_shared<CurrentRelease>(ver);
  start_worker([this, ver, versions = _feature_update_versions, current] {
    try {
      // Named after the release chosen, not the one found: the point is made before the search.
      services_.version.create_restore_point(restore_point_description(ver));
    } catch (...) {
    }
    bool reboot = false;
    std::exception_ptr err;
    try {
      const auto result = services_.version.install_windows_feature_update(
          versions, [this](const std::string& line) { post_log(line); },
          [this, current](const std::string& phase, int pct) {
            const int total = pct / 2 + (phase == "install" ? 50 : 0);
            const std::string status = "Upgrade auf " + current->get() + ": " +
                                       phase_label(phase) + " " + std::to_string(pct) +
                                       " % (gesamt " + std::to_string(total) + " %)";
            post([this, phase, pct, total, status] {
              _on_feature_update_progress(phase, pct, total, status);
            });
          },
          [this, current](const std::string& found) {
            current->set(found);
            post([this, found] {
              _show_reboot_notice(
                  "Windows-Upgrade auf " + found + " laeuft. Bitte noch NICHT neu starten.", false);
            });
          });
      reboot = result.second;
    } catch (...) {
      err = std::current_exception();
    }
    post([this, current, reboot, err] { _on_feature_update_done(current->get(), reboot, err); });
  });
}

void App::_on_feature_update_progress(const std::string& phase, int pct, int total,
                                      const std::string& status) {
  ui_.progress_determinate(total);
  ui_.set_text(Role::status_label, status);
  int& last = _feature_update_logged_pct.try_emplace(phase, -LOG_EVERY_PCT).first->second;
  if (pct >= last + LOG_EVERY_PCT || pct == 100) {
    last = pct;
    _log(phase_label(phase) + ": " + std::to_string(pct) + " %");
  }
}

void App::_on_feature_update_done(const std::string& ver, bool reboot,
                                  std::exception_ptr err) {
  _set_busy(false, "Bereit.");
  {
    engine::HistoryRecord record;
    record.source = std::string(engine::HISTORY_SOURCE_FEATURE_UPGRADE);
    record.title = "Funktionsupdate auf Windows 11 " + ver + " ueber Windows Update";
    record.to_version = ver;
    record.result = std::string(err      ? engine::HISTORY_RESULT_FAILED
                                : reboot ? engine::HISTORY_RESULT_REBOOT
                                         : engine::HISTORY_RESULT_OK);
    if (err) record.message = failure_text(err);
    _record_history(std::move(record));
  }
  if (err) {
    ui_.set_visible(Role::reboot_banner, false);
    if (is_not_offered(err)) {
      // The releases this run asked Windows Update for, whatever a search since then has found.
      const std::string offered = join(_feature_update_versions.empty()
                                           ? std::vector<std::string>{ver}
                                           : _feature_update_versions);
      const std::string msg =
          "Windows Update bietet fuer diesen PC derzeit keine neuere Windows-Version an "
          "(gesucht: " +
          offered +
          "). Microsoft verteilt neue Versionen schrittweise - bitte spaeter erneut versuchen.";
      _log(msg);
      ui_.show_info(msg);
      return;
    }
    const std::string text = failure_text(err);
    const auto explanation = failure_explanation(err);
    ui_.set_text(Role::status_label, "Fehlgeschlagen: Upgrade auf " + ver);
    _log("Upgrade auf " + ver + " fehlgeschlagen: " + text +
         engine::explanation_log_suffix(explanation));
    ui_.show_error("Upgrade auf " + ver + " fehlgeschlagen:\n" + text +
                   engine::explanation_paragraph(explanation));
    return;
  }
  // Whatever restart flag the engine reported: a feature update always ends in a restart.
  _show_upgrade_started(ver);
  _log("Upgrade auf Windows 11 " + ver + " ist installiert. Zum Abschliessen jetzt neu starten.");
  _show_reboot_notice("Windows-Upgrade auf " + ver +
                          " ist vorbereitet - jetzt neu starten, um die Installation "
                          "abzuschliessen (dauert einige Minuten).",
                      true);
}

void App::_show_upgrade_started(const std::string& ver) {
  _winver_upgrade_started = ver;
  _set_winver_upgrade_ready(false);
  std::string base = _winver_base;
  if (base.empty()) {
    base = ui_.text(Role::winver_label);
    if (const auto bar = base.find("  |  "); bar != std::string::npos) base.erase(bar);
  }
  ui_.set_text(Role::winver_label, base + "  |  Upgrade auf " + ver + " gestartet");
}

void App::_on_windows_upgrade_started(const std::string& ver, std::exception_ptr err) {
  // The assistant works on by itself: other operations may run meanwhile.
  _set_busy(false, "Bereit.");
  if (err) {
    const std::string text = failure_text(err);
    const auto explanation = failure_explanation(err);
    ui_.set_text(Role::status_label, "Fehlgeschlagen: Upgrade auf " + ver + " nicht gestartet");
    _log("Upgrade konnte nicht gestartet werden: " + text +
         engine::explanation_log_suffix(explanation));
    _show_error_event(engine::EventKind::FeatureUpgradeStart,
                      "Upgrade konnte nicht gestartet werden:\n" + text +
                          engine::explanation_paragraph(explanation));
    engine::HistoryRecord record;
    record.source = std::string(engine::HISTORY_SOURCE_FEATURE_UPGRADE);
    record.title = "Upgrade auf Windows 11 " + ver;
    record.to_version = ver;
    record.result = std::string(engine::HISTORY_RESULT_FAILED);
    record.message = text;
    _record_history(std::move(record));
    return;
  }
  _show_upgrade_started(ver);
  const std::string started = "Upgrade auf Windows 11 " + ver +
                              " laeuft im Hintergrund. Windows meldet sich, wenn ein Neustart "
                              "noetig ist.";
  _log(started);
  _write_event(engine::EventKind::FeatureUpgradeStart, platform::EventType::Information, started);
  {
    engine::HistoryRecord record;
    record.source = std::string(engine::HISTORY_SOURCE_FEATURE_UPGRADE);
    record.title = "Upgrade auf Windows 11 " + ver;
    record.to_version = ver;
    record.result = std::string(engine::HISTORY_RESULT_STARTED);
    record.message = started;
    _record_history(std::move(record));
  }
  _show_reboot_notice("Windows-Upgrade auf " + ver +
                          " wird im Hintergrund heruntergeladen und vorbereitet. Bitte noch "
                          "NICHT neu starten.",
                      false);
  ui_.after(FIRST_POLL_MS, [this, ver] { _poll_windows_upgrade(ver); });
}

void App::_poll_windows_upgrade(const std::string& ver) {
  start_worker([this, ver] {
    bool running = true;
    try {
      running = services_.version.windows_upgrade_running();
    } catch (...) {
      // Cannot tell: keep waiting rather than asking for a restart too early.
      running = true;
    }
    post([this, ver, running] { _on_windows_upgrade_poll(ver, running); });
  });
}

void App::_on_windows_upgrade_poll(const std::string& ver, bool running) {
  if (running) {
    ui_.after(NEXT_POLL_MS, [this, ver] { _poll_windows_upgrade(ver); });
    return;
  }
  _log("Upgrade auf Windows 11 " + ver + " ist vorbereitet. Zum Abschliessen jetzt neu starten.");
  _show_reboot_notice("Windows-Upgrade auf " + ver +
                          " ist vorbereitet - jetzt neu starten, um die Installation "
                          "abzuschliessen.",
                      true);
}

}  // namespace gui
