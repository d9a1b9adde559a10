/*
 * Turns moments into calendar text in two steps: whole seconds to a broken-down time, then that
 * through one formatter. The date arithmetic at the end stands apart and uses no clock.
 */
#include "engine/time_text.h"

#include "platform/clock.h"

namespace engine {

namespace {

// Whole seconds, rounded down also before 1970 (system_clock::to_time_t may round toward zero).
std::time_t whole_seconds(std::chrono::system_clock::time_point when) {
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count());
}

}  // namespace

std::string time_text(const std::tm& calendar, const char* format) {
  char text[128];
  // strftime returns 0 when the text does not fit and leaves the buffer undefined, so the length
  // decides.
  const std::size_t n = std::strftime(text, sizeof text, format, &calendar);
  return std::string(text, n);
}

std::string local_time_text(std::chrono::system_clock::time_point when, const char* format) {
  return time_text(platform::local_calendar(whole_seconds(when)), format);
}

std::string local_time_text(const char* format) {
  return local_time_text(std::chrono::system_clock::now(), format);
}

std::string utc_time_text(std::chrono::system_clock::time_point when, const char* format) {
  return time_text(platform::utc_calendar(whole_seconds(when)), format);
}

std::int64_t days_from_civil(int year, int month, int day) {
  // Years start in March here, which puts the leap day last: 1970-01-01 is day 306 of year 1969,
  // and the sum gives 0.
  const std::int64_t y = year - (month <= 2);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace engine
