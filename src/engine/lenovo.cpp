#include "engine/lenovo.h"

#include <atomic>
#include <exception>
#include <nlohmann/json.hpp>

#include "engine/vendor_common.h"
#include "engine/work_folders.h"
#include "lenovo_scripts.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace engine {

namespace {

// The remembered answer for the rest of the process: -1 not asked yet, else 0 or 1. Written by the
// scan worker of the Windows tab, of which one runs at a time, and any two answers would be equal;
// atomic all the same, so that a reader on another thread never sees a torn value.
std::atomic<int> is_lenovo_cache{-1};

std::string folder_of(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// The head of both scripts, with the placeholder __PSD1__, and the two scripts after it.
const std::string LSU_PS_HEADER = std::string(detail::PS_UTF8_PREAMBLE) + std::string(scripts::LSU_HEADER_PS1);
constexpr std::string_view LSU_LIST_PS = scripts::LSU_LIST_PS1;
constexpr std::string_view LSU_INSTALL_PS = scripts::LSU_INSTALL_PS1;

std::string lsu_header(const std::string& psd1) {
  return _fill_placeholders(LSU_PS_HEADER, {{"__PSD1__", _ps_str(psd1)}});
}

std::string text_of(const nlohmann::json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();  // a number or a flag the module gave as such
}

// "Size" as the module gives it: a number, or a text of digits. Anything else is a fault of the
// answer and fails the listing, as nlohmann's own conversion failures do.
std::int64_t size_of(const nlohmann::json& record) {
  const auto it = record.find("Size");
  if (it == record.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) return static_cast<std::int64_t>(it->get<std::uint64_t>());
  if (it->is_string()) {
    const std::string text = detail::trim_string(it->get<std::string>());
    if (text.empty()) return 0;
    if (const auto n = detail::whole_number(text); n && *n >= 0) return *n;
  }
  throw RuntimeFailure("Unerwartete Paketgroesse von LSUClient: " + it->dump());
}

bool truth_of(const nlohmann::json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return detail::lower_ascii(detail::trim_string(it->get<std::string>())) == "true";
  return false;
}

bool starts_with(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

int to_int(const std::string& s) {
  const auto n = detail::whole_number(s);
  return n ? static_cast<int>(*n) : 0;
}

}  // namespace

namespace detail {

std::string LSUCLIENT_PSD1() {
  return platform::join_path(
      platform::join_path(platform::join_path(folder_of(platform::own_executable_path()), "assets"),
                          "LSUClient"),
      "LSUClient.psd1");
}

std::string LSU_PACKAGE_DIR() { return program_data_folder("LSUPackages"); }

std::string lsu_list_script(const std::string& psd1) {
  return lsu_header(psd1) + std::string(LSU_LIST_PS);
}

std::string lsu_install_script(const std::string& psd1, const std::vector<std::string>& ids,
                               const std::string& package_dir) {
  return lsu_header(psd1) +
         _fill_placeholders(LSU_INSTALL_PS,
                            {{"__ID_ARRAY__", _ps_list(ids)}, {"__DIR__", _ps_str(package_dir)}});
}

std::vector<LenovoUpdate> parse_lsu_list(std::string_view output) {
  std::size_t at = 0;
  while (at <= output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string_view::npos) end = output.size();
    const std::string line = trim_string(output.substr(at, end - at));
    at = end + 1;
    if (starts_with(line, "ERROR:")) throw RuntimeFailure(trim_string(line.substr(6)));
    if (!starts_with(line, "JSON:")) continue;
    std::string rest = trim_string(line.substr(5));
    if (rest.empty()) rest = "[]";
    nlohmann::json parsed = nlohmann::json::parse(rest);
    if (parsed.is_object()) parsed = nlohmann::json::array({parsed});
    std::vector<LenovoUpdate> updates;
    if (!parsed.is_array()) return updates;
    for (const nlohmann::json& o : parsed) {
      if (!o.is_object()) continue;
      LenovoUpdate u;
      u.id = text_of(o, "ID");
      if (u.id.empty()) continue;
      u.title = text_of(o, "Title");
      u.type = text_of(o, "Type");
      u.version = text_of(o, "Version");
      u.severity = text_of(o, "Severity");
      u.size_bytes = size_of(o);
      u.unattended = truth_of(o, "Unattended");
      updates.push_back(std::move(u));
    }
    return updates;
  }
  throw RuntimeFailure(LSU_NO_ANSWER);
}

void read_lsu_install_line(const std::string& line, LenovoInstallResult& outcome,
                           const LogCallback& log_cb, const ProgressCallback& progress_cb) {
  if (starts_with(line, "ERROR:")) throw RuntimeFailure(trim_string(line.substr(6)));
  if (starts_with(line, "STEP|")) {
    const auto f = _split_protocol_line(line, 4);
    if (f.size() < 4) return;
    if (log_cb) log_cb("Lenovo " + f[1] + "/" + f[2] + ": " + f[3]);
    // Steps count from 1; a garbled number below that means nothing done yet (and INT_MIN - 1
    // would overflow).
    const int step = to_int(f[1]);
    if (progress_cb) progress_cb(step > 0 ? step - 1 : 0, to_int(f[2]));
    return;
  }
  if (starts_with(line, "RESULT|")) {
    const auto f = _split_protocol_line(line, 5);
    if (f.size() < 5) return;
    const std::string pending = trim_string(f[3]);
    if (!pending.empty() && pending != "NONE") {
      outcome.reboot_required = true;
      outcome.pending_actions[f[1]] = pending;
    }
    if (lower_ascii(trim_string(f[2])) == "true") {
      outcome.results[f[1]] = "Erfolgreich";
    } else {
      const std::string reason = trim_string(f[4]);
      outcome.results[f[1]] = "Fehlgeschlagen (" + (reason.empty() ? "unbekannt" : reason) + ")";
    }
    return;
  }
  if (log_cb) log_cb(line);
}

bool is_lenovo_device(double timeout) {
  if (const int known = is_lenovo_cache.load(); known >= 0) return known == 1;
  bool answer = false;
  try {
    const CompletedProcess result =
        _run(_powershell_command(MANUFACTURER_COMMAND, PsStyle::OneLine), timeout);
    answer = lower_ascii(result.stdout_text).find("lenovo") != std::string::npos;
  } catch (const std::exception&) {
    answer = false;
  }
  is_lenovo_cache.store(answer ? 1 : 0);
  return answer;
}

void reset_lenovo_cache() { is_lenovo_cache.store(-1); }

bool lenovo_updates_available(const std::string& psd1) {
  return is_file(psd1) && engine::is_lenovo_device();
}

std::optional<std::string> lsu_module_refusal(const std::string& psd1, const AdminsOnlyCheck& check) {
  // The manifest, LSUClient, assets and the program's folder count with what lies inside them.
  const auto why = admins_only_failure(psd1, 4, check);
  if (!why) return std::nullopt;
  return "Lenovo-Updates werden nicht gesucht: Corvane liegt in einem Ordner, den nicht nur "
         "Administratoren aendern koennen, und das Lenovo-Modul LSUClient wuerde von dort mit "
         "Administratorrechten geladen (" +
         *why +
         "). Abhilfe: Corvane mit Corvane_Setup.exe oder Corvane.msi installieren "
         "(C:\\Program Files\\Corvane) und von dort starten.";
}

std::vector<LenovoUpdate> list_lenovo_updates(const std::string& psd1,
                                              const CancelEvent& cancel_event) {
  const std::string output = _run_cancelable(_powershell_command(lsu_list_script(psd1)),
                                             cancel_event, LSU_LIST_TIMEOUT, "utf-8");
  return parse_lsu_list(output);
}

LenovoInstallResult install_lenovo_updates(const std::string& psd1, const std::string& package_dir,
                                           const std::vector<std::string>& ids,
                                           const LogCallback& log_cb,
                                           const ProgressCallback& progress_cb) {
  struct Removal {
    const std::string& folder;
    ~Removal() { remove_job_folder(folder); }
  } removal{package_dir};
  // The elevated script runs installers it downloads here, unchecked: nobody but administrators
  // may be able to change them, nor swap the folder or the one above it.
  prepare_admin_only_folder(package_dir, "Der Download-Ordner fuer Lenovo-Pakete");
  LenovoInstallResult outcome;
  // The ERROR: line is raised once the script has ended, so that the folder is removed only after
  // nothing writes into it any more.
  std::optional<RuntimeFailure> failure;
  _run_streaming(_powershell_command(lsu_install_script(psd1, ids, package_dir)),
                 [&](const std::string& line) {
                   if (failure) return;
                   try {
                     read_lsu_install_line(line, outcome, log_cb, progress_cb);
                   } catch (const RuntimeFailure& e) {
                     failure = e;
                   }
                 },
                 "utf-8");
  if (failure) throw *failure;
  return outcome;
}

}  // namespace detail

bool is_lenovo_device() { return detail::is_lenovo_device(detail::LENOVO_QUERY_TIMEOUT); }

bool lenovo_updates_available() { return detail::lenovo_updates_available(detail::LSUCLIENT_PSD1()); }

std::optional<std::string> lenovo_module_refusal() {
  return detail::lsu_module_refusal(detail::LSUCLIENT_PSD1(), system_admins_only_check());
}

std::vector<LenovoUpdate> list_lenovo_updates(const CancelEvent& cancel_event) {
  if (auto refusal = lenovo_module_refusal()) throw RuntimeFailure(*refusal);
  return detail::list_lenovo_updates(detail::LSUCLIENT_PSD1(), cancel_event);
}

LenovoInstallResult install_lenovo_updates(const std::vector<std::string>& ids,
                                           const LogCallback& log_cb,
                                           const ProgressCallback& progress_cb) {
  if (auto refusal = lenovo_module_refusal()) throw RuntimeFailure(*refusal);
  return detail::install_lenovo_updates(detail::LSUCLIENT_PSD1(), detail::LSU_PACKAGE_DIR(), ids,
                                        log_cb, progress_cb);
}

}  // namespace engine
