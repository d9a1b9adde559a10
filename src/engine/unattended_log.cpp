#include "engine/unattended_log.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "engine/event_log.h"
#include "engine/work_folders.h"

namespace engine {

namespace {

std::tm local_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  return tm;
}

std::string formatted(const char* format) {
  const std::tm tm = local_now();
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string local_hour_minute() { return formatted("%H:%M"); }
std::string local_timestamp() { return formatted("%Y-%m-%d %H:%M:%S"); }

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
    problem_ = e.what();
    return;
  }
  std::error_code ec;
  std::vector<LogFileInfo> files;
  for (const auto& entry : std::filesystem::directory_iterator(fs_path(folder), ec)) {
    std::error_code e2;
    if (!entry.is_regular_file(e2)) continue;
    const std::u8string n = entry.path().filename().u8string();
    const std::string name(n.begin(), n.end());
    if (name.rfind("install-", 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".log") continue;
    const auto when = std::filesystem::last_write_time(entry.path(), e2);
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    files.push_back({name, secs, entry.file_size(e2)});
  }
  // Ages on the files' own clock, whatever its epoch.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::filesystem::file_time_type::clock::now().time_since_epoch())
                       .count();
  for (const auto& name : install_logs_to_delete(files, now)) {
    std::filesystem::remove(fs_path(folder) / fs_path(name), ec);
  }
  const std::u8string p =
      (fs_path(folder) / fs_path("install-" + formatted("%Y%m%d-%H%M%S") + ".log")).u8string();
  path_.assign(p.begin(), p.end());
  out_.open(fs_path(path_), std::ios::binary | std::ios::app);
  if (!out_) problem_ = "Die Protokolldatei " + path_ + " konnte nicht angelegt werden.";
}

void UnattendedLog::line(const std::string& text) {
  if (!out_ || written_ > INSTALL_LOG_MAX_FILE_BYTES) return;
  std::string l = local_timestamp() + "  " + text + "\r\n";
  written_ += l.size();
  if (written_ > INSTALL_LOG_MAX_FILE_BYTES) l = local_timestamp() + "  (Protokoll gekuerzt: 2 MB erreicht)\r\n";
  out_ << l;
  out_.flush();
}

void write_unattended_event(const UnattendedReport& r) {
  std::vector<FailedItem> failed;
  for (const auto& i : r.failed) {
    failed.push_back({i.source, i.code, i.id + " " + i.title + (i.explanation.empty() ? "" : " - " + i.explanation)});
  }
  for (const auto& e : r.errors) failed.push_back({e.source, e.code, e.message});
  const int code = unattended_exit_code(r);
  const platform::EventType type = code == INSTALL_EXIT_OK || code == INSTALL_EXIT_RESTART_NEEDED
                                       ? platform::EventType::Information
                                   : code == INSTALL_EXIT_FAILED_ITEMS ? platform::EventType::Warning
                                                                       : platform::EventType::Error;
  write_event(EventKind::UnattendedInstall, type, unattended_summary(r), failed);
}

}  // namespace engine
