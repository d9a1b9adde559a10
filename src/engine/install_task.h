// The maintenance task "Corvane_Install": the Task Scheduler starts `corvane.exe --install` as
// SYSTEM on the chosen days at the chosen hour, so that a PC nobody uses is patched at night. Its
// definition is Task Scheduler XML written from typed values, so that every setting that decides
// whether and how it runs is stated rather than left to schtasks' defaults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/silent_check.h"

namespace engine {

struct ManagedPolicy;

inline constexpr const char* INSTALL_TASK_NAME = "Corvane_Install";
// The account the task runs as: SYSTEM, signed in or not.
inline constexpr const char* INSTALL_TASK_USER_SID = "S-1-5-18";

// The sources of `--install --sources=`, in the order its command line names them.
enum class InstallSource : std::uint8_t { windows, drivers, programs, dell, lenovo, office };
inline constexpr std::array<InstallSource, 6> INSTALL_SOURCES = {
    InstallSource::windows, InstallSource::drivers, InstallSource::programs,
    InstallSource::dell,    InstallSource::lenovo,  InstallSource::office};
// "windows", "drivers", ...: the command line's and the policy's name of a source.
std::string_view install_source_name(InstallSource source);
std::optional<InstallSource> install_source_from_name(std::string_view name);

enum class InstallRestartRule { never, if_needed, at };

// Bit 0 Monday ... bit 6 Sunday; the week as the settings tab shows it.
inline constexpr std::uint8_t ALL_WEEK_DAYS = 0x7f;
inline constexpr std::array<std::string_view, 7> WEEK_DAY_SHORT = {"Mo", "Di", "Mi", "Do",
                                                                   "Fr", "Sa", "So"};

struct InstallTaskSettings {
  std::uint8_t days = ALL_WEEK_DAYS;
  int hour = 3;
  // One bit per InstallSource, by its number.
  std::uint8_t sources = 0;
  InstallRestartRule restart = InstallRestartRule::never;
  int restart_hour = 4, restart_minute = 0;  // for InstallRestartRule::at
  bool mains_only = false;
  bool restore_point = false;

  bool has(InstallSource s) const { return (sources >> static_cast<int>(s)) & 1u; }
  void set(InstallSource s, bool on) {
    const auto bit = static_cast<std::uint8_t>(1u << static_cast<int>(s));
    sources = on ? static_cast<std::uint8_t>(sources | bit) : static_cast<std::uint8_t>(sources & ~bit);
  }
  bool operator==(const InstallTaskSettings&) const = default;
};

// Every day at 03:00, the sources `--install` takes without `--sources` (drivers only when asked),
// no restart, not on mains power only.
InstallTaskSettings default_install_task_settings();

// What a machine policy sets replaces the user's choice, value by value.
InstallTaskSettings with_install_policy(InstallTaskSettings chosen, const ManagedPolicy& policy);

// "--install --sources=windows,programs --restart=at=04:00 --restore-point --mains-only": exactly
// the command line of `--install`, built from the typed values.
std::string install_task_arguments(const InstallTaskSettings& s);

// "Mo, Di, Fr um 03:00 Uhr" (or "taeglich um 03:00 Uhr"), for the status line and the log.
std::string describe_install_schedule(const InstallTaskSettings& s);

// What the Task Scheduler holds, as the settings tab shows it.
struct InstallTaskState {
  enum class Kind {
    missing,  // schtasks answered that there is no such task
    present,  // the task exists; `settings` when its definition is one this program writes
    unknown,  // schtasks could not be asked (not started, no answer in time)
  };
  Kind kind = Kind::missing;
  std::optional<InstallTaskSettings> settings;
  std::string message;  // why the state is unknown, or why a present task could not be read
};

namespace detail {
// The five characters XML gives meaning to as references; control characters XML 1.0 cannot hold
// become U+FFFD, so that a strange path never breaks the document.
std::string xml_escaped(std::string_view text);
// UTF-16 LE with a byte order mark, as schtasks /XML reads a file.
std::string utf16le_with_bom(std::string_view utf8);
// The task's whole definition. `start_date` is the local date "YYYY-MM-DD" from which the trigger
// counts; `exe` the full path of corvane.exe.
std::string install_task_xml(const std::string& exe, const InstallTaskSettings& s,
                             const std::string& start_date);
// Reads back what install_task_xml wrote, also as schtasks /Query /XML prints it (its declaration
// names UTF-16 while the bytes are the console's). No value for a definition this program did not
// write (another trigger, another program, arguments it does not know).
std::optional<InstallTaskSettings> install_task_from_xml(std::string_view xml);
// The arguments half of that: no value for any argument install_task_arguments never writes.
std::optional<InstallTaskSettings> settings_from_install_arguments(std::string_view args);

// The parts of create_install_task that tests replace.
struct InstallTaskEnvironment {
  std::string exe;
  AdminsOnlyCheck check;
  std::string today;  // local "YYYY-MM-DD"
  // Makes the admins-only folder for the definition file and returns its path; throws on failure.
  std::function<std::string()> prepare_folder;
};
std::pair<bool, std::string> create_install_task_in(const InstallTaskSettings& s,
                                                    const InstallTaskEnvironment& env);
InstallTaskState install_task_state_from(int exit_code, const std::string& stdout_text);
}  // namespace detail

// Each returns a success flag and the German message or the Task Scheduler's own text. Creating is
// refused while the program lies where non-admins can change it, as for the daily check.
std::pair<bool, std::string> create_install_task(const InstallTaskSettings& s);
std::pair<bool, std::string> remove_install_task();
// schtasks /Query /TN Corvane_Install /XML. Never throws.
InstallTaskState query_install_task();

}  // namespace engine
