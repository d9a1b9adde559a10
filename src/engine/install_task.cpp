#include "engine/install_task.h"

#include <cstdio>
#include <vector>

#include "engine/errors.h"
#include "engine/policies.h"
#include "engine/runner.h"
#include "engine/system_tools.h"
#include "engine/task_scheduler.h"
#include "engine/text.h"
#include "engine/time_text.h"
#include "engine/work_folders.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/xml.h"

namespace engine {

namespace {

constexpr const char* TASK_NAMESPACE = "http://schemas.microsoft.com/windows/2004/02/mit/task";
constexpr const char* WORK_FOLDER = "Task";
constexpr const char* DEFINITION_FILE = "Corvane_Install.xml";
// Schema names of the days, in the order of the week as the tab shows it (Monday first).
constexpr std::array<const char*, 7> SCHEMA_DAYS = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 6> SOURCE_NAMES = {"windows", "drivers", "programs",
                                                          "dell",    "lenovo",  "office"};

std::string two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

std::string clock_text(int hour, int minute) { return two(hour) + ":" + two(minute); }

// Appends what it is given, as a string stream would, without the stream library.
class Text {
 public:
  Text& operator<<(std::string_view part) {
    text_.append(part);
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// The document without a byte order mark or declaration: schtasks /Query /XML prints one naming
// UTF-16 in front of bytes of the console's code page, which the reader would believe.
std::string_view without_declaration(std::string_view xml) {
  if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);
  const auto first = xml.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  xml.remove_prefix(first);
  if (xml.substr(0, 5) == "<?xml") {
    const auto end = xml.find("?>");
    if (end == std::string_view::npos) return {};
    xml.remove_prefix(end + 2);
  }
  // Nor the line break after it: Wine's XmlLite refuses a document that begins with white space.
  const auto root = xml.find_first_not_of(" \t\r\n");
  return root == std::string_view::npos ? std::string_view() : xml.substr(root);
}

const platform::XmlElement* path_of(const platform::XmlElement& root,
                                    std::initializer_list<std::string_view> names) {
  const platform::XmlElement* e = &root;
  for (std::string_view n : names) {
    e = e->child(n);
    if (!e) return nullptr;
  }
  return e;
}

// "2027-01-04T03:00:00" (also with seconds' fractions or a zone after them): the hour and minute.
bool start_time_of(const std::string& boundary, int& hour, int& minute) {
  const auto t = boundary.find('T');
  if (t == std::string::npos || boundary.size() < t + 6 || boundary[t + 3] != ':') return false;
  auto digits = [&](std::size_t at, int max, int& out) {
    const char a = boundary[at], b = boundary[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out = (a - '0') * 10 + (b - '0');
    return out <= max;
  };
  return digits(t + 1, 23, hour) && digits(t + 4, 59, minute);
}

}  // namespace

std::string_view install_source_name(InstallSource source) {
  return SOURCE_NAMES[static_cast<std::size_t>(source)];
}

std::optional<InstallSource> install_source_from_name(std::string_view name) {
  for (InstallSource s : INSTALL_SOURCES) {
    if (install_source_name(s) == name) return s;
  }
  return std::nullopt;
}

InstallTaskSettings default_install_task_settings() {
  InstallTaskSettings s;
  for (InstallSource src : INSTALL_SOURCES) s.set(src, src != InstallSource::drivers);
  return s;
}

InstallTaskSettings with_install_policy(InstallTaskSettings chosen, const ManagedPolicy& policy) {
  if (policy.install_task_days) chosen.days = *policy.install_task_days;
  if (policy.install_task_hour) chosen.hour = *policy.install_task_hour;
  if (policy.install_sources) chosen.sources = *policy.install_sources;
  if (policy.install_restart) {
    chosen.restart = policy.install_restart->rule;
    if (chosen.restart == InstallRestartRule::at) {
      chosen.restart_hour = policy.install_restart->hour;
      chosen.restart_minute = policy.install_restart->minute;
    }
  }
  if (policy.install_mains_power_only) chosen.mains_only = *policy.install_mains_power_only;
  return chosen;
}

std::string install_task_arguments(const InstallTaskSettings& s) {
  std::string args = "--install --sources=";
  bool first = true;
  for (InstallSource src : INSTALL_SOURCES) {
    if (!s.has(src)) continue;
    if (!first) args += ",";
    args += install_source_name(src);
    first = false;
  }
  args += " --restart=";
  switch (s.restart) {
    case InstallRestartRule::never: args += "never"; break;
    case InstallRestartRule::if_needed: args += "if-needed"; break;
    case InstallRestartRule::at: args += "at=" + clock_text(s.restart_hour, s.restart_minute); break;
  }
  if (s.restore_point) args += " --restore-point";
  if (s.mains_only) args += " --mains-only";
  return args;
}

std::string describe_install_schedule(const InstallTaskSettings& s) {
  std::string days;
  if ((s.days & ALL_WEEK_DAYS) == ALL_WEEK_DAYS) {
    days = "taeglich";
  } else {
    for (std::size_t i = 0; i < 7; ++i) {
      if (!((s.days >> i) & 1u)) continue;
      if (!days.empty()) days += ", ";
      days += WEEK_DAY_SHORT[i];
    }
  }
  return days + " um " + clock_text(s.hour, 0) + " Uhr";
}

namespace detail {

std::string xml_escaped(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = platform::read_code_point(text, i);
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 holds no other control character, nor the two non-characters U+FFFE/U+FFFF.
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) {
          out += "\xEF\xBF\xBD";
        } else {
          // An ill-formed sequence was read as U+FFFD: write that, not its bytes.
          out += cp == 0xFFFD ? std::string_view("\xEF\xBF\xBD") : text.substr(start, i - start);
        }
    }
  }
  return out;
}

std::string utf16le_with_bom(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = platform::read_code_point(utf8, i);
    if (cp >= 0x10000) {
      const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<std::uint32_t>(cp));
    }
  }
  return out;
}

std::string install_task_xml(const std::string& exe, const InstallTaskSettings& s,
                             const std::string& start_date) {
  // The elements in the order of Microsoft's Task Scheduler schema (version 1.2, Windows 7 and
  // newer), each value of the schema's own type; the test of this file holds the order.
  Text x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
    << "<Task version=\"1.2\" xmlns=\"" << TASK_NAMESPACE << "\">\r\n"
    << "  <RegistrationInfo>\r\n"
    << "    <Author>Corvane</Author>\r\n"
    << "    <Description>Installiert ausstehende Updates unbeaufsichtigt (corvane.exe "
       "--install).</Description>\r\n"
    << "  </RegistrationInfo>\r\n"
    << "  <Triggers>\r\n"
    << "    <CalendarTrigger>\r\n"
    << "      <Enabled>true</Enabled>\r\n"
    << "      <StartBoundary>" << xml_escaped(start_date) << "T" << clock_text(s.hour, 0)
    << ":00</StartBoundary>\r\n"
    << "      <RandomDelay>PT30M</RandomDelay>\r\n"
    << "      <ScheduleByWeek>\r\n"
    << "        <DaysOfWeek>\r\n";
  for (std::size_t i = 0; i < 7; ++i) {
    if ((s.days >> i) & 1u) x << "          <" << SCHEMA_DAYS[i] << " />\r\n";
  }
  x << "        </DaysOfWeek>\r\n"
    << "        <WeeksInterval>1</WeeksInterval>\r\n"
    << "      </ScheduleByWeek>\r\n"
    << "    </CalendarTrigger>\r\n"
    << "  </Triggers>\r\n"
    << "  <Settings>\r\n"
    << "    <AllowStartOnDemand>true</AllowStartOnDemand>\r\n"
    << "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
    << "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
    << "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
    << "    <AllowHardTerminate>true</AllowHardTerminate>\r\n"
    << "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
    << "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\r\n"
    << "    <WakeToRun>false</WakeToRun>\r\n"
    << "    <Enabled>true</Enabled>\r\n"
    << "    <Hidden>false</Hidden>\r\n"
    << "    <ExecutionTimeLimit>PT4H</ExecutionTimeLimit>\r\n"
    << "    <Priority>7</Priority>\r\n"
    << "  </Settings>\r\n"
    << "  <Principals>\r\n"
    << "    <Principal id=\"Author\">\r\n"
    << "      <UserId>" << INSTALL_TASK_USER_SID << "</UserId>\r\n"
    << "      <RunLevel>HighestAvailable</RunLevel>\r\n"
    << "    </Principal>\r\n"
    << "  </Principals>\r\n"
    << "  <Actions Context=\"Author\">\r\n"
    << "    <Exec>\r\n"
    << "      <Command>" << xml_escaped(exe) << "</Command>\r\n"
    << "      <Arguments>" << xml_escaped(install_task_arguments(s)) << "</Arguments>\r\n"
    << "    </Exec>\r\n"
    << "  </Actions>\r\n"
    << "</Task>\r\n";
  return x.str();
}

std::optional<InstallTaskSettings> settings_from_install_arguments(std::string_view args) {
  std::vector<std::string> words;
  // Split at white space as the C locale has it, runs of it counting once.
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (std::size_t i = 0; i < args.size();) {
    if (blank(args[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < args.size() && !blank(args[i])) ++i;
    words.emplace_back(args.substr(start, i - start));
  }
  if (words.empty() || words[0] != "--install") return std::nullopt;
  InstallTaskSettings s;
  bool sources = false, restart = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.rfind("--sources=", 0) == 0 && !sources) {
      sources = true;
      std::string list = w.substr(10);
      std::size_t at = 0;
      while (at <= list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const auto src = install_source_from_name(std::string_view(list).substr(at, comma - at));
        if (!src) return std::nullopt;
        s.set(*src, true);
        at = comma + 1;
      }
    } else if (w.rfind("--restart=", 0) == 0 && !restart) {
      restart = true;
      const auto r = parse_install_restart(std::string_view(w).substr(10));
      if (!r) return std::nullopt;
      s.restart = r->rule;
      if (r->rule == InstallRestartRule::at) {
        s.restart_hour = r->hour;
        s.restart_minute = r->minute;
      }
    } else if (w == "--restore-point" && !s.restore_point) {
      s.restore_point = true;
    } else if (w == "--mains-only" && !s.mains_only) {
      s.mains_only = true;
    } else {
      return std::nullopt;
    }
  }
  if (!sources) return std::nullopt;
  return s;
}

std::optional<InstallTaskSettings> install_task_from_xml(std::string_view xml) {
  platform::XmlElement root;
  try {
    root = platform::parse_xml(without_declaration(xml));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (root.name != "Task") return std::nullopt;
  const auto* triggers = root.child("Triggers");
  const auto* exec = path_of(root, {"Actions", "Exec"});
  if (!triggers || !exec || triggers->children.size() != 1) return std::nullopt;
  const auto& trigger = triggers->children[0];
  const auto* boundary = trigger.child("StartBoundary");
  const auto* days = path_of(trigger, {"ScheduleByWeek", "DaysOfWeek"});
  const auto* args = exec->child("Arguments");
  if (trigger.name != "CalendarTrigger" || !boundary || !days || !args) return std::nullopt;
  std::optional<InstallTaskSettings> s = settings_from_install_arguments(args->text);
  if (!s) return std::nullopt;
  int minute = 0;
  if (!start_time_of(boundary->text, s->hour, minute) || minute != 0) return std::nullopt;
  s->days = 0;
  for (const auto& day : days->children) {
    bool known = false;
    for (std::size_t i = 0; i < 7; ++i) {
      if (day.name == SCHEMA_DAYS[i]) {
        s->days |= static_cast<std::uint8_t>(1u << i);
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  if (!s->days) return std::nullopt;
  return s;
}

std::pair<bool, std::string> create_install_task_in(const InstallTaskSettings& s,
                                                    const InstallTaskEnvironment& env) {
  if (auto refusal = task_program_refusal(env.exe, env.check)) {
    // The daily check's reason, said of this task.
    std::string text = *refusal;
    const std::string daily = "Die taegliche Pruefung";
    if (text.rfind(daily, 0) == 0) text.replace(0, daily.size(), "Die automatische Installation");
    return {false, text};
  }
  if (!s.days) return {false, "Bitte mindestens einen Wochentag waehlen."};
  if (!s.sources) return {false, "Bitte mindestens eine Quelle waehlen."};
  std::string folder;
  try {
    folder = env.prepare_folder();
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  const std::string file = platform::join_path(folder, DEFINITION_FILE);
  {
    if (platform::write_file(file, utf16le_with_bom(install_task_xml(env.exe, s, env.today)))) {
      platform::remove_file(file);
      return {false, "Die Aufgabendefinition " + file + " konnte nicht geschrieben werden."};
    }
  }
  auto result = judge_schtasks(
      {system_tool("schtasks"), "/Create", "/XML", file, "/TN", INSTALL_TASK_NAME, "/F"},
      "Automatische Installation eingeplant: " + describe_install_schedule(s) + ".");
  platform::remove_file(file);
  platform::remove_directory(folder);  // only when nothing else lies in it
  return result;
}

InstallTaskState install_task_state_from(int exit_code, const std::string& stdout_text) {
  InstallTaskState state;
  if (exit_code != 0) return state;  // schtasks knows no task of that name
  state.kind = InstallTaskState::Kind::present;
  state.settings = install_task_from_xml(stdout_text);
  if (!state.settings) {
    state.message = "Die Aufgabe " + std::string(INSTALL_TASK_NAME) +
                    " wurde ausserhalb von Corvane geaendert; \"Einplanen / aktualisieren\" "
                    "richtet sie neu ein.";
  }
  return state;
}

}  // namespace detail

std::pair<bool, std::string> create_install_task(const InstallTaskSettings& s) {
  detail::InstallTaskEnvironment env;
  env.exe = platform::own_executable_path();
  env.check = platform::check_admins_only;
  env.today = local_time_text(DATE_FORMAT);
  env.prepare_folder = [] { return prepare_program_data_folder(WORK_FOLDER); };
  return detail::create_install_task_in(s, env);
}

std::pair<bool, std::string> remove_install_task() {
  return judge_schtasks({system_tool("schtasks"), "/Delete", "/TN", INSTALL_TASK_NAME, "/F"},
                        "Automatische Installation entfernt.");
}

InstallTaskState query_install_task() {
  try {
    const CompletedProcess r = _run({system_tool("schtasks"), "/Query", "/TN", INSTALL_TASK_NAME, "/XML"},
                                    15, detail::CONSOLE_OEM_ENCODING);
    return detail::install_task_state_from(r.returncode, r.stdout_text);
  } catch (const std::exception& e) {
    InstallTaskState state;
    state.kind = InstallTaskState::Kind::unknown;
    state.message = e.what();
    return state;
  }
}

}  // namespace engine
