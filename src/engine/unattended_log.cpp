/*
 * Gives each unattended run its own log file and reports the result to the event log. Constructing
 * UnattendedLog lists the folder, reads each log's start from its name, deletes what
 * install_logs_to_delete picks and then opens the new file, to which line() appends until the size
 * limit. Pruning comes before opening, so the new file is not among the candidates and counts only
 * as the reserve. write_unattended_event stands apart from the file and works from the finished
 * report alone.
 */
#include "engine/unattended_log.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string_view>

#include "engine/event_log.h"
#include "engine/time_text.h"
#include "engine/work_folders.h"
#include "platform/files.h"

namespace engine {

std::optional<std::int64_t> install_log_start(const std::string& name) {
  // "install-" YYYYMMDD "-" HHMMSS ".log"
  constexpr std::string_view PREFIX = "install-", SUFFIX = ".log";
  // The length is checked first, so the positions read later lie inside the string: 15 characters
  // are eight of date, a hyphen and six of time.
  if (name.size() != PREFIX.size() + 15 + SUFFIX.size() || name.rfind(PREFIX, 0) != 0 ||
      name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0 ||
      name[PREFIX.size() + 8] != '-') {
    return std::nullopt;
  }
  const std::string_view stamp(name.data() + PREFIX.size(), 15);
  auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
      v = v * 10 + (stamp[i] - '0');
    }
    return v;
  };
  const auto year = number(0, 4), month = number(4, 2), day = number(6, 2);
  const auto hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
  if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 ||
      *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // -1 leaves it to the C library whether daylight saving applied then. A day the month lacks has
  // passed the range check and is carried over by mktime: 20230231 counts as 3 March 2023.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::string local_hour_minute() { return local_time_text(HOUR_MINUTE_FORMAT); }
std::string local_timestamp() { return local_time_text(TIMESTAMP_FORMAT); }

// The total starts at the reserve, which leaves room for the new file at its full size. With the
// defaults and six young logs of 2 MB it comes to 14 MB; the two oldest go, and the remaining 10
// MB fit. A start later than `now` gives a negative age, so age alone does not remove it.
std::vector<std::string> install_logs_to_delete(std::vector<LogFileInfo> files, std::int64_t now,
                                                std::uintmax_t reserve) {
  std::vector<std::string> gone;
  std::sort(files.begin(), files.end(), [](const LogFileInfo& a, const LogFileInfo& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
  });
  std::uintmax_t total = reserve;
  std::vector<LogFileInfo> kept;
  for (const auto& f : files) {
    if (now - f.modified > INSTALL_LOG_MAX_AGE_SECONDS) {
      gone.push_back(f.name);
    } else {
      kept.push_back(f);
      total += f.size;
    }
  }
  for (const auto& f : kept) {
    if (total <= INSTALL_LOG_MAX_TOTAL_BYTES) break;
    gone.push_back(f.name);
    total -= f.size;
  }
  return gone;
}

UnattendedLog::UnattendedLog() {
  std::string folder;
  try {
    // Kept from run to run (the older logs are the point of it), judged like every folder there.
    folder = keep_program_data_folder(INSTALL_LOG_FOLDER);
  } catch (const std::exception& e) {
    // out_ stays closed, which makes line() return at once.
    problem_ = e.what();
    return;
  }
  // A run's start is in its file's name, which nothing but this program writes into the folder:
  // ages go by that, not by a time stamp that copying or an antivirus touches.
  std::vector<LogFileInfo> files;
  platform::list_directory(folder, [&](const platform::DirEntry& e) {
    if (e.kind != platform::EntryKind::File) return;
    const std::string name(e.name);
    if (const auto started = install_log_start(name)) files.push_back({name, *started, e.size});
  });
  for (const auto& name : install_logs_to_delete(files, static_cast<std::int64_t>(std::time(nullptr)))) {
    platform::remove_file(platform::join_path(folder, name));
  }
  path_ = platform::join_path(folder, "install-" + local_time_text(FILE_STAMP_FORMAT) + ".log");
  if (const platform::FileError e = out_.open(path_)) {
    problem_ = "Die Protokolldatei " + path_ + " konnte nicht angelegt werden: " + e.text;
  }
}

void UnattendedLog::line(const std::string& text, const std::string& time) {
  // written_ includes the line that crossed the limit, although the notice took its place; so
  // everything after it stops here and the notice appears once.
  if (!out_.is_open() || written_ > INSTALL_LOG_MAX_FILE_BYTES) return;
  std::string l = (time.empty() ? local_timestamp() : time) + "  " + text + "\r\n";
  written_ += l.size();
  if (written_ > INSTALL_LOG_MAX_FILE_BYTES) l = local_timestamp() + "  (Protokoll gekuerzt: 2 MB erreicht)\r\n";
  // Each line reaches the file as it happens: a run the task's time limit ends keeps what it did.
  out_.write(l.data(), l.size());
}

void write_unattended_event(const UnattendedReport& r) {
  std::vector<FailedItem> failed;
  for (const auto& i : r.failed) {
    failed.push_back({i.source, i.code, i.id + " " + i.title + (i.explanation.empty() ? "" : " - " + i.explanation)});
  }
  // Failed sources and refusals have no item of their own, so their message stands in for the
  // title.
  for (const auto& e : r.errors) failed.push_back({e.source, e.code, e.message});
  // 0 and 3010 both count as success, 1 is a warning, and what is left, 2, becomes an error.
  const int code = unattended_exit_code(r);
  const platform::EventType type = code == INSTALL_EXIT_OK || code == INSTALL_EXIT_RESTART_NEEDED
                                       ? platform::EventType::Information
                                   : code == INSTALL_EXIT_FAILED_ITEMS ? platform::EventType::Warning
                                                                       : platform::EventType::Error;
  write_event(EventKind::UnattendedInstall, type, unattended_summary(r), failed);
}

}  // namespace engine
