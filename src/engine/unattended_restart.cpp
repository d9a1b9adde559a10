/*
 * Carries out the restart after an unattended installation: at once, at a set time, or after
 * asking the signed-in user, who can put it off a limited number of times. carry_out_restart
 * loops: it gathers the situation through RestartDeps, lets decide_restart pick one step, and then
 * sleeps, asks or triggers the restart. Between turns it carries only the next due time and the
 * deferrals used. The decisions are functions over plain values, while machine_restart_deps
 * connects the loop to the real clock, sessions, registry and shutdown. Times are minutes of the
 * local wall clock since 1970.
 */
#include "engine/unattended_restart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

#include "engine/restore_point.h"
#include "engine/time_text.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/user_sessions.h"

namespace engine {

namespace detail {

namespace {

constexpr LocalMinute MINUTES_PER_DAY = 24 * 60;

// Division in C++ rounds toward zero, which would put times before 1970 on the wrong day. Rounding
// down, minute -1 belongs to the day starting at -1440 and reads as 23:59.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

LocalMinute start_of_day(LocalMinute t) { return floor_div(t, MINUTES_PER_DAY) * MINUTES_PER_DAY; }

// The local wall clock in seconds since 1970-01-01 00:00.
std::int64_t local_seconds_now() {
  // The seconds are kept because sleep_until measures its remaining time with them.
  const std::tm tm = platform::local_calendar(std::time(nullptr));
  return (local_minute(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min)) * 60 +
         tm.tm_sec;
}

std::string deferral_count_text(int used) {
  return used == 1 ? "einmal" : std::to_string(used) + "-mal";
}

}  // namespace

// Plain calendar arithmetic without time zone or daylight saving: 1970-01-02 01:30 is 1440 + 90 =
// 1530.
LocalMinute local_minute(int year, int month, int day, int hour, int minute) {
  return days_from_civil(year, month, day) * MINUTES_PER_DAY + hour * 60 + minute;
}

int minute_of_day(LocalMinute t) { return static_cast<int>(t - start_of_day(t)); }

std::string hh_mm(LocalMinute t) {
  const int m = minute_of_day(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
  return buf;
}

// The current minute still counts as today: for 22:00, a call at 22:00 is due at once and one at
// 22:01 is due tomorrow. Hour and minute are not checked here; carry_out_restart has done so
// before.
LocalMinute next_time_of_day(LocalMinute now, int hour, int minute) {
  LocalMinute candidate = start_of_day(now) + hour * 60 + minute;
  if (candidate < now) candidate += MINUTES_PER_DAY;
  return candidate;
}

ActiveHours active_hours_from(std::optional<std::uint64_t> start, std::optional<std::uint64_t> end) {
  // Windows keeps both as hours 0 to 23; equal ones would leave no hour outside, which its own
  // settings page never writes.
  if (!start || !end || *start > 23 || *end > 23 || *start == *end) return {};
  return {static_cast<int>(*start), static_cast<int>(*end)};
}

// The end hour is already outside: with 8 to 17, 16:59 is within and 17:00 is not. Equal hours
// would make the last line true for every hour, which is why active_hours_from rejects them.
bool within_active_hours(LocalMinute t, const ActiveHours& hours) {
  const int hour = minute_of_day(t) / 60;
  if (hours.start < hours.end) return hour >= hours.start && hour < hours.end;
  return hour >= hours.start || hour < hours.end;  // past midnight, 22 to 6 say
}

LocalMinute first_outside_active_hours(LocalMinute t, const ActiveHours& hours) {
  if (!within_active_hours(t, hours)) return t;
  // The end may fall on the next day. With 22 to 6, 23:15 finds today's 06:00 already past and
  // moves to tomorrow's, while 02:00 gets 06:00 of the same day.
  LocalMinute end = start_of_day(t) + hours.end * 60;
  if (end <= t) end += MINUTES_PER_DAY;
  return end;
}

// Disconnected sessions count too, since their user may have unsaved work; sessions without a user
// name do not.
std::vector<SignedInUser> signed_in_users(const std::vector<SessionInfo>& sessions) {
  std::vector<SignedInUser> users;
  for (const auto& s : sessions) {
    if ((s.active || s.disconnected) && !s.user.empty()) users.push_back({s.id, s.user, s.active});
  }
  // The one in front of the screen is the one to ask; stable, so the list's order decides among equals.
  std::stable_sort(users.begin(), users.end(),
                   [](const SignedInUser& a, const SignedInUser& b) { return a.active && !b.active; });
  return users;
}

// The order of the tests is the rule. An empty user list or used-up deferrals lead to a restart
// even within the active hours; these only postpone it while a question is still possible. `users`
// without a value means unknown, not nobody, and so does not take the restart without warning.
RestartDecision decide_restart(const RestartSituation& s) {
  if (s.now < s.due) return {RestartAction::WaitUntil, s.due, std::nullopt};
  if (s.users && s.users->empty()) return {RestartAction::RestartNow, s.now, std::nullopt};
  if (s.deferrals_used >= s.deferrals_allowed) return {RestartAction::RestartWithWarning, s.now, std::nullopt};
  if (within_active_hours(s.now, s.hours)) {
    // Waiting for the active hours to end uses up no deferral.
    return {RestartAction::WaitUntil, first_outside_active_hours(s.now, s.hours), std::nullopt};
  }
  std::optional<SignedInUser> user;
  // The list cannot be empty here, as that case returned above.
  if (s.users) user = s.users->front();
  return {RestartAction::AskUser, s.now, user};
}

// The next time counts from the answer, not from when the question appeared, so a question left
// open for long does not shorten the wait.
AfterAnswer next_after_answer(Answer answer, LocalMinute answered_at, int deferrals_used) {
  if (answer == Answer::RestartNow) return {true, answered_at, deferrals_used};
  // "Spaeter", and a question nobody answered or nobody could see: the user did not agree, so it
  // waits, and the deferrals' limit still brings the restart.
  return {false, answered_at + RESTART_DEFERRAL_MINUTES, deferrals_used + 1};
}

std::string restart_question_title() { return "Corvane: Neustart erforderlich"; }

// deferrals_left is at least 1, because decide_restart asks only while deferrals remain; the else
// branch therefore means exactly one. The hour and the 10 minutes are written out in the text and
// must change together with RESTART_DEFERRAL_MINUTES and RESTART_WARNING_SECONDS.
std::string restart_question_text(LocalMinute restart_at, int deferrals_left) {
  std::string text =
      "Corvane hat Updates installiert, die erst nach einem Neustart wirksam werden. Der Neustart "
      "ist fuer " + hh_mm(restart_at) + " Uhr vorgesehen.\n\n"
      "Ja: Jetzt neu starten\n"
      "Nein: Spaeter (in einer Stunde wird erneut gefragt)\n\n";
  if (deferrals_left > 1) {
    text += "Der Neustart kann noch " + std::to_string(deferrals_left) + "-mal verschoben werden; ";
  } else {
    text += "Der Neustart kann noch einmal verschoben werden; ";
  }
  text += "danach startet der PC mit 10 Minuten Vorwarnung neu. Ohne Antwort innerhalb von " +
          std::to_string(RESTART_QUESTION_TIMEOUT_SECONDS / 60) +
          " Minuten gilt \"Spaeter\".\n\nBitte speichern Sie Ihre Arbeit.";
  return text;
}

// Blocks until the restart is triggered or given up, which can take many hours. A question not
// answered with yes uses up one deferral, and the limit is fixed before the loop, so the questions
// come to an end.
RestartReport carry_out_restart(const RestartRequest& request, const RestartDeps& deps) {
  const auto log = [&](const std::string& line) {
    if (deps.log) deps.log(line);
  };
  if (!request.needed) return {"none", "", "Kein Neustart noetig."};
  if (request.rule == RestartRule::Never) {
    return {"pending", "", "Ein Neustart ist noetig; --restart=never laesst ihn aus."};
  }
  if (request.rule == RestartRule::At &&
      (request.at_hour < 0 || request.at_hour > 23 || request.at_minute < 0 || request.at_minute > 59)) {
    return {"pending", "", "Ein Neustart ist noetig, aber die Uhrzeit des Neustarts ist ungueltig."};
  }
  // The success line is logged only after shutdown has returned; an exception from it turns into
  // "pending", so the report does not promise a restart that was not triggered.
  const auto restart = [&](int delay_seconds, LocalMinute at, const std::string& state,
                           const std::string& detail) -> RestartReport {
    try {
      deps.shutdown(delay_seconds);
    } catch (const std::exception& e) {
      log(std::string("Neustart konnte nicht ausgeloest werden: ") + e.what());
      return {"pending", "", std::string("Neustart konnte nicht ausgeloest werden: ") + e.what()};
    }
    log(detail);
    return {state, hh_mm(at), detail};
  };

  // A negative policy value becomes 0, which means no question at all: a signed-in user gets the
  // warning straight away.
  const int allowed = std::clamp(deps.deferrals_allowed(), 0, INSTALL_RESTART_DEFERRALS_MAX);
  const LocalMinute start = deps.now();
  LocalMinute due = start;
  if (request.rule == RestartRule::At) {
    due = next_time_of_day(start, request.at_hour, request.at_minute);
    log("Neustart vorgesehen um " + hh_mm(due) + " Uhr.");
  }
  int used = 0;
  for (;;) {
    RestartSituation situation;
    situation.now = deps.now();
    situation.due = due;
    situation.deferrals_used = used;
    situation.deferrals_allowed = allowed;
    // Before the due time decide_restart looks at nothing but the clock, so sessions and active
    // hours are not queried yet.
    if (situation.now >= due) {
      // Asked anew at every turn: users sign in and out while the restart waits.
      if (const auto sessions = deps.sessions()) {
        situation.users = signed_in_users(*sessions);
      } else {
        log("Die angemeldeten Benutzer konnten nicht ermittelt werden; es wird angenommen, dass "
            "jemand angemeldet ist.");
      }
      situation.hours = deps.active_hours();
    }
    const RestartDecision decision = decide_restart(situation);
    switch (decision.step) {
      case RestartAction::WaitUntil:
        // Waiting for the due time itself returns `due` and was logged when that time was set; a
        // different time can only be the end of the active hours.
        if (decision.at != due) {
          log("Nutzungszeit bis " + hh_mm(decision.at) + " Uhr: der Neustart wartet bis dahin.");
        }
        deps.sleep_until(decision.at);
        break;
      case RestartAction::RestartNow:
        return restart(RESTART_PROMPT_DELAY_SECONDS, situation.now, "restarting",
                       "Kein Benutzer angemeldet: Neustart um " + hh_mm(situation.now) + " Uhr.");
      case RestartAction::RestartWithWarning: {
        const LocalMinute at = situation.now + RESTART_WARNING_SECONDS / 60;
        const std::string why = allowed == 0 ? "keine Verschiebung erlaubt"
                                             : "verschoben " + deferral_count_text(used) +
                                                   ", mehr erlaubt die Richtlinie nicht";
        return restart(RESTART_WARNING_SECONDS, at, "scheduled",
                       "Neustart um " + hh_mm(at) + " Uhr mit 10 Minuten Vorwarnung (" + why + ").");
      }
      case RestartAction::AskUser: {
        // Stays NotShown when the sessions are unknown and there is nobody to address. That still
        // costs a deferral, so such a machine reaches the restart with warning.
        Answer answer = Answer::NotShown;
        if (decision.user) {
          log("Frage nach dem Neustart in Sitzung " + std::to_string(decision.user->session) + ".");
          answer = deps.ask(decision.user->session, restart_question_title(),
                            restart_question_text(situation.now, allowed - used), RESTART_QUESTION_STYLE,
                            RESTART_QUESTION_TIMEOUT_SECONDS);
        }
        // Read again because the question may have been open for minutes.
        const LocalMinute answered_at = deps.now();
        const AfterAnswer after = next_after_answer(answer, answered_at, used);
        if (after.restart_now) {
          return restart(RESTART_PROMPT_DELAY_SECONDS, answered_at, "restarting",
                         "Der angemeldete Benutzer hat zugestimmt: Neustart um " + hh_mm(answered_at) +
                             " Uhr.");
        }
        // With two deferrals allowed and a first question at 22:00, "Spaeter" at 22:03 makes 23:03
        // due; "Spaeter" again at 23:04 makes 00:04 due. Then the limit is reached, and a user
        // still signed in gets the warning with the restart at 00:14.
        used = after.deferrals_used;
        due = after.next_due;
        const char* how = answer == Answer::Later     ? "\"Spaeter\" gewaehlt"
                          : answer == Answer::Timeout ? "keine Antwort"
                                                      : "die Frage konnte nicht angezeigt werden";
        log("Neustart verschoben (" + std::string(how) + ", " + std::to_string(used) + " von " +
            std::to_string(allowed) + "): naechster Zeitpunkt " + hh_mm(due) + " Uhr.");
        break;
      }
    }
  }
}

ActiveHours read_active_hours() {
  try {
    const auto values = platform::registry_read_values(platform::RegistryRoot::LocalMachine,
                                                       ACTIVE_HOURS_KEY, {"ActiveHoursStart", "ActiveHoursEnd"});
    const auto number = [&](const char* name) -> std::optional<std::uint64_t> {
      const auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second.number;
    };
    return active_hours_from(number("ActiveHoursStart"), number("ActiveHoursEnd"));
  } catch (...) {
    return {};  // no key: Windows' default
  }
}

RestartDeps machine_restart_deps(std::function<void(const std::string&)> log) {
  RestartDeps deps;
  // Rounding down to the minute matches sleep_until, which returns once the target minute has
  // begun; `now` has then reached the target and the loop does not wait for it again.
  deps.now = [] { return floor_div(local_seconds_now(), 60); };
  deps.sleep_until = [](LocalMinute target) {
    // In slices, each against the clock anew: a change of the clock (daylight saving, a time
    // server, the PC waking from standby) moves the wake-up with it.
    for (;;) {
      const std::int64_t left = target * 60 - local_seconds_now();
      if (left <= 0) return;
      std::this_thread::sleep_for(std::chrono::seconds(std::min<std::int64_t>(left, 300)));
    }
  };
  deps.sessions = []() -> std::optional<std::vector<SessionInfo>> {
    const auto sessions = platform::list_logon_sessions();
    // Kept apart from an empty list, which would mean that nobody is signed in and restart without
    // asking.
    if (!sessions) return std::nullopt;
    std::vector<SessionInfo> out;
    for (const auto& s : *sessions) out.push_back({s.id, s.user, s.active, s.disconnected});
    return out;
  };
  deps.ask = [](std::uint32_t session, const std::string& title, const std::string& text, unsigned style,
                int timeout_seconds) {
    switch (platform::ask_in_session(session, title, text, style, timeout_seconds)) {
      case platform::SessionReply::Yes:
        return Answer::RestartNow;
      case platform::SessionReply::No:
        return Answer::Later;
      case platform::SessionReply::Timeout:
        return Answer::Timeout;
      case platform::SessionReply::Failed:
        break;
    }
    // A failed question counts like a postponement, not as consent.
    return Answer::NotShown;
  };
  deps.active_hours = read_active_hours;
  deps.deferrals_allowed = install_restart_deferrals_policy;
  deps.shutdown = [](int delay_seconds) { restart_windows(delay_seconds); };
  deps.log = std::move(log);
  return deps;
}

}  // namespace detail

RestartReport carry_out_restart(const RestartRequest& request,
                                const std::function<void(const std::string&)>& log_step) {
  // The inner function catches only what the shutdown throws; exceptions from the other
  // dependencies end here as "pending", so the caller still gets a report.
  try {
    return detail::carry_out_restart(request, detail::machine_restart_deps(log_step));
  } catch (const std::exception& e) {
    return {"pending", "", std::string("Neustart konnte nicht ausgeloest werden: ") + e.what()};
  }
}

// The empty function is accepted as the log, since the loop tests it before each call.
RestartReport carry_out_restart(const RestartRequest& request) { return carry_out_restart(request, {}); }

}  // namespace engine
