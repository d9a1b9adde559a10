// The restart after an unattended installation (`corvane --install --restart=...`): whether, when
// and how the PC restarts, with the signed-in user asked in their own session.
//
// The rules, each a plain function below so that they are tested as tables with a fake clock:
// - `if-needed` restarts at once when nobody is signed in; `at=HH:MM` waits for the next such
//   time (today or tomorrow) and then does the same.
// - A signed-in user (an active or disconnected session with a user name) is asked first, in the
//   active session: "Ja" is "Jetzt neu starten", "Nein" is "Spaeter". "Spaeter", a question left
//   unanswered for RESTART_QUESTION_TIMEOUT_SECONDS and a question that could not be shown each
//   use one deferral: the next question comes one hour later.
// - Never within the user's active hours while deferrals are left: the question waits for their
//   end. Once the deferrals (machine policy InstallRestartDeferrals, default 3) are used up, the
//   restart comes without a question, active hours or not, with Windows' 10-minute warning.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/policies.h"

namespace engine {

enum class RestartRule { Never, IfNeeded, At };

struct RestartRequest {
  RestartRule rule = RestartRule::Never;
  int at_hour = 0;
  int at_minute = 0;
  bool needed = false;
  bool operator==(const RestartRequest&) const = default;
};

struct RestartReport {
  std::string state;       // "none", "pending", "restarting", "scheduled"
  std::string time_local;  // "HH:MM" when scheduled or restarting, else empty
  std::string detail;      // German
  bool operator==(const RestartReport&) const = default;
};

// The real one, with the machine's clock, sessions and policy. Blocks until the restart has been
// handed to shutdown (or cannot be): for `at=` until that time, for a deferring user up to the
// deferrals' hours. "restarting": shutdown runs with its short delay (nobody signed in, or the user
// chose "Jetzt neu starten"); "scheduled": shutdown runs with the 10-minute warning, time_local
// the moment of the restart; "pending": needed but not made (`never`, or shutdown failed).
// Never throws.
RestartReport carry_out_restart(const RestartRequest& request);
// The same, with each step as a German line for the run's log.
RestartReport carry_out_restart(const RestartRequest& request,
                                const std::function<void(const std::string&)>& log_step);

// One "Spaeter" puts the next question this far off.
inline constexpr int RESTART_DEFERRAL_MINUTES = 60;
// The warning Windows shows before the restart once the deferrals are used up (shutdown /t).
inline constexpr int RESTART_WARNING_SECONDS = 600;
// The delay of a restart nobody has to be warned of (nobody signed in, or the user agreed): the
// restart command's own default.
inline constexpr int RESTART_PROMPT_DELAY_SECONDS = 5;
// How long the question stays on the screen before it counts as unanswered.
inline constexpr int RESTART_QUESTION_TIMEOUT_SECONDS = 15 * 60;
// Windows' own active hours when the user's are missing or broken: 08:00 to 17:00.
inline constexpr int ACTIVE_HOURS_DEFAULT_START = 8;
inline constexpr int ACTIVE_HOURS_DEFAULT_END = 17;
// Where Windows Update keeps the user's active hours (HKEY_LOCAL_MACHINE).
inline constexpr const char* ACTIVE_HOURS_KEY = "SOFTWARE\\Microsoft\\WindowsUpdate\\UX\\Settings";

namespace detail {

// Local wall-clock time in whole minutes since 1970-01-01 00:00 (no time zone: what the clock on
// the task bar shows, counted on). Daylight saving's jumps are the clock's business: the waits
// re-read it.
using LocalMinute = std::int64_t;
LocalMinute local_minute(int year, int month, int day, int hour, int minute);
int minute_of_day(LocalMinute t);
std::string hh_mm(LocalMinute t);  // "07:05"

// The next moment at hour:minute, `now` itself included (an `at=` of the current minute is now).
LocalMinute next_time_of_day(LocalMinute now, int hour, int minute);

struct ActiveHours {
  int start = ACTIVE_HOURS_DEFAULT_START;  // first hour of use, 0 to 23
  int end = ACTIVE_HOURS_DEFAULT_END;      // first hour outside again; below start when it wraps
  bool operator==(const ActiveHours&) const = default;
};
// The two registry numbers as read; a missing one, one above 23, or both equal (no hours outside)
// give Windows' default.
ActiveHours active_hours_from(std::optional<std::uint64_t> start, std::optional<std::uint64_t> end);
bool within_active_hours(LocalMinute t, const ActiveHours& hours);
// `t` itself when it lies outside, else the next full hour at which the active hours end.
LocalMinute first_outside_active_hours(LocalMinute t, const ActiveHours& hours);

struct SignedInUser {
  std::uint32_t session = 0;
  std::string user;
  bool active = false;  // WTSActive; else disconnected
  bool operator==(const SignedInUser&) const = default;
};
// From the sessions' list: every active or disconnected session with a user name, the active ones
// first. Nothing when nobody is signed in.
struct SessionInfo {
  std::uint32_t id = 0;
  std::string user;
  bool active = false;
  bool disconnected = false;
};
std::vector<SignedInUser> signed_in_users(const std::vector<SessionInfo>& sessions);

enum class Answer { RestartNow, Later, Timeout, NotShown };

// What to do at one moment of the procedure.
struct RestartSituation {
  LocalMinute now = 0;
  LocalMinute due = 0;  // the moment the restart is meant for (now, `at=`, or a deferral's end)
  // Nothing: the sessions could not be listed, which counts as signed in (someone may be).
  std::optional<std::vector<SignedInUser>> users;
  ActiveHours hours;
  int deferrals_used = 0;
  int deferrals_allowed = INSTALL_RESTART_DEFERRALS_DEFAULT;
};
enum class RestartAction {
  WaitUntil,           // sleep until `at`, then decide again
  RestartNow,          // shutdown with the short delay: nobody to ask
  AskUser,             // ask `user`, then next_after_answer
  RestartWithWarning,  // deferrals used up: shutdown with the 10-minute warning
};
struct RestartDecision {
  RestartAction step = RestartAction::WaitUntil;
  LocalMinute at = 0;  // WaitUntil: the moment to wake
  std::optional<SignedInUser> user;  // AskUser: whom (none when no session could be asked)
  bool operator==(const RestartDecision&) const = default;
};
RestartDecision decide_restart(const RestartSituation& situation);

// After a question: the restart now, or the next due moment and the deferrals used.
struct AfterAnswer {
  bool restart_now = false;
  LocalMinute next_due = 0;
  int deferrals_used = 0;
  bool operator==(const AfterAnswer&) const = default;
};
AfterAnswer next_after_answer(Answer answer, LocalMinute answered_at, int deferrals_used);

// The question's text and title as the user sees them (WTSSendMessage, Yes/No buttons).
std::string restart_question_title();
std::string restart_question_text(LocalMinute restart_at, int deferrals_left);
// MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND | MB_TOPMOST: "Nein" (Spaeter) is
// the default, so that a key pressed while typing never restarts the PC.
inline constexpr unsigned RESTART_QUESTION_STYLE = 0x4u | 0x20u | 0x100u | 0x10000u | 0x40000u;

// What carry_out_restart needs from the machine, each replaceable for the tests.
struct RestartDeps {
  std::function<LocalMinute()> now;
  std::function<void(LocalMinute)> sleep_until;
  // Nothing when the sessions cannot be listed.
  std::function<std::optional<std::vector<SessionInfo>>()> sessions;
  std::function<Answer(std::uint32_t session, const std::string& title, const std::string& text,
                       unsigned style, int timeout_seconds)>
      ask;
  std::function<ActiveHours()> active_hours;
  std::function<int()> deferrals_allowed;
  // shutdown /r /t <delay> /c <comment>; throws with a German text when it fails.
  std::function<void(int delay_seconds)> shutdown;
  std::function<void(const std::string&)> log;
};
RestartReport carry_out_restart(const RestartRequest& request, const RestartDeps& deps);

// The machine's own: the local clock, a sleep that re-reads it, WTS sessions, Windows Update's
// active hours, the policy's deferrals and restart_windows. `log` may be empty.
RestartDeps machine_restart_deps(std::function<void(const std::string&)> log);
// The machine's active hours (ACTIVE_HOURS_KEY), the default when the key cannot be read.
ActiveHours read_active_hours();

}  // namespace detail

}  // namespace engine
