// The calendar and clock of a moment: in the system's local time zone, by the daylight saving rule
// of that moment's date, or in UTC.
#pragma once

#include <ctime>

namespace platform {

// `t` (seconds since 1970-01-01 00:00 UTC) on the local wall clock: the C library's conversion
// (localtime_s on Windows, localtime_r elsewhere), in the zone as the library has read it (once, at
// its first use, or again after tzset).
std::tm local_calendar(std::time_t t);
// `t` in UTC.
std::tm utc_calendar(std::time_t t);

}  // namespace platform
