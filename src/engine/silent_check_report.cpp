// The silent check's findings as a report: the JSON line of `--silent-check --json` for Intune and
// RMM agents, its exit code, and the event of the Application log.
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <cctype>
#include <regex>

#include "engine/errors.h"
#include "engine/event_log.h"
#include "engine/report_json.h"
#include "engine/silent_check.h"

namespace engine {

namespace {

// Long texts are cut (at a character's boundary) so that one title cannot push every other entry
// out of the line.
constexpr std::size_t TITLE_MAX_BYTES = 200;
constexpr std::size_t MESSAGE_MAX_BYTES = 300;

using detail::cut_utf8;

std::string code_of(const std::exception& e) {
  if (const auto* start = dynamic_cast<const StartFailure*>(&e)) return std::to_string(start->code());
  if (dynamic_cast<const TimeoutFailure*>(&e)) return "timeout";
  static const std::regex hresult("0x[0-9A-Fa-f]{8}");
  std::smatch m;
  const std::string text = e.what();
  if (std::regex_search(text, m, hresult)) {
    std::string code = m.str();
    for (std::size_t i = 2; i < code.size(); ++i) code[i] = static_cast<char>(std::toupper(code[i]));
    return code;
  }
  return "error";
}

SilentCheckError error_of(const std::string& source, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return {source, code_of(e), e.what()};
  } catch (...) {
    return {source, "error", "unbekannter Fehler"};
  }
}

}  // namespace

SilentCheckReport run_silent_check_scans(const std::vector<std::string>& excluded_ids,
                                         const std::vector<std::string>& excluded_sources,
                                         const std::vector<std::string>& excluded_kbs) {
  SilentCheckReport report;
  try {
    report.programs = list_winget_upgrades(nullptr, excluded_ids, excluded_sources);
    try {
      const WingetPins pins = list_winget_pins();
      if (pins.supported) {
        std::erase_if(report.programs, [&](const WingetUpgrade& u) { return is_pinned(u, pins.pins); });
        report.pinned = pins.pins.size();
      }
    } catch (const std::exception&) {
      // Without the pins the listing still stands: winget itself keeps pinned packages out of it.
    }
  } catch (...) {
    report.errors.push_back(error_of("winget", std::current_exception()));
  }
  try {
    report.windows = list_windows_updates(false, nullptr, excluded_kbs);
  } catch (...) {
    report.errors.push_back(error_of("windows_update", std::current_exception()));
  }
  return report;
}

int silent_check_exit_code(const SilentCheckReport& report) {
  if (!report.programs.empty() || !report.windows.empty()) return 1;
  return report.errors.empty() ? 0 : 2;
}

std::string silent_check_json(const SilentCheckReport& report, const std::string& computer,
                              const std::string& time_utc, const std::string& version,
                              std::size_t max_bytes) {
  // In the order the schema names them, for whoever reads the line by eye or by pattern.
  using json = nlohmann::ordered_json;
  json errors = json::array();
  for (const auto& e : report.errors) {
    errors.push_back(
        {{"source", e.source}, {"code", e.code}, {"message", cut_utf8(e.message, MESSAGE_MAX_BYTES)}});
  }
  std::vector<json> windows, programs;
  for (const auto& u : report.windows) {
    windows.push_back({{"kb", u.kb}, {"title", cut_utf8(u.title, TITLE_MAX_BYTES)}, {"driver", u.is_driver}});
  }
  for (const auto& p : report.programs) {
    programs.push_back({{"id", p.id}, {"installed", p.version}, {"available", p.available}});
  }
  std::vector<std::size_t> keep{windows.size(), programs.size()};
  auto render = [&](const std::vector<std::size_t>& kept) {
    json line = json::object();
    line["schema"] = 1;
    line["computer"] = computer;
    line["time"] = time_utc;
    line["version"] = version;
    line["pending"] = {{"windows", report.windows.size()}, {"programs", report.programs.size()}};
    if (report.pinned) line["pending"]["pinned"] = *report.pinned;
    line["windows"] = json(std::vector<json>(windows.begin(), windows.begin() + kept[0]));
    line["programs"] = json(std::vector<json>(programs.begin(), programs.begin() + kept[1]));
    line["errors"] = errors;
    line["omitted"] = (windows.size() - kept[0]) + (programs.size() - kept[1]);
    // Bytes that are no UTF-8 (a broken title) become U+FFFD rather than ending the report.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // The longer list gives up its last entry first, programs before Windows updates on a tie:
  // what the line keeps stays a fair sample of both.
  std::string text = detail::fit_lists(keep, render, max_bytes);
  return text;
}

std::string utc_timestamp_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

void write_silent_check_event(const SilentCheckReport& report) {
  std::string text = detail::silent_check_message(report.programs.size(), report.windows.size());
  if (text.empty()) text = "Keine ausstehenden Updates gefunden.";
  std::vector<FailedItem> failed;
  for (const auto& e : report.errors) failed.push_back({e.source, e.code, e.message});
  // Pending updates are what the check is for, not a fault; a source that did not answer is one,
  // and both failing means the check told nothing.
  const platform::EventType type = report.errors.empty() ? platform::EventType::Information
                                   : report.errors.size() >= 2 ? platform::EventType::Error
                                                               : platform::EventType::Warning;
  write_event(EventKind::SilentCheck, type, text, failed);
}

}  // namespace engine
