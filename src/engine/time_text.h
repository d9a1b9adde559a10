// A moment as text on the local wall clock: the log lines, the dates in file names, "am ... um ..."
// in the window, the history's times. One conversion (the platform's) and one formatter for all of
// them, so that the window, the daily check and the unattended run never disagree about the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace engine {

// The formats in use, in strftime's conversions.
inline constexpr const char* TIMESTAMP_FORMAT = "%Y-%m-%d %H:%M:%S";  // a log line's
inline constexpr const char* DATE_FORMAT = "%Y-%m-%d";                // a file name's day
inline constexpr const char* FILE_STAMP_FORMAT = "%Y%m%d-%H%M%S";    // an unattended run's log
inline constexpr const char* HOUR_MINUTE_FORMAT = "%H:%M";
inline constexpr const char* DAY_AND_TIME_FORMAT = "%d.%m.%Y %H:%M";  // the history's column
inline constexpr const char* DAY_AT_TIME_FORMAT = "%d.%m.%Y um %H:%M";  // in a sentence
// In UTC: the history's records and the reports for fleet tools, the same on every PC.
inline constexpr const char* UTC_STAMP_FORMAT = "%Y-%m-%dT%H:%M:%SZ";

// `calendar` as `format` writes it; empty when the text would be longer than 127 bytes.
std::string time_text(const std::tm& calendar, const char* format);
// `when` on the local wall clock (the zone's daylight saving rule of that date) as `format`
// writes it. Fractions of a second are cut off, never rounded up into the next second.
std::string local_time_text(std::chrono::system_clock::time_point when, const char* format);
// Now, likewise.
std::string local_time_text(const char* format);
// `when` in UTC as `format` writes it.
std::string utc_time_text(std::chrono::system_clock::time_point when, const char* format);

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (H. Hinnant's algorithm),
// without the C library's time zone: for times read from text (the history's UTC, the restart's
// local minutes). `month` 1 to 12, `day` 1 to 31.
std::int64_t days_from_civil(int year, int month, int day);

}  // namespace engine
