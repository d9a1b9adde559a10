// The restart after the unattended installation, natively: the time rules, the reading of the
// active hours and the sessions, and the whole procedure against a fake clock and a fake machine,
// each case a row: who is signed in, what they answer, and every question and shutdown with its time.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/policies.h"
#include "engine/unattended_restart.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/user_sessions.h"
#include "support/fake_pc.h"

namespace {

using namespace engine;
using namespace engine::detail;

// 2026-03-02, a Monday.
LocalMinute at(int hour, int minute, int day = 2) { return local_minute(2026, 3, day, hour, minute); }

std::string when(LocalMinute t) {
  const LocalMinute day0 = local_minute(2026, 3, 2, 0, 0);
  const auto day = (t - day0) / (24 * 60);
  return (day == 0 ? "" : "+" + std::to_string(day) + "d ") + hh_mm(t);
}

TEST(RestartTimes, ClockArithmeticAndTheNextTimeOfDay) {
  EXPECT_EQ(local_minute(1970, 1, 1, 0, 0), 0);
  EXPECT_EQ(local_minute(2026, 3, 1, 0, 0) - local_minute(2026, 2, 28, 0, 0), 24 * 60);
  EXPECT_EQ(local_minute(2028, 3, 1, 0, 0) - local_minute(2028, 2, 28, 0, 0), 2 * 24 * 60);  // leap year
  EXPECT_EQ(hh_mm(at(7, 5)), "07:05");
  EXPECT_EQ(minute_of_day(at(23, 59)), 23 * 60 + 59);

  struct Case {
    LocalMinute now;
    int hour, minute;
    LocalMinute expected;
  };
  const Case cases[] = {
      {at(14, 0), 15, 30, at(15, 30)},       // later today
      {at(14, 0), 3, 0, at(3, 0, 3)},        // passed: tomorrow
      {at(14, 0), 14, 0, at(14, 0)},         // this very minute: now
      {at(14, 1), 14, 0, at(14, 0, 3)},      // a minute late: tomorrow
      {at(23, 59), 0, 0, at(0, 0, 3)},       // past midnight
      {local_minute(2026, 12, 31, 22, 0), 1, 0, local_minute(2027, 1, 1, 1, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_time_of_day(c.now, c.hour, c.minute), c.expected) << when(c.now) << " -> " << c.hour << ":" << c.minute;
  }
}

TEST(RestartTimes, ActiveHoursAreReadWithWindowsDefaultForMissingOrBrokenValues) {
  using N = std::optional<std::uint64_t>;
  struct Case {
    const char* name;
    N start, end;
    ActiveHours expected;
  };
  const Case cases[] = {
      {"set", 7, 19, {7, 19}},
      {"past_midnight", 22, 6, {22, 6}},
      {"both_missing", std::nullopt, std::nullopt, {8, 17}},
      {"end_missing", 9, std::nullopt, {8, 17}},
      {"start_missing", std::nullopt, 18, {8, 17}},
      {"hour_24", 8, 24, {8, 17}},
      {"huge", 0xFFFFFFFFull, 5, {8, 17}},
      {"equal", 9, 9, {8, 17}},
      {"midnight_start", 0, 12, {0, 12}},
  };
  for (const auto& c : cases) EXPECT_EQ(active_hours_from(c.start, c.end), c.expected) << c.name;
}

TEST(RestartTimes, WithinActiveHoursAndTheirNextEnd) {
  struct Case {
    ActiveHours hours;
    LocalMinute t;
    bool within;
    LocalMinute first_outside;
  };
  const ActiveHours day{8, 17}, night{22, 6};
  const Case cases[] = {
      {day, at(7, 59), false, at(7, 59)},
      {day, at(8, 0), true, at(17, 0)},
      {day, at(16, 59), true, at(17, 0)},
      {day, at(17, 0), false, at(17, 0)},  // the end hour is outside again
      {night, at(21, 59), false, at(21, 59)},
      {night, at(22, 0), true, at(6, 0, 3)},
      {night, at(23, 30), true, at(6, 0, 3)},
      {night, at(2, 0), true, at(6, 0)},
      {night, at(6, 0), false, at(6, 0)},
      {night, at(12, 0), false, at(12, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(within_active_hours(c.t, c.hours), c.within) << c.hours.start << "-" << c.hours.end << " " << when(c.t);
    EXPECT_EQ(when(first_outside_active_hours(c.t, c.hours)), when(c.first_outside))
        << c.hours.start << "-" << c.hours.end << " " << when(c.t);
  }
}

TEST(RestartSessions, OnlyActiveOrDisconnectedSessionsWithAUserCountTheActiveFirst) {
  const std::vector<SessionInfo> sessions = {
      {0, "", false, false},         // services
      {1, "", true, false},          // the console's logon screen: active, nobody signed in
      {2, "bernd", false, true},     // switched away from
      {3, "anna", true, false},      // in front of the screen
      {65536, "", false, false},     // RDP listener
      {4, "carla", false, false},    // connected, not yet signed in
  };
  const auto users = signed_in_users(sessions);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].user, "anna");
  EXPECT_EQ(users[0].session, 3u);
  EXPECT_TRUE(users[0].active);
  EXPECT_EQ(users[1].user, "bernd");
  EXPECT_TRUE(signed_in_users({{0, "", false, false}, {1, "", true, false}}).empty());
}

TEST(RestartDecisions, EachSituationGivesItsStep) {
  const SignedInUser anna{3, "anna", true};
  using Users = std::optional<std::vector<SignedInUser>>;
  struct Case {
    const char* name;
    LocalMinute now, due;
    Users users;
    int used, allowed;
    RestartDecision expected;
  };
  const ActiveHours hours{8, 17};
  const Users nobody = std::vector<SignedInUser>{};
  const Users only_anna = std::vector<SignedInUser>{anna};
  const Case cases[] = {
      {"before_due_waits", at(14, 0), at(15, 0), nobody, 0, 3, {RestartAction::WaitUntil, at(15, 0), std::nullopt}},
      {"nobody_restarts_now", at(15, 0), at(15, 0), nobody, 0, 3, {RestartAction::RestartNow, at(15, 0), std::nullopt}},
      {"nobody_even_in_active_hours", at(10, 0), at(10, 0), nobody, 0, 3,
       {RestartAction::RestartNow, at(10, 0), std::nullopt}},
      {"user_outside_asked", at(18, 0), at(18, 0), only_anna, 0, 3, {RestartAction::AskUser, at(18, 0), anna}},
      {"user_in_active_hours_waits_for_their_end", at(10, 0), at(10, 0), only_anna, 0, 3,
       {RestartAction::WaitUntil, at(17, 0), std::nullopt}},
      {"deferrals_used_up_warns", at(21, 0), at(21, 0), only_anna, 3, 3,
       {RestartAction::RestartWithWarning, at(21, 0), std::nullopt}},
      {"deferrals_used_up_in_active_hours_warns", at(10, 0), at(10, 0), only_anna, 3, 3,
       {RestartAction::RestartWithWarning, at(10, 0), std::nullopt}},
      {"no_deferrals_allowed_warns", at(18, 0), at(18, 0), only_anna, 0, 0,
       {RestartAction::RestartWithWarning, at(18, 0), std::nullopt}},
      {"sessions_unknown_count_as_signed_in", at(18, 0), at(18, 0), std::nullopt, 0, 3,
       {RestartAction::AskUser, at(18, 0), std::nullopt}},
  };
  for (const auto& c : cases) {
    RestartSituation s;
    s.now = c.now;
    s.due = c.due;
    s.users = c.users;
    s.hours = hours;
    s.deferrals_used = c.used;
    s.deferrals_allowed = c.allowed;
    EXPECT_EQ(decide_restart(s), c.expected) << c.name;
  }
}

TEST(RestartDecisions, OnlyJetztNeuStartenRestartsEveryOtherAnswerDefersByOneHour) {
  EXPECT_EQ(next_after_answer(Answer::RestartNow, at(18, 0), 1), (AfterAnswer{true, at(18, 0), 1}));
  for (const Answer a : {Answer::Later, Answer::Timeout, Answer::NotShown}) {
    EXPECT_EQ(next_after_answer(a, at(18, 15), 1), (AfterAnswer{false, at(19, 15), 2})) << static_cast<int>(a);
  }
}

// The machine for the whole procedure: a clock that moves only when waited on or when a question
// takes its time, sessions that may change after each question, scripted answers.
struct FakeMachine {
  LocalMinute clock = 0;
  LocalMinute start = 0;
  std::vector<SessionInfo> sessions;
  bool sessions_fail = false;
  std::deque<Answer> answers;  // one per question; none left: no answer (time-out)
  int answer_minutes = 1;      // how long the user takes to answer
  ActiveHours hours{8, 17};
  int allowed = 3;
  bool shutdown_fails = false;
  std::optional<std::vector<SessionInfo>> sessions_after_first_question;
  std::vector<std::string> events;  // "18:00 ask 3", "21:00 shutdown 600"
  std::vector<std::string> texts;

  RestartDeps deps() {
    RestartDeps d;
    start = clock;
    d.now = [this] { return clock; };
    d.sleep_until = [this](LocalMinute t) {
      // A wait that does not move forward would spin for ever in the real procedure.
      EXPECT_GT(t, clock) << "sleep_until into the past or present at " << when(clock);
      if (t <= clock) throw std::runtime_error("no progress");
      // Nor may it wait for ever: no case here needs more than a few days.
      if (t - start > 7 * 24 * 60) throw std::runtime_error("still waiting a week later at " + when(t));
      clock = t;
    };
    d.sessions = [this]() -> std::optional<std::vector<SessionInfo>> {
      if (sessions_fail) return std::nullopt;
      return sessions;
    };
    d.ask = [this](std::uint32_t session, const std::string& title, const std::string& text, unsigned style,
                   int timeout) {
      events.push_back(when(clock) + " ask " + std::to_string(session));
      texts.push_back(text);
      EXPECT_EQ(title, "Corvane: Neustart erforderlich");
      EXPECT_EQ(style, RESTART_QUESTION_STYLE);
      EXPECT_EQ(timeout, 15 * 60);
      if (sessions_after_first_question) {
        sessions = *sessions_after_first_question;
        sessions_after_first_question.reset();
      }
      if (answers.empty()) {
        clock += timeout / 60;
        return Answer::Timeout;
      }
      const Answer a = answers.front();
      answers.pop_front();
      clock += a == Answer::Timeout ? timeout / 60 : a == Answer::NotShown ? 0 : answer_minutes;
      return a;
    };
    d.active_hours = [this] { return hours; };
    d.deferrals_allowed = [this] { return allowed; };
    d.shutdown = [this](int delay) {
      events.push_back(when(clock) + " shutdown " + std::to_string(delay));
      if (shutdown_fails) throw std::runtime_error("shutdown wurde mit dem Code 1190 beendet.");
    };
    return d;
  }
};

const SessionInfo ANNA{2, "anna", true, false};

struct ProcedureCase {
  const char* name;
  RestartRequest request;
  LocalMinute start;
  std::vector<SessionInfo> sessions;
  std::deque<Answer> answers;
  std::vector<std::string> events;
  RestartReport report;
  ActiveHours hours{8, 17};
  int allowed = 3;
};

TEST(RestartProcedure, QuestionsDeferralsActiveHoursAndTheWarningOnAFakeClock) {
  const RestartRequest if_needed{RestartRule::IfNeeded, 0, 0, true};
  const auto at_rule = [](int h, int m) { return RestartRequest{RestartRule::At, h, m, true}; };
  const Answer later = Answer::Later;
  const ProcedureCase cases[] = {
      {"not_needed", {RestartRule::IfNeeded, 0, 0, false}, at(18, 0), {ANNA}, {}, {},
       {"none", "", "Kein Neustart noetig."}},
      {"never_leaves_it_pending", {RestartRule::Never, 0, 0, true}, at(18, 0), {}, {}, {},
       {"pending", "", "Ein Neustart ist noetig; --restart=never laesst ihn aus."}},
      {"nobody_signed_in_at_once", if_needed, at(10, 0), {{0, "", false, false}}, {}, {"10:00 shutdown 5"},
       {"restarting", "10:00", "Kein Benutzer angemeldet: Neustart um 10:00 Uhr."}},
      {"three_times_later_then_the_warning", if_needed, at(18, 0), {ANNA}, {later, later, later},
       {"18:00 ask 2", "19:01 ask 2", "20:02 ask 2", "21:03 shutdown 600"},
       {"scheduled", "21:13",
        "Neustart um 21:13 Uhr mit 10 Minuten Vorwarnung (verschoben 3-mal, mehr erlaubt die Richtlinie nicht)."}},
      {"jetzt_neu_starten", if_needed, at(18, 0), {ANNA}, {later, Answer::RestartNow},
       {"18:00 ask 2", "19:01 ask 2", "19:02 shutdown 5"},
       {"restarting", "19:02", "Der angemeldete Benutzer hat zugestimmt: Neustart um 19:02 Uhr."}},
      {"unanswered_questions_count_as_later", if_needed, at(18, 0), {ANNA}, {},
       {"18:00 ask 2", "19:15 ask 2", "20:30 ask 2", "21:45 shutdown 600"},
       {"scheduled", "21:55",
        "Neustart um 21:55 Uhr mit 10 Minuten Vorwarnung (verschoben 3-mal, mehr erlaubt die Richtlinie nicht)."}},
      {"in_active_hours_waits_for_their_end", if_needed, at(10, 0), {ANNA}, {Answer::RestartNow},
       {"17:00 ask 2", "17:01 shutdown 5"},
       {"restarting", "17:01", "Der angemeldete Benutzer hat zugestimmt: Neustart um 17:01 Uhr."}},
      {"a_deferral_into_active_hours_waits_until_their_end", if_needed, at(7, 30), {ANNA}, {later, Answer::RestartNow},
       {"07:30 ask 2", "17:00 ask 2", "17:01 shutdown 5"},
       {"restarting", "17:01", "Der angemeldete Benutzer hat zugestimmt: Neustart um 17:01 Uhr."}},
      {"used_up_deferrals_override_active_hours", if_needed, at(7, 30), {ANNA}, {later},
       {"07:30 ask 2", "08:31 shutdown 600"},
       {"scheduled", "08:41",
        "Neustart um 08:41 Uhr mit 10 Minuten Vorwarnung (verschoben einmal, mehr erlaubt die Richtlinie nicht)."},
       {8, 17}, 1},
      {"no_deferrals_allowed", if_needed, at(18, 0), {ANNA}, {}, {"18:00 shutdown 600"},
       {"scheduled", "18:10", "Neustart um 18:10 Uhr mit 10 Minuten Vorwarnung (keine Verschiebung erlaubt)."},
       {8, 17}, 0},
      {"at_tomorrow_nobody", at_rule(3, 0), at(14, 0), {}, {}, {"+1d 03:00 shutdown 5"},
       {"restarting", "03:00", "Kein Benutzer angemeldet: Neustart um 03:00 Uhr."}},
      {"at_later_today_user_agrees", at_rule(19, 30), at(14, 0), {ANNA}, {Answer::RestartNow},
       {"19:30 ask 2", "19:31 shutdown 5"},
       {"restarting", "19:31", "Der angemeldete Benutzer hat zugestimmt: Neustart um 19:31 Uhr."}},
      {"at_inside_active_hours_with_a_user", at_rule(12, 0), at(6, 0), {ANNA}, {Answer::RestartNow},
       {"17:00 ask 2", "17:01 shutdown 5"},
       {"restarting", "17:01", "Der angemeldete Benutzer hat zugestimmt: Neustart um 17:01 Uhr."}},
      {"at_inside_active_hours_past_midnight", at_rule(23, 0), at(20, 0), {ANNA}, {Answer::RestartNow},
       {"+1d 06:00 ask 2", "+1d 06:01 shutdown 5"},
       {"restarting", "06:01", "Der angemeldete Benutzer hat zugestimmt: Neustart um 06:01 Uhr."},
       {22, 6}},
      {"at_inside_active_hours_nobody", at_rule(12, 0), at(6, 0), {}, {}, {"12:00 shutdown 5"},
       {"restarting", "12:00", "Kein Benutzer angemeldet: Neustart um 12:00 Uhr."}},
      {"disconnected_user_is_asked", if_needed, at(18, 0), {{5, "bernd", false, true}},
       {Answer::NotShown, Answer::NotShown, Answer::NotShown},
       {"18:00 ask 5", "19:00 ask 5", "20:00 ask 5", "21:00 shutdown 600"},
       {"scheduled", "21:10",
        "Neustart um 21:10 Uhr mit 10 Minuten Vorwarnung (verschoben 3-mal, mehr erlaubt die Richtlinie nicht)."}},
      {"invalid_time", at_rule(24, 0), at(18, 0), {}, {}, {},
       {"pending", "", "Ein Neustart ist noetig, aber die Uhrzeit des Neustarts ist ungueltig."}},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    m.clock = c.start;
    m.sessions = c.sessions;
    m.answers = c.answers;
    m.hours = c.hours;
    m.allowed = c.allowed;
    RestartReport report;
    try {
      report = carry_out_restart(c.request, m.deps());
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
    EXPECT_EQ(m.events, c.events) << c.name;
    EXPECT_EQ(report, c.report) << c.name << ": " << report.state << " " << report.time_local << " " << report.detail;
  }
}

TEST(RestartProcedure, SignedOutMeanwhileUnlistableSessionsAndAFailedShutdown) {
  {  // the user signs out after "Spaeter": the next turn finds nobody and restarts at once
    FakeMachine m;
    m.clock = at(18, 0);
    m.sessions = {ANNA};
    m.answers = {Answer::Later};
    m.sessions_after_first_question = std::vector<SessionInfo>{};
    const auto r = carry_out_restart({RestartRule::IfNeeded, 0, 0, true}, m.deps());
    EXPECT_EQ(m.events, (std::vector<std::string>{"18:00 ask 2", "19:01 shutdown 5"}));
    EXPECT_EQ(r.state, "restarting");
  }
  {  // sessions that cannot be listed count as signed in: nobody is asked, the deferrals run out
    FakeMachine m;
    m.clock = at(18, 0);
    m.sessions_fail = true;
    std::vector<std::string> log;
    auto deps = m.deps();
    deps.log = [&](const std::string& line) { log.push_back(line); };
    const auto r = carry_out_restart({RestartRule::IfNeeded, 0, 0, true}, deps);
    EXPECT_EQ(m.events, (std::vector<std::string>{"21:00 shutdown 600"}));
    EXPECT_EQ(r.state, "scheduled");
    EXPECT_EQ(r.time_local, "21:10");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("nicht ermittelt"), std::string::npos) << log.front();
  }
  {  // a shutdown that fails leaves the restart pending with its reason
    FakeMachine m;
    m.clock = at(18, 0);
    m.shutdown_fails = true;
    const auto r = carry_out_restart({RestartRule::IfNeeded, 0, 0, true}, m.deps());
    EXPECT_EQ(r, (RestartReport{"pending", "",
                                "Neustart konnte nicht ausgeloest werden: shutdown wurde mit dem Code 1190 beendet."}));
  }
}

TEST(RestartProcedure, TheQuestionNamesTheTimeTheButtonsAndTheDeferralsLeft) {
  FakeMachine m;
  m.clock = at(18, 0);
  m.sessions = {ANNA};
  m.answers = {Answer::Later, Answer::Later, Answer::Later};
  carry_out_restart({RestartRule::IfNeeded, 0, 0, true}, m.deps());
  ASSERT_EQ(m.texts.size(), 3u);
  EXPECT_NE(m.texts[0].find("fuer 18:00 Uhr vorgesehen"), std::string::npos) << m.texts[0];
  EXPECT_NE(m.texts[0].find("Ja: Jetzt neu starten\nNein: Spaeter"), std::string::npos) << m.texts[0];
  EXPECT_NE(m.texts[0].find("noch 3-mal verschoben"), std::string::npos) << m.texts[0];
  EXPECT_NE(m.texts[0].find("mit 10 Minuten Vorwarnung"), std::string::npos) << m.texts[0];
  EXPECT_NE(m.texts[0].find("innerhalb von 15 Minuten gilt \"Spaeter\""), std::string::npos) << m.texts[0];
  EXPECT_NE(m.texts[1].find("noch 2-mal verschoben"), std::string::npos) << m.texts[1];
  EXPECT_NE(m.texts[2].find("noch einmal verschoben"), std::string::npos) << m.texts[2];
  EXPECT_NE(m.texts[2].find("fuer 20:02 Uhr"), std::string::npos) << m.texts[2];
}

// The scenario's clock, "YYYY-MM-DD HH:MM": where the test's fake clock starts.
LocalMinute scenario_clock(const nlohmann::json& scenario) {
  const std::string t = scenario.at("clock").at("local").get<std::string>();
  return local_minute(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2)),
                      std::stoi(t.substr(11, 2)), std::stoi(t.substr(14, 2)));
}

// The machine's own sessions, question and shutdown on the simulated PC, with only the clock and
// the waiting faked. Under Wine the sessions and the answers come from the simulated PC's
// wtsapi32.dll in the prefix's System32; the POSIX stand-in has nobody signed in.
TEST(RestartOnTheSimulatedPc, AskedAndDeferredThreeTimesThenTheRestartWithItsWarning) {
  const nlohmann::json scenario = {
      {"sessions", {{{"id", 1}, {"user", "anna"}, {"state", "active"}}, {{"id", 2}, {"state", "listen"}}}},
      {"restart_answers", {"later", "later", "later", "now"}},
      {"clock", {{"local", "2026-03-02 18:00"}}},
  };
  const test_support::FakePc pc(scenario);
  LocalMinute clock = scenario_clock(scenario);
  std::vector<std::string> waits, log;
  RestartDeps deps = machine_restart_deps([&](const std::string& line) { log.push_back(line); });
  deps.now = [&] { return clock; };
  deps.sleep_until = [&](LocalMinute t) {
    waits.push_back(hh_mm(t));
    if (t <= clock) throw std::runtime_error("no progress at " + hh_mm(clock));
    clock = t;
  };
  const RestartReport report = carry_out_restart({RestartRule::IfNeeded, 0, 0, true}, deps);
  std::string seen;
  for (const auto& call : pc.journal()) seen += call.dump() + "\n";
  for (const auto& line : log) seen += line + "\n";
  const auto questions = [&] {
    std::vector<nlohmann::json> q;
    for (const auto& call : pc.journal("wtsapi32")) {
      if (call["call"] == "WTSSendMessageW") q.push_back(call);
    }
    return q;
  }();
  const auto shutdowns = pc.journal("shutdown");
  ASSERT_EQ(shutdowns.size(), 1u) << seen;
#ifdef _WIN32
  ASSERT_EQ(questions.size(), 3u) << seen;
  const char* times[] = {"18:00", "19:00", "20:00"};
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const auto& q = questions[i];
    EXPECT_EQ(q["session"], 1) << seen;
    EXPECT_EQ(q["title"], "Corvane: Neustart erforderlich");
    EXPECT_NE(q["message"].get<std::string>().find(std::string("fuer ") + times[i] + " Uhr vorgesehen"),
              std::string::npos)
        << q["message"];
    EXPECT_NE(q["message"].get<std::string>().find("Ja: Jetzt neu starten\nNein: Spaeter"), std::string::npos);
    EXPECT_EQ(q["style"], RESTART_QUESTION_STYLE);
    EXPECT_EQ(q["timeout"], 900);
    EXPECT_EQ(q["wait"], true);
    EXPECT_EQ(q["answer"], "later");
  }
  EXPECT_EQ(waits, (std::vector<std::string>{"19:00", "20:00", "21:00"}));
  EXPECT_EQ(shutdowns[0]["argv"],
            (nlohmann::json{"/r", "/t", "600", "/c", "Corvane: Neustart nach Update-Installation"}));
  EXPECT_EQ(report, (RestartReport{"scheduled", "21:10",
                                   "Neustart um 21:10 Uhr mit 10 Minuten Vorwarnung (verschoben 3-mal, mehr "
                                   "erlaubt die Richtlinie nicht)."}))
      << seen;
#else
  EXPECT_TRUE(questions.empty()) << seen;
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(shutdowns[0]["argv"], (nlohmann::json{"/r", "/t", "5", "/c", "Corvane: Neustart nach Update-Installation"}));
  EXPECT_EQ(report.state, "restarting") << seen;
#endif
}

#ifdef _WIN32
// The platform layer's reading of the session list and of each answer, against the simulated PC's
// wtsapi32.dll: users, states, the services' session, and every answer the question can get.
TEST(RestartOnTheSimulatedPc, SessionsAndAnswersAreReadAsWindowsHandsThemOver) {
  const test_support::FakePc pc(nlohmann::json{
      {"sessions",
       {{{"id", 1}, {"user", "Anna M\u00fcller"}, {"state", "active"}},
        {{"id", 3}, {"user", "bernd"}, {"state", "disconnected"}},
        {{"id", 4}, {"state", "connected"}},
        {{"id", 65536}, {"state", "listen"}}}},
      {"restart_answers", {"now", "later", "timeout", "fail"}},
  });
  const auto sessions = platform::list_logon_sessions();
  ASSERT_TRUE(sessions.has_value());
  ASSERT_EQ(sessions->size(), 5u);
  const auto& s = *sessions;
  EXPECT_EQ(s[0].id, 0u);
  EXPECT_TRUE(s[0].user.empty());
  EXPECT_EQ(s[1].id, 1u);
  EXPECT_EQ(s[1].user, "Anna M\u00fcller");
  EXPECT_TRUE(s[1].active);
  EXPECT_EQ(s[2].user, "bernd");
  EXPECT_TRUE(s[2].disconnected);
  EXPECT_FALSE(s[3].active || s[3].disconnected);
  EXPECT_EQ(s[4].id, 65536u);
  using R = platform::SessionReply;
  for (const R expected : {R::Yes, R::No, R::Timeout, R::Failed}) {
    EXPECT_EQ(platform::ask_in_session(1, "T\u00eftel", "Text", RESTART_QUESTION_STYLE, 900), expected);
  }
  // Beyond the list nobody answers; an unknown session cannot be asked.
  EXPECT_EQ(platform::ask_in_session(1, "T", "Text", RESTART_QUESTION_STYLE, 900), R::Timeout);
  EXPECT_EQ(platform::ask_in_session(9, "T", "Text", RESTART_QUESTION_STYLE, 900), R::Failed);
  const auto asked = pc.journal("wtsapi32");
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[1]["title"], "T\u00eftel");  // the counted lengths carry the whole text
  EXPECT_EQ(asked[1]["message"], "Text");
}
#endif

#ifndef _WIN32
// The stand-in's registry in a folder of the test's own (under Wine the prefix's HKLM is every
// test's, so these run natively).
class MachineRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::get_env("CORVANE_REGISTRY_DIR").value_or("");
    platform::set_env("CORVANE_REGISTRY_DIR", dir_.path());
  }
  void TearDown() override { platform::set_env("CORVANE_REGISTRY_DIR", saved_); }
  test_support::TempDir dir_;
  std::string saved_;
};

TEST_F(MachineRegistry, ActiveHoursAreReadFromWindowsUpdatesSettings) {
  using platform::RegistryRoot;
  EXPECT_EQ(read_active_hours(), (ActiveHours{8, 17}));  // no key at all
  platform::registry_write_dword(RegistryRoot::LocalMachine, ACTIVE_HOURS_KEY, "ActiveHoursStart", 21);
  EXPECT_EQ(read_active_hours(), (ActiveHours{8, 17}));  // the end missing
  platform::registry_write_dword(RegistryRoot::LocalMachine, ACTIVE_HOURS_KEY, "ActiveHoursEnd", 5);
  EXPECT_EQ(read_active_hours(), (ActiveHours{21, 5}));
  platform::registry_write_string(RegistryRoot::LocalMachine, ACTIVE_HOURS_KEY, "ActiveHoursEnd", "5");
  EXPECT_EQ(read_active_hours(), (ActiveHours{8, 17}));  // text where Windows keeps a number
}

TEST_F(MachineRegistry, TheDeferralsComeFromThePolicyWithinTheirRange) {
  using platform::RegistryRoot;
  const std::string key(engine::POLICY_KEY), name(engine::policy::INSTALL_RESTART_DEFERRALS);
  EXPECT_EQ(engine::install_restart_deferrals_policy(), 3);
  struct Case {
    std::uint32_t value;
    int expected;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{10, 10}, Case{11, 3}, Case{0xFFFFFFFFu, 3}}) {
    platform::registry_write_dword(RegistryRoot::LocalMachine, key, name, c.value);
    EXPECT_EQ(engine::install_restart_deferrals_policy(), c.expected) << c.value;
  }
  platform::registry_write_string(RegistryRoot::LocalMachine, key, name, "2");
  EXPECT_EQ(engine::install_restart_deferrals_policy(), 3);
}
#endif

}  // namespace
