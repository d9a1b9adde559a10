// The unattended installation's run: the sources asked side by side, then installed in the
// window's order, through the same engine functions, each failure recorded and the next source run.
#include <algorithm>
#include <deque>
#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "engine/restore_point.h"
#include "engine/side_by_side.h"
#include "engine/unattended.h"
#include "engine/unattended_log.h"
#include "platform/files.h"
#include "engine/vendor_common.h"
#include "platform/environment.h"

namespace engine {

namespace {

std::string code_of(const std::exception& e) {
  if (const auto* start = dynamic_cast<const StartFailure*>(&e)) return std::to_string(start->code());
  if (dynamic_cast<const TimeoutFailure*>(&e)) return "timeout";
  return "error";
}

SilentCheckError source_error(const std::string& source, const std::exception& e, CodeSource cs) {
  std::string text = e.what();
  if (text.empty()) text = diagnostic_form(e);
  return {source, code_of(e), text + explanation_log_suffix(explain_failure(cs, e))};
}

std::string hex32(std::uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
  return s;
}

std::string explained(const std::optional<Explanation>& e) {
  if (!e) return {};
  return std::string(e->cause) + " " + std::string(e->remedy);
}

constexpr const char* NOT_UPGRADABLE_REASON =
    "Erlaubt kein automatisches Update - bitte ueber die vom Hersteller vorgesehene Methode aktualisieren";

bool same_key(std::string_view a, std::string_view b) {
  return detail::lower_ascii(a) == detail::lower_ascii(b);
}

// A source whose scan failed: its error was recorded and logged with its scan's lines.
struct SourceFailed {};

}  // namespace

UnattendedPorts real_unattended_ports() {
  UnattendedPorts p;
  p.restart = nullptr;  // the machine's restart (carry_out_restart), with the run's log
  p.list_windows_updates = [](bool online, const std::vector<std::string>& excluded) {
    return list_windows_updates(online, nullptr, excluded);
  };
  p.install_windows_updates = [](const std::vector<std::string>& keys, bool online, const LogCallback& log) {
    return install_windows_updates(keys, online, log);
  };
  p.dell_available = [] { return dell_command_update_available(); };
  p.list_dell_updates = [] { return list_dell_updates(); };
  p.apply_dell_updates = [](const std::vector<std::string>& types, const LogCallback& log) {
    return run_dcu_apply_updates(log, types);
  };
  p.lenovo_available = [] { return lenovo_updates_available(); };
  p.list_lenovo_updates = [] { return list_lenovo_updates(); };
  p.install_lenovo_updates = [](const std::vector<std::string>& ids, const LogCallback& log) {
    return install_lenovo_updates(ids, log);
  };
  p.list_winget_upgrades = [](const std::vector<std::string>& ids, const std::vector<std::string>& sources) {
    return list_winget_upgrades(nullptr, ids, sources);
  };
  p.list_winget_pins = [] { return list_winget_pins(); };
  p.run_winget_upgrade = [](const std::string& id, const LogCallback& log) {
    return run_winget_upgrade(id, log);
  };
  p.office_info = [] { return office_c2r_info(); };
  p.office_update_available = [](const OfficeC2RInfo& info) { return office_c2r_update_available(info); };
  p.run_office_update = [](const LogCallback& log) { return run_office_c2r_update(log); };
  p.create_restore_point = [](const std::string& d) { return create_restore_point(d); };
  return p;
}

MachineConditions read_machine_conditions() {
  MachineConditions m;
  m.power = platform::power_status();
  m.cost = platform::connection_cost();
  m.restart = platform::pending_restart();
#ifdef CORVANE_SIMULATED_MACHINE
  // Test builds only (never the release): the simulated PC's scenario stands in for the power
  // and network answers, which Wine and the POSIX stand-in cannot be told.
  if (const auto file = platform::get_env("FAKEWIN_SCENARIO"); file && !file->empty()) {
    std::string text;
    platform::read_file(*file, text, 1u << 20);
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_object()) {
      if (const auto power = doc.find("power"); power != doc.end() && power->is_object()) {
        m.power.known = true;
        m.power.on_battery = power->value("battery", false);
        if (power->contains("charge")) m.power.charge_percent = power->value("charge", 0);
      }
      if (const auto net = doc.find("network"); net != doc.end() && net->is_object()) {
        m.cost = net->value("metered", false) ? platform::ConnectionCost::Metered
                                              : platform::ConnectionCost::Unrestricted;
      }
    }
  }
#endif
  return m;
}

namespace {

// What the scan found of each source, before anything is installed. Each source's thread writes
// only its own members; the install steps read them once every source has ended.
struct ScanFindings {
  std::optional<SilentCheckError> windows_error, dell_error, lenovo_error, winget_error,
      office_error;
  std::vector<WindowsUpdate> windows;
  bool dell_present = false;
  std::vector<DellUpdate> dell;
  bool lenovo_present = false;
  std::vector<LenovoUpdate> lenovo;
  std::vector<WingetUpgrade> winget_listed;
  std::vector<WingetPin> pins;
  std::optional<std::size_t> pinned;
  std::optional<OfficeC2RInfo> office;
  std::optional<std::string> office_newer;
};

// Every source the options name, asked side by side (scan_side_by_side, as the window and the
// daily check ask theirs): the run waits about as long as its slowest source rather than the sum
// of them. A source's failure is recorded for its own install step and stops no other source; its
// lines reach `log` as one block when it ends, never two blocks at once.
ScanFindings scan_sources(const InstallSources& s, const InstallExclusions& x,
                          const UnattendedPorts& ports, const LogCallback& log,
                          const TimedLogCallback& log_at) {
  ScanFindings f;
  std::vector<ScanSource> sources;
  // With a log that takes the time, each line keeps the time it was written, not the time its
  // source ended.
  std::deque<std::vector<std::string>> times;
  // Runs `body` with the source's own log; a failure is kept as the source's error and logged
  // among its lines.
  const auto source = [&times, &log_at](std::optional<SilentCheckError>& error, const char* name,
                                        CodeSource cs, const char* failed_line,
                                        std::function<void(const LogCallback&)> body) {
    std::vector<std::string>& stamps = times.emplace_back();
    return ScanSource{[&error, &stamps, &log_at, name, cs, failed_line, body = std::move(body)](
                          const CancelEvent&, const LogCallback& lines) {
      const LogCallback source_log = [&](const std::string& text) {
        if (log_at) stamps.push_back(local_timestamp());
        lines(text);
      };
      try {
        body(source_log);
      } catch (const std::exception& e) {
        error = source_error(name, e, cs);
        source_log(failed_line + error->message);
      }
    }};
  };
  if (s.windows || s.drivers) {
    // The standard search, or the online one with drivers when they are asked for.
    const bool online = s.drivers;
    sources.push_back(source(f.windows_error, "windows_update", CodeSource::WindowsUpdate,
                             "Windows Update fehlgeschlagen: ", [&, online](const LogCallback& l) {
      l(online ? "Suche nach Windows-Updates und Treibern (online) ..." : "Suche nach Windows-Updates ...");
      f.windows = windows_updates_for(ports.list_windows_updates(online, x.windows_kbs), s);
      l(std::to_string(f.windows.size()) + " Windows-Update(s) ausstehend.");
    }));
  }
  if (s.dell) {
    sources.push_back(source(f.dell_error, "dell", CodeSource::Dell, "Dell-Updates fehlgeschlagen: ",
                             [&](const LogCallback& l) {
      if (!ports.dell_available()) return;
      l("Suche nach Dell-Updates ...");
      f.dell = ports.list_dell_updates();
      f.dell_present = true;
    }));
  }
  if (s.lenovo) {
    sources.push_back(source(f.lenovo_error, "lenovo", CodeSource::Lenovo,
                             "Lenovo-Updates fehlgeschlagen: ", [&](const LogCallback& l) {
      if (!ports.lenovo_available()) return;
      l("Suche nach Lenovo-Updates ...");
      f.lenovo = ports.list_lenovo_updates();
      f.lenovo_present = true;
    }));
  }
  if (s.programs) {
    // What the silent check counts, without pins and ids the client cut short.
    sources.push_back(source(f.winget_error, "winget", CodeSource::Winget, "winget fehlgeschlagen: ",
                             [&](const LogCallback& l) {
      l("Suche nach Programm-Updates (winget) ...");
      f.winget_listed = ports.list_winget_upgrades(x.winget_ids, x.winget_sources);
      try {
        const WingetPins found = ports.list_winget_pins();
        if (!found.supported) l(found.note);
        f.pins = found.pins;
        f.pinned = f.pins.size();
      } catch (const std::exception& e) {
        l(std::string("winget-Pins konnten nicht gelesen werden: ") + e.what());
      }
    }));
  }
  if (s.office) {
    sources.push_back(source(f.office_error, "office", CodeSource::Installer,
                             "Office-Update fehlgeschlagen: ", [&](const LogCallback& l) {
      f.office = ports.office_info();
      if (!f.office) return;
      l("Pruefe Office (Click-to-Run) ...");
      f.office_newer = ports.office_update_available(*f.office);
      if (!f.office_newer) {
        l("Office ist aktuell (Build " + f.office->version + ") oder die Online-Pruefung war nicht moeglich.");
      }
    }));
  }
  // Nobody cancels the unattended run; every source runs to its end or its own time-out.
  scan_side_by_side(sources, nullptr, [&](ScanSourceEnd&& end) {
    const std::vector<std::string>& stamps = times[end.index];
    for (std::size_t i = 0; i < end.lines.size(); ++i) {
      if (log_at && i < stamps.size()) {
        log_at(stamps[i], end.lines[i]);
      } else {
        log(end.lines[i]);
      }
    }
  });
  return f;
}

}  // namespace

UnattendedReport run_unattended_install(const InstallOptions& options, const RunGate& gate,
                                        const InstallExclusions& x, bool restore_point,
                                        const UnattendedPorts& ports, const LogCallback& log_cb,
                                        const TimedLogCallback& log_at) {
  const LogCallback log = [&](const std::string& line) {
    if (log_cb) log_cb(line);
  };
  UnattendedReport r;
  r.restart_pending_before = gate.restart_pending;
  bool reboot = false;
  const InstallSources& s = options.sources;
  if (gate.restart_pending) log("Ein Neustart steht bereits aus; Windows-Updates werden trotzdem versucht.");

  if (restore_point) {
    log("Erstelle Wiederherstellungspunkt ...");
    const auto [ok, text] = ports.create_restore_point("Corvane: Automatische Installation");
    log(ok ? "Wiederherstellungspunkt erstellt." : "Wiederherstellungspunkt nicht erstellt: " + text);
    if (!ok) r.errors.push_back({"restore_point", "error", text});
  }

  // First every source is asked, side by side; then the installations run one after another in
  // the window's order, since installers of different sources must not run at the same time.
  ScanFindings f = scan_sources(s, x, ports, log, log_at);

  if (s.windows || s.drivers) {
    const bool online = s.drivers;
    try {
      if (f.windows_error) throw SourceFailed{};
      r.windows = std::move(f.windows);
      if (!r.windows.empty()) {
        std::vector<std::string> keys;
        for (const auto& u : r.windows) keys.push_back(u.kb);
        log("Installiere " + std::to_string(keys.size()) + " Windows-Update(s) ...");
        const WindowsUpdateInstallResult res = ports.install_windows_updates(keys, online, log);
        if (res.reboot_required) reboot = true;
        for (const auto& u : r.windows) {
          InstallItem it{u.is_driver ? "drivers" : "windows", u.kb, u.title, "", "", "", "", ""};
          auto found = std::find_if(res.results.begin(), res.results.end(),
                                    [&](const auto& kv) { return same_key(kv.first, u.kb); });
          it.result = found == res.results.end() ? "Kein Ergebnis" : found->second;
          const bool ok = it.result.rfind("Erfolgreich", 0) == 0;
          if (!ok) {
            auto h = std::find_if(res.hresults.begin(), res.hresults.end(),
                                  [&](const auto& kv) { return same_key(kv.first, u.kb); });
            it.code = h == res.hresults.end() ? it.result : h->second;
            it.explanation = explained(explain_code(CodeSource::WindowsUpdate, it.code));
          }
          log("[" + u.kb + "] " + u.title + ": " + it.result + (it.code.empty() ? "" : " (" + it.code + ")"));
          (ok ? r.installed : r.failed).push_back(std::move(it));
        }
      }
    } catch (const SourceFailed&) {
      r.errors.push_back(*f.windows_error);
    } catch (const std::exception& e) {
      r.errors.push_back(source_error("windows_update", e, CodeSource::WindowsUpdate));
      log("Windows Update fehlgeschlagen: " + r.errors.back().message);
    }
  }

  // Dell: dcu-cli applies all it found; BIOS and firmware only on mains power.
  if (s.dell) {
    try {
      if (f.dell_error) throw SourceFailed{};
      if (f.dell_present) {
        const std::vector<DellUpdate>& found = f.dell;
        std::vector<DellUpdate> go;
        for (const auto& d : found) {
          if (!gate.firmware_allowed && is_firmware_package(d.type, d.name)) {
            r.skipped.push_back({"dell", d.release, d.name, "", d.version, gate.firmware_reason, "", ""});
            log("[Dell " + d.release + "] " + d.name + " uebersprungen: " + gate.firmware_reason);
          } else {
            go.push_back(d);
          }
        }
        r.dell = found.size();
        if (!go.empty()) {
          log("Installiere " + std::to_string(go.size()) + " Dell-Update(s) ...");
          const std::vector<std::string> types =
              gate.firmware_allowed ? std::vector<std::string>{}
                                    : std::vector<std::string>{"driver", "application", "others"};
          const auto [code, restart] = ports.apply_dell_updates(types, log);
          const bool ok = code == 0 || code == DCU_REBOOT_REQUIRED_CODE;
          if (restart || code == DCU_REBOOT_REQUIRED_CODE || code == DCU_REBOOT_PENDING_CODE) reboot = true;
          for (const auto& d : go) {
            InstallItem it{"dell", d.release, d.name, "", d.version, "", "", ""};
            if (ok) {
              it.result = code == 0 ? "Erfolgreich" : "Erfolgreich (Neustart erforderlich)";
            } else {
              it.result = code == DCU_REBOOT_PENDING_CODE
                              ? "Nicht ausgefuehrt (Neustart ausstehend, Exit-Code 5)"
                              : "Exit-Code " + std::to_string(code);
              it.code = std::to_string(code);
              it.explanation = explained(explain_code(CodeSource::Dell, code));
            }
            (ok ? r.installed : r.failed).push_back(std::move(it));
          }
          log("Dell Command | Update beendet mit Exit-Code " + std::to_string(code) + ".");
        }
      }
    } catch (const SourceFailed&) {
      r.errors.push_back(*f.dell_error);
    } catch (const std::exception& e) {
      r.errors.push_back(source_error("dell", e, CodeSource::Dell));
      log("Dell-Updates fehlgeschlagen: " + r.errors.back().message);
    }
  }

  // Lenovo: the packages LSUClient can install unattended; BIOS and firmware only on mains power.
  if (s.lenovo) {
    try {
      if (f.lenovo_error) throw SourceFailed{};
      if (f.lenovo_present) {
        const std::vector<LenovoUpdate>& found = f.lenovo;
        std::vector<LenovoUpdate> go;
        for (const auto& l : found) {
          if (!l.unattended) {
            r.skipped.push_back({"lenovo", l.id, l.title, "", l.version,
                                 "Nicht unbeaufsichtigt installierbar (Lenovo Vantage/System Update)", "", ""});
          } else if (!gate.firmware_allowed && is_firmware_package(l.type, l.title)) {
            r.skipped.push_back({"lenovo", l.id, l.title, "", l.version, gate.firmware_reason, "", ""});
          } else {
            go.push_back(l);
            continue;
          }
          log("[Lenovo " + l.id + "] " + l.title + " uebersprungen: " + r.skipped.back().result);
        }
        r.lenovo = found.size();
        if (!go.empty()) {
          std::vector<std::string> ids;
          for (const auto& l : go) ids.push_back(l.id);
          log("Installiere " + std::to_string(ids.size()) + " Lenovo-Update(s) ...");
          const LenovoInstallResult res = ports.install_lenovo_updates(ids, log);
          if (res.reboot_required) reboot = true;
          for (const auto& l : go) {
            InstallItem it{"lenovo", l.id, l.title, "", l.version, "Kein Ergebnis", "", ""};
            if (auto found_result = res.results.find(l.id); found_result != res.results.end()) {
              it.result = found_result->second;
            }
            const bool ok = it.result.rfind("Erfolgreich", 0) == 0;
            if (auto p = res.pending_actions.find(l.id); p != res.pending_actions.end()) {
              it.explanation = explained(explain_code(CodeSource::Lenovo, p->second));
              if (!ok) it.code = p->second;
            }
            if (!ok && it.code.empty()) it.code = "error";
            (ok ? r.installed : r.failed).push_back(std::move(it));
          }
        }
      }
    } catch (const SourceFailed&) {
      r.errors.push_back(*f.lenovo_error);
    } catch (const std::exception& e) {
      r.errors.push_back(source_error("lenovo", e, CodeSource::Lenovo));
      log("Lenovo-Updates fehlgeschlagen: " + r.errors.back().message);
    }
  }

  // winget: what the silent check counts, without pins and ids the client cut short.
  if (s.programs) {
    try {
      if (f.winget_error) throw SourceFailed{};
      if (f.pinned) r.pinned = *f.pinned;
      std::vector<WingetUpgrade> held, unresolved;
      r.programs = installable_upgrades(f.winget_listed, f.pins, &held, &unresolved);
      for (const auto& u : held) log("[" + u.id + "] durch winget pin zurueckgehalten.");
      for (const auto& u : unresolved) {
        r.skipped.push_back({"programs", u.id, u.name, u.version, u.available,
                             "ID von winget gekuerzt, nicht eindeutig", "", ""});
        log("[" + u.id + "] uebersprungen: ID von winget gekuerzt, nicht eindeutig.");
      }
      for (const auto& u : r.programs) {
        log("Aktualisiere " + u.id + " (" + u.version + " -> " + u.available + ") ...");
        InstallItem it{"programs", u.id, u.name, u.version, u.available, "", "", ""};
        try {
          const std::uint32_t code = ports.run_winget_upgrade(u.id, log);
          if (code == WINGET_NOT_UPGRADABLE_CODE) {
            // The package's maker allows no upgrade through winget: no retry will change that, so
            // it is listed apart rather than failing every night's run.
            it.result = NOT_UPGRADABLE_REASON;
            r.skipped.push_back(it);
            log("[" + u.id + "] " + it.result);
            continue;
          }
          const bool ok = code == 0 || code == WINGET_REBOOT_REQUIRED_CODE ||
                          code == WINGET_REBOOT_INITIATED_CODE || code == WINGET_UPDATE_NOT_APPLICABLE_CODE;
          if (code == WINGET_REBOOT_REQUIRED_CODE || code == WINGET_REBOOT_INITIATED_CODE) reboot = true;
          it.result = code == 0 ? "Erfolgreich"
                      : code == WINGET_UPDATE_NOT_APPLICABLE_CODE ? "Bereits aktuell"
                      : ok ? "Erfolgreich (Neustart erforderlich)"
                           : "Exit-Code " + hex32(code);
          if (!ok) {
            it.code = hex32(code);
            it.explanation = explained(explain_code(CodeSource::Winget, code));
          }
          (ok ? r.installed : r.failed).push_back(it);
        } catch (const std::exception& e) {
          it.result = e.what();
          it.code = code_of(e);
          r.failed.push_back(it);
        }
        log("[" + u.id + "] " + it.result);
      }
    } catch (const SourceFailed&) {
      r.errors.push_back(*f.winget_error);
    } catch (const std::exception& e) {
      r.errors.push_back(source_error("winget", e, CodeSource::Winget));
      log("winget fehlgeschlagen: " + r.errors.back().message);
    }
  }

  // Office last: its updater hands the work to the Click-to-Run service and returns.
  if (s.office) {
    try {
      if (f.office_error) throw SourceFailed{};
      if (f.office && f.office_newer) {
        r.office = true;
        const std::uint32_t code = ports.run_office_update(log);
        InstallItem it{"office", "office", f.office->product, f.office->version, *f.office_newer, "", "", ""};
        if (code == 0) {
          it.result = "Erfolgreich angestossen (laeuft im Hintergrund weiter)";
          r.installed.push_back(it);
        } else {
          it.result = "Exit-Code " + std::to_string(code);
          it.code = std::to_string(code);
          r.failed.push_back(it);
        }
        log("Office: " + it.result);
      }
    } catch (const SourceFailed&) {
      r.errors.push_back(*f.office_error);
    } catch (const std::exception& e) {
      r.errors.push_back(source_error("office", e, CodeSource::Installer));
      log("Office-Update fehlgeschlagen: " + r.errors.back().message);
    }
  }

  r.restart_needed = reboot || (gate.restart_pending && !r.installed.empty());
  RestartRequest request = options.restart;
  request.needed = r.restart_needed;
  try {
    if (ports.restart) {
      r.restart = ports.restart(request);
    } else if (!request.needed || request.rule == RestartRule::Never) {
      r.restart = restart_never(request);
    } else {
      // The machine's own: who is signed in, the question in their session, the active hours.
      r.restart = carry_out_restart(request, log);
    }
  } catch (const std::exception& e) {
    r.restart = {"pending", "", std::string("Neustart fehlgeschlagen: ") + e.what()};
  }
  log("Neustart: " + r.restart.state + (r.restart.detail.empty() ? "" : " - " + r.restart.detail));
  return r;
}

}  // namespace engine
