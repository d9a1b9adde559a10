#include "engine/text.h"
#include "engine/feature_upgrade.h"

#include <cstdio>
#include <memory>

#include "engine/addresses.h"
#include "engine/errors.h"
#include "engine/system_tools.h"
#include "engine/windows_update.h"
#include "engine/work_folders.h"
#include "feature_update_script.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/signature.h"

namespace engine {
namespace {


// Changes only ASCII letters and leaves other bytes alone, so UTF-8 text stays intact and the
// result does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A line shorter than the prefix simply compares unequal, since substr from 0 cuts to what is
// there and cannot throw.
bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// Reads the leading number, so "45%" gives 45; an empty field or one without a number gives 0.
int percentage(const std::string& field) {
  const std::string t = detail::trim_string(field);
  if (t.empty()) return 0;
  try {
    return std::stoi(t);
  } catch (const std::exception&) {
    return 0;  // a garbled line is no reason to abandon an installation under way
  }
}

// A code missing from the table is shown as it came, so the error text still names it.
std::string result_name(const std::string& code) {
  const auto it = RESULT_CODES.find(code);
  return it == RESULT_CODES.end() ? code : it->second;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

namespace detail {

// Builds the list that replaces __VERSIONS__: {"25H2", "24H2"} becomes '25H2','24H2'. The order is
// kept, and the first entry counts as the preferred version when the answer is read.
std::string feature_update_script(const std::vector<std::string>& versions) {
  std::string list;
  for (const auto& version : versions) {
    std::string token;
    for (const char c : version) {
      // Only ASCII letters and digits pass, so no quote in a version can end the PowerShell string
      // and turn the rest into code.
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) token += c;
    }
    if (!list.empty()) list += ",";
    list += "'" + token + "'";
  }
  return _ps_script_frame(
      _fill_placeholders(scripts::FEATURE_UPDATE_PS1, {{"__VERSIONS__", list}}));
}

// Handles one output line and keeps nothing but what it writes to state. Failures are recorded
// there rather than thrown, so the script's remaining lines are still read; feature_update_outcome
// raises them afterwards. Each callback may be empty. Lines without a known marker go to the log
// unchanged.
void read_feature_update_line(const std::string& line, const std::vector<std::string>& versions,
                              FeatureUpdateState& state, const LogCallback& log_cb,
                              const FeatureProgress& progress_cb, const FeatureFound& found_cb) {
  const auto log = [&](const std::string& text) {
    if (log_cb) log_cb(text);
  };
  if (starts_with(line, "PCT|")) {
    const auto f = _split_protocol_line(line, 3);
    if (progress_cb) progress_cb(f.size() > 1 ? f[1] : "", f.size() > 2 ? percentage(f[2]) : 0);
  } else if (line == "SEARCH") {
    log("Suche das Funktionsupdate bei Windows Update (Microsoft) ...");
  } else if (line == "NOTFOUND") {
    state.not_found = true;
  } else if (starts_with(line, "OFFERED|")) {
    log("Windows Update bietet an: " + line.substr(8));
  } else if (starts_with(line, "FOUND|")) {
    const auto f = _split_protocol_line(line, 3);
    const std::string version = f.size() > 1 ? f[1] : "";
    const std::string title = f.size() > 2 ? f[2] : "";
    state.found = true;
    state.found_version = version;
    // With versions {"25H2", "24H2"} and a found "24H2", the user is told that 25H2 is not on
    // offer. The empty check guards versions[0].
    if (!versions.empty() && version != versions[0]) {
      log(versions[0] + " wird fuer diesen PC (noch) nicht angeboten - nehme die neueste angebotene Version " +
          version + ".");
    }
    if (found_cb) found_cb(version);
    log("Gefunden: " + title + " - Download startet ...");
  } else if (starts_with(line, "DOWNLOAD_RESULT|") || starts_with(line, "INSTALL_RESULT|")) {
    const bool download = starts_with(line, "DOWNLOAD_RESULT|");
    const auto f = _split_protocol_line(line, 3);
    const std::string code = f.size() > 1 ? f[1] : "";
    const std::string hr = f.size() > 2 ? f[2] : "";
    // Codes 2 and 3 let the run go on; any other, including a missing one, becomes the error. Only
    // the install result sets installed, as a finished download proves no upgrade.
    if (code != "2" && code != "3") {
      state.error = std::string(download ? "Download" : "Installation") + " fehlgeschlagen (" +
                    result_name(code) + ", " + hr + ")";
    } else if (download) {
      log("Download abgeschlossen - Installation wird vorbereitet ...");
    } else {
      state.installed = true;
    }
  } else if (starts_with(line, "REBOOT_REQUIRED|")) {
    state.reboot_required = lower(detail::trim_string(line.substr(16))) == "true";
  } else if (starts_with(line, "ERROR:")) {
    state.error = detail::trim_string(line.substr(6));
  } else {
    log(line);
  }
}

// The order of the checks matters: a recorded error wins even if the installation was reported as
// done, and "not offered" has its own exception type so that callers can tell it from a failure.
std::pair<std::string, bool> feature_update_outcome(const FeatureUpdateState& state,
                                                    const std::vector<std::string>& versions) {
  if (!state.error.empty()) throw RuntimeFailure(state.error);
  if (state.not_found) throw FeatureUpdateNotOffered(joined(versions, ", "));
  // A script that ends without its result lines never ran to an end (PowerShell could not run it,
  // or it was stopped mid-way): reporting that as an installed upgrade would call a failure a
  // success.
  if (!state.found || !state.installed) {
    throw RuntimeFailure("Das Funktionsupdate-Skript lieferte kein Ergebnis.");
  }
  return {state.found_version, state.reboot_required};
}

// Only the process list is lowercased here, so the entries of UPGRADE_PROCESS_NAMES must be
// lowercase to match.
bool upgrade_in_tasklist(std::string_view csv) {
  const std::string text = lower(std::string(csv));
  for (const auto name : UPGRADE_PROCESS_NAMES) {
    // The quotes make the name match a whole CSV field: "setup.exe" is not found inside
    // "mysetup.exe".
    std::string quoted(1, '"');
    quoted.append(name);
    quoted.push_back('"');
    if (text.find(quoted) != std::string::npos) return true;
  }
  return false;
}

}  // namespace detail

std::pair<std::string, bool> install_windows_feature_update(const std::vector<std::string>& versions,
                                                            const LogCallback& log_cb,
                                                            const FeatureProgress& progress_cb,
                                                            const FeatureFound& found_cb) {
  detail::FeatureUpdateState state;
  // The callback fills state by reference, so state must outlive the run and is judged only after
  // it.
  _run_streaming(_powershell_command(detail::feature_update_script(versions)),
                 [&](const std::string& line) {
                   detail::read_feature_update_line(line, versions, state, log_cb, progress_cb,
                                                    found_cb);
                 });
  return detail::feature_update_outcome(state, versions);
}

int run_windows_feature_upgrade(const LogCallback& log_cb) {
  return detail::run_windows_feature_upgrade(log_cb, detail::ASSISTANT_DEADLINE_SECONDS);
}

namespace detail {

int run_windows_feature_upgrade(const LogCallback& log_cb, int deadline_seconds) {
  const auto log = [&](const std::string& text) {
    if (log_cb) log_cb(text);
  };
  // Not the user's temporary folder: the elevated assistant would load a DLL that the user put
  // beside it, and its logs would be written wherever the user's links there lead.
  const std::string folder = prepare_program_data_folder(ASSISTANT_FOLDER_NAME);
  const std::string target = platform::join_path(folder, ASSISTANT_FILE_NAME);
  log("Lade Windows-11-Installationsassistent von Microsoft ...");
  {
    platform::OutputFile out;
    bool written = false;
    platform::HttpRequest request;
    request.url = WIN11_ASSISTANT_URL.value();
    request.headers = {{"User-Agent", "Corvane"}};
    request.timeout_seconds = ASSISTANT_TIMEOUT_SECONDS;
    request.max_bytes = ASSISTANT_MAX_BYTES;
    request.deadline_seconds = deadline_seconds;
    const auto write_failed = [&] {
      return RuntimeFailure("Die Datei " + target + " konnte nicht geschrieben werden.");
    };
    try {
      platform::http_get(
          request,
          [&](const platform::HttpResponse&) {
            written = true;
            if (out.open(target)) throw write_failed();
          },
          [&](const char* data, std::size_t size) {
            if (out.write(data, size)) throw write_failed();
          });
      if (out.close()) throw write_failed();
    } catch (...) {
      // A part of a program is of no use and never to be started.
      if (written) {
        out.close();
        platform::remove_file(target);
      }
      throw;
    }
  }
  log("Starte Upgrade im Hintergrund (Programme und Daten bleiben erhalten) ...");
  std::unique_ptr<platform::VerifiedFile> verified;
  try {
    verified = platform::VerifiedFile::verify(target, std::string(ASSISTANT_PUBLISHER));
  } catch (const platform::SignatureError& e) {
    platform::remove_file(target);
    throw RuntimeFailure(e.what());
  }
  // Held open deny-write until the start: the file checked is the file started.
  _start_detached({target, "/QuietInstall", "/SkipEULA", "/Auto", "Upgrade", "/NoRestartUI",
                   "/CopyLogs", platform::join_path(folder, ASSISTANT_LOG_FOLDER)});
  return 0;
}

}  // namespace detail

bool windows_upgrade_running() {
  try {
    // CSV output puts each field in quotes, which upgrade_in_tasklist relies on.
    return detail::upgrade_in_tasklist(
        _run({system_tool("tasklist"), "/fo", "csv", "/nh"}, detail::TASKLIST_TIMEOUT_SECONDS,
             detail::CONSOLE_OEM_ENCODING)
            .stdout_text);
  } catch (const std::exception&) {
    return true;  // better to wait on than to ask for a restart too early
  }
}

}  // namespace engine
