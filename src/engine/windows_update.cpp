#include "engine/text.h"
#include "engine/windows_update.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "windows_update_scripts.h"

namespace engine {

const std::map<std::string, std::string> RESULT_CODES = {
    {"0", "NotStarted"},  {"1", "InProgress"},     {"2", "Erfolgreich"},
    {"3", "Erfolgreich (mit Fehlern)"}, {"4", "Fehlgeschlagen"}, {"5", "Abgebrochen"},
};

namespace {


std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The service ID is the program's own constant: filled in once, when the engine is loaded.
const std::string REGISTER_MS_UPDATE_SERVICE_PS = replace_all(
    std::string(scripts::REGISTER_MS_UPDATE_SERVICE_PS1), "__MS_UPDATE_SERVICE_GUID__",
    detail::MS_UPDATE_SERVICE_GUID);
const std::string INSTALL_PS = replace_all(std::string(scripts::WINDOWS_UPDATE_INSTALL_PS1),
                                           "__MS_UPDATE_SERVICE_GUID__",
                                           detail::MS_UPDATE_SERVICE_GUID);

std::string text_field(const nlohmann::json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool truth(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get<std::string>().empty();
  return !value.is_null() && !value.empty();
}

WindowsUpdate to_record(const nlohmann::json& o) {
  WindowsUpdate u;
  u.kb = text_field(o, "KB");
  if (u.kb.empty()) u.kb = text_field(o, "UpdateID");
  if (u.kb.empty()) u.kb = "(ohne KB)";
  u.title = text_field(o, "Title");
  if (const auto it = o.find("SizeMB"); it != o.end() && it->is_number()) {
    u.size_mb = std::round(it->get<double>() * 10) / 10;
  }
  u.severity = text_field(o, "Severity");
  if (const auto it = o.find("IsDriver"); it != o.end()) u.is_driver = truth(*it);
  return u;
}

// The records as JSON: the whole output, or else its last line that is an object or an array.
// A warning PowerShell printed before the records, or a CLIXML record of its error stream, must
// not hide every pending update.
std::optional<nlohmann::json> records_json(const std::string& output) {
  auto parsed = nlohmann::json::parse(output, nullptr, false);
  if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) return parsed;
  std::size_t end = output.size();
  while (end > 0) {
    const std::size_t start = output.rfind('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string line = detail::trim_string(std::string_view(output).substr(from, end - from));
    if (!line.empty() && (line.front() == '{' || line.front() == '[')) {
      auto candidate = nlohmann::json::parse(line, nullptr, false);
      if (!candidate.is_discarded() && (candidate.is_object() || candidate.is_array())) {
        return candidate;
      }
    }
    if (start == std::string::npos) break;
    end = start;
  }
  return std::nullopt;
}

int to_int(const std::string& s) {
  try {
    return std::stoi(detail::trim_string(s));
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::string_view _search_criteria(bool online) {
  return online ? detail::SEARCH_CRITERIA_WITH_DRIVERS : detail::SEARCH_CRITERIA_SOFTWARE;
}

namespace detail {

std::string windows_update_search_script(bool online) {
  return _ps_script_frame(_fill_placeholders(
      scripts::WINDOWS_UPDATE_SEARCH_PS1,
      {{"__MS_UPDATE_SERVICE_SETUP__", online ? REGISTER_MS_UPDATE_SERVICE_PS : std::string()},
       {"__SEARCH_CRITERIA__", std::string(_search_criteria(online))}}));
}

std::string windows_update_install_script(const std::vector<std::string>& kb_list, bool online) {
  return _ps_script_frame(_fill_placeholders(
      INSTALL_PS, {{"__KB_ARRAY__", _ps_list(kb_list)},
                   {"__ONLINE__", _ps_bool(online)},
                   {"__SEARCH_CRITERIA__", std::string(_search_criteria(online))}}));
}

std::vector<WindowsUpdate> parse_windows_update_search(std::string_view raw) {
  const std::string output = detail::trim_string(raw);
  if (output.empty()) return {};
  if (output.rfind("ERROR:", 0) == 0) throw RuntimeFailure(detail::trim_string(output.substr(6)));
  const auto json = records_json(output);
  if (!json) {
    throw RuntimeFailure("Unerwartete Ausgabe der Windows-Update-Suche: " +
                         output.substr(0, output.find('\n')));
  }
  std::vector<WindowsUpdate> updates;
  if (json->is_object()) {
    updates.push_back(to_record(*json));
  } else {
    for (const auto& element : *json) {
      if (element.is_object()) updates.push_back(to_record(element));
    }
  }
  return updates;
}

}  // namespace detail

std::vector<WindowsUpdate> list_windows_updates(bool online, const CancelEvent& cancel_event,
                                                const std::vector<std::string>& excluded_kbs) {
  const std::string output =
      _run_cancelable(_powershell_command(detail::windows_update_search_script(online)),
                      cancel_event, detail::SEARCH_TIMEOUT_SECONDS);
  std::vector<WindowsUpdate> updates = detail::parse_windows_update_search(output);
  if (!excluded_kbs.empty()) {
    std::set<std::string> excluded;
    for (const auto& kb : excluded_kbs) excluded.insert(detail::trim_string(kb));
    std::erase_if(updates, [&](const WindowsUpdate& u) { return excluded.count(u.kb) > 0; });
  }
  return updates;
}

std::string update_key_text(std::string_view key) {
  const bool kbs = !key.empty() && key.find_first_not_of("0123456789,") == std::string_view::npos;
  if (!kbs) return "ID " + std::string(key);
  std::string out;
  std::size_t at = 0;
  while (at <= key.size()) {
    const std::size_t comma = std::min(key.find(',', at), key.size());
    if (comma > at) out += (out.empty() ? "KB" : ", KB") + std::string(key.substr(at, comma - at));
    at = comma + 1;
  }
  return out.empty() ? "ID " + std::string(key) : out;
}

std::optional<std::string> install_line_sentence(std::string_view raw) {
  const std::string line = detail::trim_string(raw);
  auto starts = [&](std::string_view prefix) { return line.rfind(prefix, 0) == 0; };
  // Counts as the script prints them: digits only, else the line is garbled and shown as it is.
  auto number = [](const std::string& s) -> std::optional<std::string> {
    const std::string t = detail::trim_string(s);
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return t;
  };
  if (starts("ERROR:")) return std::string();
  if (line == "NOOP") {
    return std::string(
        "Keines der ausgewaehlten Updates wird noch angeboten - nichts zu installieren.");
  }
  if (line == "DOWNLOAD_DONE") return std::string("Alle Downloads abgeschlossen.");
  if (starts("DOWNLOAD_START|") || starts("INSTALL_START|")) {
    const auto f = _split_protocol_line(line, 2);
    const auto n = f.size() == 2 ? number(f[1]) : std::nullopt;
    if (!n) return std::nullopt;
    return (starts("DOWNLOAD") ? "Lade " : "Installiere ") + *n + " Update(s)" +
           (starts("DOWNLOAD") ? " herunter ..." : " ...");
  }
  if (starts("DOWNLOAD_PROGRESS|") || starts("INSTALL_PROGRESS|")) {
    const auto f = _split_protocol_line(line, 3);
    const auto i = f.size() == 3 ? number(f[1]) : std::nullopt;
    const auto n = f.size() == 3 ? number(f[2]) : std::nullopt;
    if (!i || !n) return std::nullopt;
    return (starts("DOWNLOAD") ? "Download " : "Installation ") + *i + " von " + *n +
           " abgeschlossen.";
  }
  if (starts("RESULT|")) {
    const auto f = _split_protocol_line(line, 4);
    if (f.size() < 3 || detail::trim_string(f[1]).empty()) return std::nullopt;
    const std::string code = detail::trim_string(f[2]);
    const auto name = RESULT_CODES.find(code);
    std::string text = "Ergebnis " + update_key_text(detail::trim_string(f[1])) + ": " +
                       (name != RESULT_CODES.end() ? name->second : "Code " + code);
    const std::string hresult = f.size() > 3 ? detail::trim_string(f[3]) : std::string();
    const bool success = code == "2";
    if (!success && hresult.size() > 2 && hresult.find_first_not_of('0', 2) != std::string::npos) {
      text += " (" + hresult + ")";
    }
    return text;
  }
  if (starts("REBOOT_REQUIRED|")) {
    std::string flag = detail::trim_string(std::string_view(line).substr(16));
    for (auto& c : flag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (flag == "true") return std::string("Windows meldet: Neustart erforderlich.");
    if (flag == "false") return std::string("Windows meldet: kein Neustart erforderlich.");
    return std::nullopt;
  }
  return std::nullopt;
}

namespace detail {

void read_install_line(const std::string& line, WindowsUpdateInstallResult& outcome,
                       const LogCallback& log_cb, const WindowsUpdateProgress& progress_cb) {
  if (log_cb) log_cb(line);
  auto starts = [&](std::string_view prefix) { return line.rfind(prefix, 0) == 0; };
  if (starts("ERROR:")) throw RuntimeFailure(detail::trim_string(std::string_view(line).substr(6)));
  if (starts("RESULT|")) {
    const auto fields = _split_protocol_line(line, 4);
    if (fields.size() < 3) return;
    const std::string code = detail::trim_string(fields[2]);
    const auto name = RESULT_CODES.find(code);
    outcome.results[fields[1]] = name != RESULT_CODES.end() ? name->second : code;
    if (fields.size() > 3) {
      // "0x" and up to eight hex digits, as the script prints [int].ToString('X8'); 0 is no code.
      const std::string hresult = detail::trim_string(fields[3]);
      const bool hex = hresult.size() > 2 && hresult.size() <= 10 && hresult.rfind("0x", 0) == 0 &&
                       hresult.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
      if (hex && hresult.find_first_not_of('0', 2) != std::string::npos) {
        outcome.hresults[fields[1]] = hresult;
      }
    }
  } else if (starts("REBOOT_REQUIRED|")) {
    std::string flag = detail::trim_string(std::string_view(line).substr(line.find('|') + 1));
    for (auto& c : flag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    outcome.reboot_required = flag == "true";
  } else if (progress_cb && (starts("DOWNLOAD_PROGRESS|") || starts("INSTALL_PROGRESS|"))) {
    const auto fields = _split_protocol_line(line, 3);
    if (fields.size() < 3) return;
    progress_cb(starts("DOWNLOAD") ? "download" : "install", to_int(fields[1]), to_int(fields[2]));
  }
}

}  // namespace detail

WindowsUpdateInstallResult install_windows_updates(const std::vector<std::string>& kb_list,
                                                   bool online, const LogCallback& log_cb,
                                                   const WindowsUpdateProgress& progress_cb) {
  WindowsUpdateInstallResult outcome;
  _run_streaming(_powershell_command(detail::windows_update_install_script(kb_list, online)),
                 [&](const std::string& line) {
                   detail::read_install_line(line, outcome, log_cb, progress_cb);
                 });
  return outcome;
}

}  // namespace engine
