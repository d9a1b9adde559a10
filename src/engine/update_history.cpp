#include "engine/update_history.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "engine/text.h"
#include "update_history_scripts.h"
#include "windows_update_scripts.h"

namespace engine {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string ms_update_setup(bool online) {
  if (!online) return {};
  return replace_all(std::string(scripts::REGISTER_MS_UPDATE_SERVICE_PS1),
                     "__MS_UPDATE_SERVICE_GUID__", detail::MS_UPDATE_SERVICE_GUID);
}

std::string text_of(const nlohmann::json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

int int_of(const nlohmann::json& o, const char* key, int fallback) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return fallback;
  return it->get<int>();
}

bool is_hresult(std::string_view s) {
  return s.size() == 10 && s.substr(0, 2) == "0x" &&
         s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
}

std::string upper_hex(std::string s) {
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (s[i] >= 'a' && s[i] <= 'f') s[i] = static_cast<char>(s[i] - 'a' + 'A');
  }
  return s;
}

bool contains_folded(std::string_view text, std::string_view needle_lower) {
  std::string folded(text);
  for (auto& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded.find(needle_lower) != std::string::npos;
}

}  // namespace

std::string kb_numbers_in(std::string_view title) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i + 2 < title.size(); ++i) {
    if ((title[i] != 'K' && title[i] != 'k') || (title[i + 1] != 'B' && title[i + 1] != 'b')) {
      continue;
    }
    if (i > 0 && std::isalnum(static_cast<unsigned char>(title[i - 1]))) continue;
    std::size_t j = i + 2;
    while (j < title.size() && std::isdigit(static_cast<unsigned char>(title[j]))) ++j;
    // KB numbers have six or seven digits; a longer run is some other number.
    if (j - (i + 2) < 6 || j - (i + 2) > 8) continue;
    if (j < title.size() && std::isalnum(static_cast<unsigned char>(title[j]))) continue;
    std::string kb(title.substr(i + 2, j - i - 2));
    if (std::find(found.begin(), found.end(), kb) == found.end()) found.push_back(std::move(kb));
    i = j - 1;
  }
  std::string out;
  for (const auto& kb : found) out += (out.empty() ? "" : ",") + kb;
  return out;
}

bool is_servicing_stack_update(std::string_view title) {
  // The agent's titles in English ("Servicing Stack Update") and in German
  // ("Wartungsstapelupdate", older "Update für den Wartungsstapel").
  return contains_folded(title, "servicing stack") || contains_folded(title, "wartungsstapel");
}

namespace detail {

std::string windows_update_history_script() {
  return _ps_script_frame(_fill_placeholders(scripts::WINDOWS_UPDATE_HISTORY_PS1,
                                             {{"__PAGE_SIZE__", std::to_string(HISTORY_PAGE_SIZE)}}));
}

std::optional<HistoryRecord> parse_agent_entry(std::string_view line) {
  if (line.empty() || line.front() != '{') return std::nullopt;
  const auto o = nlohmann::json::parse(line, nullptr, false);
  if (o.is_discarded() || !o.is_object()) return std::nullopt;
  HistoryRecord r;
  r.source = std::string(HISTORY_SOURCE_AGENT);
  r.title = text_of(o, "Title");
  r.update_id = text_of(o, "UpdateID");
  if (r.title.empty() && r.update_id.empty()) return std::nullopt;
  const std::string date = text_of(o, "Date");
  if (history_epoch(date)) r.time = date;
  r.id = kb_numbers_in(r.title);
  // UpdateOperation: 1 installation, 2 uninstallation.
  switch (int_of(o, "Operation", 0)) {
    case 1: r.operation = "Installation"; break;
    case 2: r.operation = "Deinstallation"; break;
    default: break;
  }
  const std::string hresult = text_of(o, "HResult");
  if (is_hresult(hresult) && hresult.find_first_not_of('0', 2) != std::string::npos) {
    r.code = upper_hex(hresult);
  }
  // OperationResultCode: 0 not started, 1 in progress, 2 succeeded, 3 succeeded with errors,
  // 4 failed, 5 aborted.
  switch (int_of(o, "ResultCode", -1)) {
    case 0: r.result = std::string(HISTORY_RESULT_NOT_STARTED); break;
    case 1: r.result = std::string(HISTORY_RESULT_STARTED); break;
    case 2: r.result = std::string(HISTORY_RESULT_OK); break;
    case 3: r.result = std::string(HISTORY_RESULT_PARTIAL); break;
    case 4: r.result = std::string(HISTORY_RESULT_FAILED); break;
    case 5: r.result = std::string(HISTORY_RESULT_CANCELLED); break;
    default: r.result = std::string(HISTORY_RESULT_FAILED); break;
  }
  if (r.result == HISTORY_RESULT_OK) r.code.clear();
  // Only a web address goes on: the details open it in the browser.
  const std::string url = text_of(o, "SupportUrl");
  if (url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0) r.support_url = url;
  r.caller = text_of(o, "ClientApplicationID");
  return r;
}

AgentHistory parse_windows_update_history(std::string_view output) {
  AgentHistory h;
  bool counted = false;
  for (const std::string& line : detail::trimmed_lines(output)) {
    if (line.rfind("ERROR:", 0) == 0) throw RuntimeFailure(trim_string(line.substr(6)));
    if (line.rfind("HISTORY_COUNT|", 0) == 0) {
      try {
        h.total = std::max(0, std::stoi(line.substr(14)));
        counted = true;
      } catch (...) {
      }
      continue;
    }
    if (line == "HISTORY_END") continue;
    if (!counted) continue;  // what PowerShell wrote before the script began
    if (auto r = parse_agent_entry(line)) {
      h.records.push_back(std::move(*r));
    } else if (line.front() == '{') {
      ++h.skipped;
    }
  }
  if (!counted) {
    const auto first = detail::trimmed_lines(output);
    throw RuntimeFailure("Unerwartete Ausgabe des Windows-Update-Verlaufs: " +
                         (first.empty() ? std::string("(leer)") : first.front()));
  }
  return h;
}

std::string windows_update_hidden_search_script(bool online) {
  return _ps_script_frame(_fill_placeholders(
      scripts::WINDOWS_UPDATE_SEARCH_PS1,
      {{"__MS_UPDATE_SERVICE_SETUP__", ms_update_setup(online)},
       {"__SEARCH_CRITERIA__", std::string(SEARCH_CRITERIA_HIDDEN)}}));
}

std::string windows_update_hide_script(const std::string& key, bool hide, bool online) {
  return _ps_script_frame(_fill_placeholders(
      scripts::WINDOWS_UPDATE_HIDE_PS1,
      {{"__KEY__", _ps_str(key)},
       {"__HIDE__", _ps_bool(hide)},
       {"__MS_UPDATE_SERVICE_SETUP__", ms_update_setup(online)},
       {"__SEARCH_CRITERIA__",
        std::string(hide ? SEARCH_CRITERIA_VISIBLE : SEARCH_CRITERIA_HIDDEN)}}));
}

HideResult parse_hide_output(std::string_view output, const std::string& key, bool hide) {
  for (const std::string& line : detail::trimmed_lines(output)) {
    if (line.rfind("ERROR:", 0) == 0) throw RuntimeFailure(trim_string(line.substr(6)));
    HideResult r;
    if (line.rfind("HIDE_DONE|", 0) == 0) {
      r.outcome = HideOutcome::done;
      r.message = hide ? "Update " + key + " ausgeblendet: Windows installiert es nicht mehr, "
                                           "auch nicht von selbst, bis es wieder eingeblendet wird."
                       : "Update " + key + " wieder eingeblendet.";
      return r;
    }
    if (line == "HIDE_NOT_FOUND") {
      r.outcome = HideOutcome::not_found;
      r.message = hide ? "Update " + key + " ist nicht mehr ausstehend und wurde nicht ausgeblendet."
                       : "Update " + key + " ist nicht mehr ausgeblendet oder nicht mehr angeboten.";
      return r;
    }
    if (line.rfind("HIDE_REFUSED|", 0) == 0) {
      const auto fields = _split_protocol_line(line, 4);
      r.outcome = HideOutcome::refused;
      if (fields.size() > 1 && is_hresult(trim_string(fields[1]))) {
        r.hresult = upper_hex(trim_string(fields[1]));
      }
      std::string mandatory = fields.size() > 2 ? trim_string(fields[2]) : "";
      for (auto& c : mandatory) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.mandatory = mandatory == "true";
      if (r.mandatory) {
        r.message = "Update " + key +
                    " ist ein Pflichtupdate des Windows-Update-Agenten und laesst sich nicht "
                    "ausblenden: Windows braucht es, um weiter Updates zu finden und zu "
                    "installieren. Es bleibt in der Liste; wer es hier nicht installieren will, "
                    "nimmt es in den Einstellungen von der Suche aus.";
      } else {
        r.message = "Windows Update hat das " + std::string(hide ? "Ausblenden" : "Einblenden") +
                    " von " + key + " abgelehnt" +
                    (r.hresult.empty() ? std::string() : " (Code " + r.hresult + ")") + ".";
      }
      return r;
    }
  }
  const auto first = detail::trimmed_lines(output);
  throw RuntimeFailure("Unerwartete Ausgabe beim Ausblenden: " +
                       (first.empty() ? std::string("(leer)") : first.front()));
}

}  // namespace detail

AgentHistory read_windows_update_history(const CancelEvent& cancel_event) {
  const std::string output =
      _run_cancelable(_powershell_command(detail::windows_update_history_script()), cancel_event,
                      detail::HISTORY_TIMEOUT_SECONDS);
  return detail::parse_windows_update_history(output);
}

std::vector<WindowsUpdate> list_hidden_windows_updates(bool online,
                                                       const CancelEvent& cancel_event) {
  const std::string output =
      _run_cancelable(_powershell_command(detail::windows_update_hidden_search_script(online)),
                      cancel_event, detail::SEARCH_TIMEOUT_SECONDS);
  return detail::parse_windows_update_search(output);
}

HideResult set_windows_update_hidden(const std::string& key, bool hide, bool online) {
  const std::string output = _run_cancelable(
      _powershell_command(detail::windows_update_hide_script(key, hide, online)), nullptr,
      detail::HIDE_TIMEOUT_SECONDS);
  return detail::parse_hide_output(output, key, hide);
}

}  // namespace engine
