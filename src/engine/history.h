// Corvane's own record of what it did: ProgramData\Corvane\history.jsonl, one JSON object per line,
// written by every caller (the window, the unattended run) through append_history. Windows
// Update's own history is wiped by a reset of its cache and by a feature upgrade; this one stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::string_view HISTORY_FILE_NAME = "history.jsonl";
// Past this size the older half of the lines is dropped.
inline constexpr std::uint64_t HISTORY_MAX_BYTES = 5ull * 1024 * 1024;

// Where an entry came from. The keys are what the file keeps; history_source_label shows them.
inline constexpr std::string_view HISTORY_SOURCE_WINDOWS = "windows";
inline constexpr std::string_view HISTORY_SOURCE_WINGET = "winget";
inline constexpr std::string_view HISTORY_SOURCE_DELL = "dell";
inline constexpr std::string_view HISTORY_SOURCE_LENOVO = "lenovo";
inline constexpr std::string_view HISTORY_SOURCE_OFFICE = "office";
inline constexpr std::string_view HISTORY_SOURCE_FEATURE_UPGRADE = "feature_upgrade";
inline constexpr std::string_view HISTORY_SOURCE_CLEANUP = "cleanup";
inline constexpr std::string_view HISTORY_SOURCE_SELF_UPDATE = "self_update";
// Windows Update's own history (never written to the file, read from the agent).
inline constexpr std::string_view HISTORY_SOURCE_AGENT = "agent";

// How it ended. "started" is for what runs on by itself (Office, the feature upgrade, the
// installer hand-off).
inline constexpr std::string_view HISTORY_RESULT_OK = "ok";
inline constexpr std::string_view HISTORY_RESULT_FAILED = "failed";
inline constexpr std::string_view HISTORY_RESULT_REBOOT = "reboot";
inline constexpr std::string_view HISTORY_RESULT_STARTED = "started";
inline constexpr std::string_view HISTORY_RESULT_CANCELLED = "cancelled";
// The agent's own: an operation it never began, and one that succeeded with errors.
inline constexpr std::string_view HISTORY_RESULT_NOT_STARTED = "not_started";
inline constexpr std::string_view HISTORY_RESULT_PARTIAL = "partial";

inline constexpr std::string_view HISTORY_CALLER_WINDOW = "window";
inline constexpr std::string_view HISTORY_CALLER_INSTALL = "install";

struct HistoryRecord {
  std::string time;  // UTC, "2024-05-14T08:03:11Z"; append_history fills it in when empty
  std::string source;
  std::string title;
  std::string id;  // KB numbers ("5034441,5034442"), the update ID, the package ID
  std::string from_version;
  std::string to_version;
  std::string result;
  std::string code;  // the code behind a result that is no success, as the program shows it
  std::string caller;
  std::uint64_t bytes_freed = 0;  // cleaning
  std::string message;  // the German text the log showed for it
  // Windows Update's own entries only: the operation ("Installation", "Deinstallation"), the
  // agent's update ID and its support address.
  std::string operation;
  std::string update_id;
  std::string support_url;

  bool operator==(const HistoryRecord&) const = default;
};

struct HistoryContents {
  std::vector<HistoryRecord> records;  // in the file's order, oldest first
  int damaged = 0;  // lines skipped because they were no record (a torn last line among them)
  std::string error;  // German, when the file could not be read at all; records are empty then
};

// German display names: "Windows Update", "winget", "Dell", ... and the result texts.
std::string history_source_label(std::string_view source);
std::string history_result_label(std::string_view result, std::string_view code = {});
bool history_result_is_failure(std::string_view result);

// ProgramData\Corvane\history.jsonl.
std::string history_file();

// Appends one record to the program's own history, creating the admins-only folder first when it
// is missing or not admins-only. Never throws: the failure is returned as a German text for the
// log, since a history that cannot be written must not undo what was installed.
std::optional<std::string> append_history(HistoryRecord record);

// The program's own history; a missing file is an empty history.
HistoryContents read_history();

// The current time in UTC, in the record's form.
std::string history_now();
// A record's UTC time as local "DD.MM.YYYY HH:MM"; the text as it is when it is no such time.
std::string history_local_time(std::string_view utc);
// Seconds since 1970 of a record's UTC time; no value for any other text.
std::optional<std::int64_t> history_epoch(std::string_view utc);

namespace detail {
std::string history_line(const HistoryRecord& record);
std::optional<HistoryRecord> parse_history_line(std::string_view line);
// The same by the general JSON parser alone (parse_history_line takes it for what its own scanner
// of the program's line shape does not read).
std::optional<HistoryRecord> parse_history_line_general(std::string_view line);
HistoryContents parse_history(std::string_view bytes);
// The work of append_history on a file the caller names. Throws RuntimeFailure.
void append_history_to(const std::string& path, const HistoryRecord& record,
                       std::uint64_t max_bytes = HISTORY_MAX_BYTES);
HistoryContents read_history_from(const std::string& path);
// The newer lines of `bytes` that fit into `keep` bytes, whole lines only.
std::string_view newest_lines(std::string_view bytes, std::uint64_t keep);
}  // namespace detail

}  // namespace engine
