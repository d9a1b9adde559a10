// The unattended installation's own record of each run: a log file under ProgramData\Corvane\Logs
// (admins-only), one line per step with the local time, kept 30 days and 10 MB in all, and the
// Application event 1600.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/unattended.h"
#include "platform/files.h"

namespace engine {

inline constexpr const char* INSTALL_LOG_FOLDER = "Logs";
inline constexpr std::int64_t INSTALL_LOG_MAX_AGE_SECONDS = 30LL * 24 * 3600;
inline constexpr std::uintmax_t INSTALL_LOG_MAX_TOTAL_BYTES = 10u << 20;
// One run's file stops here, so that a flood of one tool's output cannot take the whole budget.
inline constexpr std::uintmax_t INSTALL_LOG_MAX_FILE_BYTES = 2u << 20;

struct LogFileInfo {
  std::string name;
  std::int64_t modified = 0;  // the run's start, seconds since the epoch
  std::uintmax_t size = 0;
};
// When the run of a log file "install-YYYYMMDD-HHMMSS.log" started (local time, as seconds since
// the epoch); nothing for any other name.
std::optional<std::int64_t> install_log_start(const std::string& name);
// The files to delete before a new run's file of up to `reserve` bytes: those older than the
// age limit, then the oldest until what stays and the reserve fit the total.
std::vector<std::string> install_logs_to_delete(std::vector<LogFileInfo> files, std::int64_t now,
                                                std::uintmax_t reserve = INSTALL_LOG_MAX_FILE_BYTES);

class UnattendedLog {
 public:
  // Opens a new file "install-YYYYMMDD-HHMMSS.log" in the admins-only folder, after pruning.
  // Without the folder (it could not be made admins-only) the lines go nowhere and `problem`
  // says why.
  UnattendedLog();
  // `time` empty: now; else the local time ("YYYY-MM-DD HH:MM:SS") the line was written at.
  void line(const std::string& text, const std::string& time = {});
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 private:
  platform::OutputFile out_;
  std::string path_, problem_;
  std::uintmax_t written_ = 0;
};

// "HH:MM" and "YYYY-MM-DD HH:MM:SS" local time.
std::string local_hour_minute();
std::string local_timestamp();

// The event 1600: the summary and each failed item with its code and explanation.
void write_unattended_event(const UnattendedReport& report);

}  // namespace engine
