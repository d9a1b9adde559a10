#include "engine/update_uninstall.h"

#include <cctype>
#include <cstdio>

#include "engine/explanations.h"
#include "engine/system_tools.h"
#include "engine/text.h"
#include "engine/update_history.h"
#include "engine/windows_update.h"
#include "engine/work_folders.h"
#include "platform/files.h"
#include "update_history_scripts.h"

namespace engine {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string first_kb(std::string_view kbs) {
  const std::string kb = detail::trim_string(kbs.substr(0, kbs.find(',')));
  if (kb.empty() || kb.find_first_not_of("0123456789") != std::string::npos) return {};
  return kb;
}

std::string with_explanation(std::string text, std::string_view code) {
  return text + explanation_paragraph(explain_code(CodeSource::WindowsUpdate, code));
}

UninstallResult refused_servicing_stack(const UninstallRequest& r) {
  UninstallResult out;
  out.way = UninstallWay::refused;
  out.code = std::string(SERVICING_STACK_CODE);
  out.message = with_explanation(
      "KB" + first_kb(r.kb) + " ist ein Wartungsstapelupdate (Servicing Stack Update) und laesst "
      "sich nicht deinstallieren.",
      SERVICING_STACK_CODE);
  return out;
}

Command dism(std::vector<std::string> args) {
  // DISM speaks the system's language unless told otherwise; its English is what is read here.
  Command cmd = {system_tool("dism"), "/English", "/Online"};
  for (auto& a : args) cmd.push_back(std::move(a));
  return cmd;
}

UninstallResult through_dism(const UninstallRequest& r, const LogCallback& log) {
  UninstallResult out;
  out.way = UninstallWay::dism;
  const std::string kb = first_kb(r.kb);
  if (kb.empty()) {
    out.message = "Das Update hat keine KB-Nummer; ohne sie findet DISM sein Paket nicht.";
    return out;
  }
  if (log) log("Suche das Paket von KB" + kb + " mit DISM ...");
  const CompletedProcess listed = _run(dism({"/Get-Packages"}), detail::DISM_LIST_TIMEOUT_SECONDS);
  if (listed.returncode != 0) {
    out.code = detail::dism_code(listed.returncode);
    out.message = with_explanation("DISM konnte die installierten Pakete nicht auflisten (Code " +
                                       out.code + ").",
                                   out.code);
    return out;
  }
  bool exact = false;
  const auto candidates =
      detail::dism_candidates(detail::parse_dism_packages(listed.stdout_text), kb, exact);
  std::string package;
  if (exact && !candidates.empty()) {
    package = candidates.front();
  } else {
    for (const auto& name : candidates) {
      const CompletedProcess info = _run(dism({"/Get-PackageInfo", "/PackageName:" + name}),
                                         detail::DISM_LIST_TIMEOUT_SECONDS);
      if (info.returncode == 0 && detail::dism_info_names_kb(info.stdout_text, kb)) {
        package = name;
        break;
      }
    }
  }
  if (package.empty()) {
    out.message = "DISM fuehrt kein installiertes Paket von KB" + kb +
                  "; es ist vielleicht schon entfernt oder durch ein neueres ersetzt.";
    return out;
  }
  out.package = package;
  if (lower(package).find("servicingstack") != std::string::npos) {
    return refused_servicing_stack(r);
  }
  const std::string folder = prepare_program_data_folder("Dism");
  const std::string log_file = platform::join_path(folder, "dism.log");
  if (log) log("Entferne " + package + " mit DISM ...");
  const CompletedProcess removed =
      _run(dism({"/Remove-Package", "/PackageName:" + package, "/Quiet", "/NoRestart",
                 "/LogPath:" + log_file}),
           detail::UNINSTALL_TIMEOUT_SECONDS);
  std::string log_text;
  platform::read_file(log_file, log_text, 16ull * 1024 * 1024, platform::LastLink::Refuse);
  platform::remove_file(log_file);
  platform::remove_directory(folder);
  if (removed.returncode == 0 || removed.returncode == 3010) {
    out.ok = true;
    out.reboot_required = removed.returncode == 3010;
    out.message = "KB" + kb + " wurde mit DISM entfernt" +
                  (out.reboot_required ? "; ein Neustart schliesst es ab." : ".");
    return out;
  }
  out.code = detail::dism_code(removed.returncode);
  out.message = "DISM konnte KB" + kb + " nicht entfernen (Code " + out.code + ").";
  for (const auto& line : detail::dism_log_errors(log_text)) out.message += "\nProtokoll: " + line;
  out.message = with_explanation(out.message, out.code);
  return out;
}

}  // namespace

namespace detail {

std::string windows_update_uninstall_script(const std::string& update_id, const std::string& kb) {
  return _ps_script_frame(_fill_placeholders(scripts::WINDOWS_UPDATE_UNINSTALL_PS1,
                                             {{"__UPDATE_ID__", _ps_str(update_id)},
                                              {"__KB__", _ps_str(kb)}}));
}

std::vector<DismPackage> parse_dism_packages(std::string_view output) {
  std::vector<DismPackage> packages;
  for (const std::string& line : detail::trimmed_lines(output)) {
    const std::size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    const std::string key = trim_string(std::string_view(line).substr(0, colon));
    const std::string value = trim_string(std::string_view(line).substr(colon + 3));
    if (key == "Package Identity") {
      packages.push_back({value, {}, {}});
    } else if (!packages.empty() && key == "State") {
      packages.back().state = value;
    } else if (!packages.empty() && key == "Release Type") {
      packages.back().release_type = value;
    }
  }
  return packages;
}

bool is_valid_dism_package_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (char c : name) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ||
                    c == '~' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> dism_candidates(const std::vector<DismPackage>& packages,
                                         std::string_view kb, bool& exact) {
  exact = false;
  std::vector<std::string> rollups;
  const std::string needle = "kb" + std::string(kb);
  for (const auto& p : packages) {
    if (p.state != "Installed" || !is_valid_dism_package_name(p.name)) continue;
    const std::string name = lower(p.name);
    const std::size_t at = name.find(needle);
    if (at != std::string::npos) {
      const std::size_t after = at + needle.size();
      if (after >= name.size() || !std::isdigit(static_cast<unsigned char>(name[after]))) {
        exact = true;
        return {p.name};
      }
    }
    // A cumulative update's package and a servicing stack's do not name their KB: their details do.
    if (name.find("rollupfix") != std::string::npos ||
        name.find("servicingstack") != std::string::npos) {
      rollups.push_back(p.name);
    }
  }
  return rollups;
}

bool dism_info_names_kb(std::string_view output, std::string_view kb) {
  const std::string text = lower(output);
  for (const std::string prefix : {"kb", "kbid="}) {
    const std::string needle = prefix + std::string(kb);
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
      const std::size_t after = at + needle.size();
      if (after >= text.size() || !std::isdigit(static_cast<unsigned char>(text[after]))) {
        return true;
      }
    }
  }
  return false;
}

std::string dism_code(std::uint32_t exit_code) {
  if (exit_code < 0x10000) return std::to_string(exit_code);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", exit_code);
  return buffer;
}

std::vector<std::string> dism_log_errors(std::string_view log, std::size_t max) {
  std::vector<std::string> found;
  for (const std::string& line : detail::trimmed_lines(log)) {
    if (line.find("Error") != std::string::npos || line.find("error") != std::string::npos) {
      found.push_back(line.size() > 300 ? line.substr(0, 300) + " ..." : line);
    }
  }
  if (found.size() > max) found.erase(found.begin(), found.end() - static_cast<long>(max));
  return found;
}

}  // namespace detail

UninstallResult uninstall_windows_update(const UninstallRequest& request, const LogCallback& log) {
  if (is_servicing_stack_update(request.title)) return refused_servicing_stack(request);
  const std::string output = _run_cancelable(
      _powershell_command(detail::windows_update_uninstall_script(request.update_id, request.kb)),
      nullptr, detail::UNINSTALL_TIMEOUT_SECONDS);
  UninstallResult out;
  bool answered = false;
  for (const std::string& line : detail::trimmed_lines(output)) {
    if (log) log(line);
    if (line.rfind("ERROR:", 0) == 0) throw RuntimeFailure(detail::trim_string(line.substr(6)));
    if (line.rfind("UNINSTALL_NOT_UNINSTALLABLE", 0) == 0 || line == "UNINSTALL_NOT_FOUND") {
      return through_dism(request, log);
    }
    if (line.rfind("UNINSTALL_RESULT|", 0) == 0) {
      const auto fields = _split_protocol_line(line, 3);
      const std::string code = fields.size() > 1 ? detail::trim_string(fields[1]) : "";
      const std::string hresult = fields.size() > 2 ? detail::trim_string(fields[2]) : "";
      out.ok = code == "2" || code == "3";
      if (hresult.size() == 10 && hresult.find_first_not_of('0', 2) != std::string::npos) {
        out.code = hresult;
        for (std::size_t i = 2; i < out.code.size(); ++i) {
          out.code[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out.code[i])));
        }
      }
      answered = true;
    } else if (line.rfind("REBOOT_REQUIRED|", 0) == 0) {
      out.reboot_required = lower(line.substr(16)) == "true";
    }
  }
  if (!answered) {
    const auto first = detail::trimmed_lines(output);
    throw RuntimeFailure("Unerwartete Ausgabe der Deinstallation: " +
                         (first.empty() ? std::string("(leer)") : first.front()));
  }
  const std::string name = request.kb.empty() ? request.title : "KB" + first_kb(request.kb);
  if (out.ok) {
    out.message = name + " wurde von Windows Update entfernt" +
                  (out.reboot_required ? "; ein Neustart schliesst es ab." : ".");
  } else {
    out.message = with_explanation(
        "Windows Update konnte " + name + " nicht entfernen" +
            (out.code.empty() ? std::string(".") : " (Code " + out.code + ")."),
        out.code);
  }
  return out;
}

}  // namespace engine
