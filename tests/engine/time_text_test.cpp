// The local time as text, as every caller writes it: the window's log and file names, the daily
// task's day, the unattended run's log and its file name, the history's column. The zone is set
// for the process (TZ), so the cases hold on any machine that runs them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine/history.h"
#include "engine/time_text.h"
#include "engine/unattended_log.h"

namespace {

using std::chrono::system_clock;

// Central European time with its daylight saving rule, written out so that no time zone database
// is needed: summer time from the last Sunday of March 02:00 to the last Sunday of October 03:00.
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";
// One hour east of UTC all year: the one kind of zone the Windows C library takes from TZ as it is
// (a zone with summer time there follows the United States' rule of the 1980s).
constexpr const char* FIXED_PLUS_ONE = "CET-1";

// TZ for the test's duration, read again by the C library both when it is set and when it goes.
class Zone {
 public:
  explicit Zone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(zone);
  }
  ~Zone() { set(old_ ? old_->c_str() : nullptr); }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

 private:
  static void set(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone ? zone : "");
    _tzset();
#else
    if (zone) {
      ::setenv("TZ", zone, 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
#endif
  }
  std::optional<std::string> old_;
};

system_clock::time_point at(const char* utc) {
  const auto epoch = engine::history_epoch(utc);
  EXPECT_TRUE(epoch.has_value()) << utc;
  return system_clock::time_point(std::chrono::seconds(epoch.value_or(0)));
}

// Every format in use, for the first moment of a year: the day, month and year all turn at once.
TEST(LocalTimeText, TheFormatsInUseAtMidnight) {
  const Zone zone(FIXED_PLUS_ONE);
  const auto midnight = at("2026-12-31T23:00:00Z");
  if (engine::local_time_text(midnight, engine::HOUR_MINUTE_FORMAT) != "00:00") {
    GTEST_SKIP() << "the C library does not take its zone from TZ here: "
                 << engine::local_time_text(midnight, engine::TIMESTAMP_FORMAT);
  }
  struct Case {
    const char* format;
    const char* text;
  };
  for (const Case& c : {Case{engine::TIMESTAMP_FORMAT, "2027-01-01 00:00:00"},
                        Case{engine::DATE_FORMAT, "2027-01-01"},
                        Case{engine::FILE_STAMP_FORMAT, "20270101-000000"},
                        Case{engine::HOUR_MINUTE_FORMAT, "00:00"},
                        Case{engine::DAY_AND_TIME_FORMAT, "01.01.2027 00:00"},
                        Case{engine::DAY_AT_TIME_FORMAT, "01.01.2027 um 00:00"}}) {
    EXPECT_EQ(engine::local_time_text(midnight, c.format), c.text) << c.format;
  }
  EXPECT_EQ(engine::utc_time_text(midnight, engine::UTC_STAMP_FORMAT), "2026-12-31T23:00:00Z");

  // The last second of the old year stays in it, however close to midnight its fraction is.
  const auto last = midnight - std::chrono::milliseconds(1);
  EXPECT_EQ(engine::local_time_text(last, engine::TIMESTAMP_FORMAT), "2026-12-31 23:59:59");
  EXPECT_EQ(engine::local_time_text(last, engine::DATE_FORMAT), "2026-12-31");

  // The history shows its UTC records by the same conversion.
  EXPECT_EQ(engine::history_local_time("2026-12-31T23:00:00Z"), "01.01.2027 00:00");
  EXPECT_EQ(engine::history_local_time("2026-12-31T22:59:00Z"), "31.12.2026 23:59");

  // An unattended run's age is read back from the name its log was given.
  const std::string name =
      "install-" + engine::local_time_text(midnight, engine::FILE_STAMP_FORMAT) + ".log";
  EXPECT_EQ(engine::install_log_start(name),
            std::chrono::duration_cast<std::chrono::seconds>(midnight.time_since_epoch()).count())
      << name;
}

#ifndef _WIN32
// The days of the change to and from summer time: the clock jumps an hour ahead, and later goes
// through one hour twice; the history's column and the log's text agree on every side of it.
TEST(LocalTimeText, TheDaysOfTheChangeToAndFromSummerTime) {
  const Zone zone(BERLIN);
  struct Case {
    const char* utc;
    const char* local;
  };
  for (const Case& c : {Case{"2027-03-28T00:59:59Z", "2027-03-28 01:59:59"},
                        Case{"2027-03-28T01:00:00Z", "2027-03-28 03:00:00"},
                        Case{"2027-03-27T23:00:00Z", "2027-03-28 00:00:00"},
                        Case{"2027-06-30T22:00:00Z", "2027-07-01 00:00:00"},
                        Case{"2027-10-31T00:30:00Z", "2027-10-31 02:30:00"},
                        Case{"2027-10-31T01:30:00Z", "2027-10-31 02:30:00"},
                        Case{"2027-10-31T02:00:00Z", "2027-10-31 03:00:00"},
                        Case{"2027-10-31T23:00:00Z", "2027-11-01 00:00:00"}}) {
    const auto when = at(c.utc);
    EXPECT_EQ(engine::local_time_text(when, engine::TIMESTAMP_FORMAT), c.local) << c.utc;
    // "YYYY-MM-DD HH:MM:SS" against "DD.MM.YYYY HH:MM".
    const std::string l = c.local;
    EXPECT_EQ(engine::history_local_time(c.utc),
              l.substr(8, 2) + "." + l.substr(5, 2) + "." + l.substr(0, 4) + " " + l.substr(11, 5))
        << c.utc;
  }
  // Outside the doubled hour a log's name gives back its run's start.
  for (const char* utc : {"2027-03-28T01:00:00Z", "2027-07-01T10:15:00Z", "2027-11-01T00:00:00Z"}) {
    const auto when = at(utc);
    const std::string name =
        "install-" + engine::local_time_text(when, engine::FILE_STAMP_FORMAT) + ".log";
    EXPECT_EQ(engine::install_log_start(name),
              std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count())
        << utc << " " << name;
  }
}
#endif

}  // namespace
