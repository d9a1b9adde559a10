// The silent check's findings as a report: the JSON line of `--silent-check --json` for Intune and
// RMM agents, its exit code, and the event of the Application log.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <cctype>

#include "engine/errors.h"
#include "engine/event_log.h"
#include "engine/report_json.h"
#include "engine/side_by_side.h"
#include "engine/silent_check.h"
#include "engine/text.h"

namespace engine {

namespace {

// Keys in the order the schema names them, for whoever reads the line by eye or by pattern.
using json = nlohmann::ordered_json;

// Long texts are cut (at a character's boundary) so that one title cannot push every other entry
// out of the line. The sizes are those in the line, after escaping: a message of control
// characters takes six bytes for each.
constexpr std::size_t TITLE_MAX_BYTES = 200;
constexpr std::size_t MESSAGE_MAX_BYTES = 300;
// The computer's NetBIOS name and the version are short; a longer one is cut rather than let the
// line's frame outgrow its limit.
constexpr std::size_t COMPUTER_MAX_BYTES = 64;
constexpr std::size_t VERSION_MAX_BYTES = 32;
constexpr std::string_view ELLIPSIS = "…";

std::string dump(const json& value) {
  // Bytes that are no UTF-8 (a broken title) become U+FFFD rather than ending the report.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The bytes `text` takes as a JSON string, without its quotes.
std::size_t escaped_size(std::string_view text) { return dump(json(std::string(text))).size() - 2; }

// The first `size` bytes of `text`, moved back to a character's boundary.
std::string_view head(std::string_view text, std::size_t size) {
  if (size >= text.size()) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xc0) == 0x80) --size;
  return text.substr(0, size);
}

// `text`, or its beginning and "…", taking at most `max` bytes as a JSON string.
std::string cut_escaped(const std::string& text, std::size_t max) {
  if (escaped_size(text) <= max) return text;
  const std::size_t room = max >= ELLIPSIS.size() ? max - ELLIPSIS.size() : 0;
  // Escaping never makes a text shorter, so the answer lies within the first `room` bytes.
  std::size_t low = 0, high = std::min(text.size(), room);
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (escaped_size(head(text, mid)) <= room) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  std::string cut(head(text, low));
  if (cut.size() + ELLIPSIS.size() <= max) cut += ELLIPSIS;
  return cut;
}

std::string code_of(const std::exception& e) {
  if (const auto* start = dynamic_cast<const StartFailure*>(&e)) return std::to_string(start->code());
  if (dynamic_cast<const TimeoutFailure*>(&e)) return "timeout";
  if (const std::string_view hresult = detail::find_hresult(e.what()); !hresult.empty()) {
    std::string code(hresult);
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
  // Side by side: the check takes as long as the slower of the two, and neither source's failure
  // stops the other. Nobody can cancel the silent check.
  const SideBySideOutcome outcome = scan_side_by_side(
      {{[&](const CancelEvent& cancel, const LogCallback&) {
          report.programs = list_winget_upgrades(cancel, excluded_ids, excluded_sources);
          try {
            const WingetPins pins = list_winget_pins();
            if (pins.supported) {
              std::erase_if(report.programs,
                            [&](const WingetUpgrade& u) { return is_pinned(u, pins.pins); });
              report.pinned = pins.pins.size();
            }
          } catch (const std::exception&) {
            // Without the pins the listing still stands: winget itself keeps pinned packages out
            // of it.
          }
        }},
       {[&](const CancelEvent& cancel, const LogCallback&) {
          report.windows = list_windows_updates(false, cancel, excluded_kbs);
        }}},
      nullptr);
  // In the sources' fixed order, whichever answered first.
  if (outcome.failures[0]) {
    report.programs.clear();
    report.pinned.reset();
    report.errors.push_back(error_of("winget", outcome.failures[0]));
  }
  if (outcome.failures[1]) {
    report.windows.clear();
    report.errors.push_back(error_of("windows_update", outcome.failures[1]));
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
  std::vector<SilentCheckError> errors;
  for (const auto& e : report.errors) {
    errors.push_back({e.source, e.code, cut_escaped(e.message, MESSAGE_MAX_BYTES)});
  }
  std::vector<json> windows, programs;
  for (const auto& u : report.windows) {
    windows.push_back({{"kb", u.kb}, {"title", cut_escaped(u.title, TITLE_MAX_BYTES)}, {"driver", u.is_driver}});
  }
  for (const auto& p : report.programs) {
    json entry = {{"id", p.id}, {"installed", p.version}, {"available", p.available}};
    // An ID that winget cut short and nothing resolved: its end is missing, so it names no
    // package for certain.
    if (p.id_cut) entry["id_cut"] = true;
    programs.push_back(std::move(entry));
  }
  // The line's lists, by index: Windows updates, programs, errors.
  std::vector<std::size_t> keep{windows.size(), programs.size(), errors.size()};
  auto render = [&](const std::vector<std::size_t>& kept) {
    json line = json::object();
    line["schema"] = 1;
    line["computer"] = cut_escaped(computer, COMPUTER_MAX_BYTES);
    line["time"] = time_utc;
    line["version"] = cut_escaped(version, VERSION_MAX_BYTES);
    line["pending"] = {{"windows", report.windows.size()}, {"programs", report.programs.size()}};
    if (report.pinned) line["pending"]["pinned"] = *report.pinned;
    line["windows"] = json(std::vector<json>(windows.begin(), windows.begin() + long(kept[0])));
    line["programs"] = json(std::vector<json>(programs.begin(), programs.begin() + long(kept[1])));
    json listed_errors = json::array();
    for (std::size_t i = 0; i < kept[2]; ++i) {
      listed_errors.push_back(
          {{"source", errors[i].source}, {"code", errors[i].code}, {"message", errors[i].message}});
    }
    line["errors"] = std::move(listed_errors);
    line["omitted"] = (windows.size() - kept[0]) + (programs.size() - kept[1]) + (errors.size() - kept[2]);
    return dump(line);
  };
  return detail::fit_line(
      keep,
      {// The longer list gives up its last entry first, programs before Windows updates on a tie:
       // what the line keeps stays a fair sample of both, and the counts in "pending" stay whole.
       {{0, 1}, {}},
       // Then the errors, which say why a source told nothing: the last message gives up its
       // tail, by what the line is over...
       {{2},
        [&](std::size_t i, std::size_t over) {
          const std::size_t size = escaped_size(errors[i].message);
          errors[i].message = cut_escaped(errors[i].message, size > over ? size - over : 0);
        }},
       // ...and only a line that still does not fit loses whole errors, the last first.
       {{2}, {}}},
      render, max_bytes);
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
