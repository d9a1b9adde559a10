// The maintenance task Corvane_Install: its definition against the Task Scheduler schema, its
// command line, its read-back, its creation through schtasks /XML on the simulated PC, and the
// machine policy's values for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "engine/install_exclusions.h"
#include "engine/install_task.h"
#include "engine/policies.h"
#include "engine/system_tools.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/xml.h"
#include "support/fake_pc.h"

namespace {

using engine::InstallRestartRule;
using engine::InstallSource;
using engine::InstallTaskSettings;
using nlohmann::json;

// ---- Microsoft's Task Scheduler schema (version 1.2), for the elements the task uses ----------
// Written down from the schema's documentation ("Task Scheduler Schema" on learn.microsoft.com):
// for each complex type its children in the documented order, and whether the type is an
// xs:sequence (order binding) or xs:all (any order, each at most once); for each simple element
// its value type.
struct ComplexType {
  // True when the children must appear in the listed order, as in CalendarTrigger; false when the
  // list only says which names are allowed.
  bool sequence;
  std::vector<std::string> children;
  // Children that must be present. The default is empty, so an entry without a third brace has no
  // mandatory child and the absence of the others goes unreported.
  std::set<std::string> required = {};
};

// Keyed by element name alone, not by path, so a name means the same type wherever it occurs. A
// name missing here is taken for a simple element and looked up in schema_values instead.
// Extending the task's XML with a new element means entering it in its parent's list and in one of
// the two tables.
const std::map<std::string, ComplexType>& schema_types() {
  static const std::map<std::string, ComplexType> types = {
      {"Task", {false, {"RegistrationInfo", "Triggers", "Settings", "Data", "Principals", "Actions"},
                {"Actions"}}},
      {"RegistrationInfo",
       {false, {"URI", "SecurityDescriptor", "Source", "Date", "Author", "Version", "Description",
                "Documentation"}}},
      {"Triggers", {false, {"BootTrigger", "RegistrationTrigger", "IdleTrigger", "TimeTrigger",
                            "EventTrigger", "LogonTrigger", "SessionStateChangeTrigger",
                            "CalendarTrigger"}}},
      // triggerBaseType's sequence, then calendarTriggerType's: RandomDelay and one schedule.
      {"CalendarTrigger",
       {true, {"Enabled", "StartBoundary", "EndBoundary", "Repetition", "ExecutionTimeLimit",
               "RandomDelay", "ScheduleByDay", "ScheduleByWeek", "ScheduleByMonth",
               "ScheduleByMonthDayOfWeek"}}},
      {"ScheduleByWeek", {false, {"WeeksInterval", "DaysOfWeek"}}},
      {"DaysOfWeek", {false, {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                              "Saturday"}}},
      {"Settings",
       {false, {"AllowStartOnDemand", "RestartOnFailure", "MultipleInstancesPolicy",
                "DisallowStartIfOnBatteries", "StopIfGoingOnBatteries", "AllowHardTerminate",
                "StartWhenAvailable", "NetworkProfileName", "RunOnlyIfNetworkAvailable",
                "WakeToRun", "Enabled", "Hidden", "DeleteExpiredTaskAfter", "IdleSettings",
                "NetworkSettings", "ExecutionTimeLimit", "Priority"}}},
      {"Principals", {false, {"Principal"}}},
      {"Principal", {false, {"UserId", "LogonType", "GroupId", "DisplayName", "RunLevel",
                             "ProcessTokenSidType", "RequiredPrivileges"}}},
      {"Actions", {false, {"Exec"}}},
      {"Exec", {false, {"Command", "Arguments", "WorkingDirectory"}, {"Command"}}},
  };
  return types;
}

// The value types of the simple elements, as patterns of their lexical forms.
const std::map<std::string, std::regex>& schema_values() {
  static const std::regex boolean("true|false");
  // The T separates the date part from the time part, which is what tells months from minutes:
  // PT30M is thirty minutes, P30M would be thirty months. A value such as 4H without its leading P
  // and T does not match.
  static const std::regex duration("P(\\d+Y)?(\\d+M)?(\\d+D)?(T(\\d+H)?(\\d+M)?(\\d+(\\.\\d+)?S)?)?");
  static const std::regex date_time("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})?");
  static const std::regex empty("");
  // [^] matches any character including a line break, which a dot would not, so text spanning
  // several lines still counts as text.
  static const std::regex non_empty("[^]+");
  static const std::regex any("[^]*");
  static const std::map<std::string, std::regex> values = {
      {"Author", any}, {"Description", any},
      {"Enabled", boolean}, {"StartBoundary", date_time}, {"RandomDelay", duration},
      {"ExecutionTimeLimit", duration},
      {"WeeksInterval", std::regex("[1-9]|[1-4]\\d|5[0-2]")},  // unsignedByte 1 to 52
      {"Sunday", empty}, {"Monday", empty}, {"Tuesday", empty}, {"Wednesday", empty},
      {"Thursday", empty}, {"Friday", empty}, {"Saturday", empty},
      {"AllowStartOnDemand", boolean},
      {"MultipleInstancesPolicy", std::regex("Parallel|Queue|IgnoreNew|StopExisting")},
      {"DisallowStartIfOnBatteries", boolean}, {"StopIfGoingOnBatteries", boolean},
      {"AllowHardTerminate", boolean}, {"StartWhenAvailable", boolean},
      {"RunOnlyIfNetworkAvailable", boolean}, {"WakeToRun", boolean}, {"Hidden", boolean},
      {"Priority", std::regex("10|[0-9]")},  // priorityType: unsignedByte 0 to 10
      {"UserId", non_empty}, {"RunLevel", std::regex("LeastPrivilege|HighestAvailable")},
      {"Command", non_empty}, {"Arguments", any},
  };
  return values;
}

// Every element in its parent's allowed children, each once, sequences in order; every simple
// element's value of its type. Failures name the element's path.
void expect_schema_valid(const platform::XmlElement& e, const std::string& path) {
  const auto& types = schema_types();
  const auto type = types.find(e.name);
  if (type == types.end()) {
    const auto value = schema_values().find(e.name);
    // Has to stop here on a name in neither table, because the lines below dereference the
    // iterator. This also catches names that a parent allows but that have no type of their own
    // here, such as BootTrigger.
    ASSERT_NE(value, schema_values().end()) << path << ": no element of the schema";
    EXPECT_TRUE(e.children.empty()) << path;
    EXPECT_TRUE(std::regex_match(e.text, value->second)) << path << ": \"" << e.text << "\"";
    return;
  }
  const auto& allowed = type->second.children;
  std::size_t last = 0;
  std::set<std::string> seen;
  for (const auto& child : e.children) {
    const std::string where = path + "/" + child.name;
    const auto at = std::find(allowed.begin(), allowed.end(), child.name);
    // Must be fatal: the index computed below is a position in the allowed list and means nothing
    // for a name that is not in it.
    ASSERT_NE(at, allowed.end()) << where << ": not a child of " << e.name;
    // The order check cannot see duplicates, since a repeated child has the same index as its
    // predecessor and passes "not less than". The set catches them for both kinds of type.
    EXPECT_TRUE(seen.insert(child.name).second) << where << ": twice";
    const auto index = static_cast<std::size_t>(at - allowed.begin());
    if (type->second.sequence) {
      // In CalendarTrigger, RandomDelay has index 5 and ScheduleByWeek 7, so that order passes;
      // the reverse gives 5 after 7 and fails. Optional children may be left out, because gaps in
      // the indexes are fine.
      EXPECT_GE(index, last) << where << ": out of the schema's order";
    }
    last = index;
    expect_schema_valid(child, where);
  }
  for (const auto& r : type->second.required) EXPECT_TRUE(seen.count(r)) << path << ": " << r;
}

// Starts from the engine's defaults, so a case states only its differences and anything it leaves
// alone follows the defaults if they change.
InstallTaskSettings settings_with(std::function<void(InstallTaskSettings&)> change) {
  InstallTaskSettings s = engine::default_install_task_settings();
  change(s);
  return s;
}

// The settings together with the two texts derived from them: the command line the task runs and
// the German schedule shown to the user.
struct TaskCase {
  const char* name;
  InstallTaskSettings settings;
  std::string arguments;
  std::string schedule;
};
// Found by GoogleTest through argument-dependent lookup; without it a failure would print the
// parameter as raw bytes.
void PrintTo(const TaskCase& c, std::ostream* os) { *os << c.name; }

// Later tests pick entries by position: index 1 for creating the task, index 2 for the policy
// overlay. Inserting or reordering cases changes what those tests check.
const TaskCase kTaskCases[] = {
    {"defaults", engine::default_install_task_settings(),
     "--install --sources=windows,programs,dell,lenovo,office --restart=never",
     "taeglich um 03:00 Uhr"},
    {"weekend_drivers_only_restart_at", settings_with([](auto& s) {
       // One bit per weekday with Monday as bit 0, so 0x60 is bits 5 and 6, Saturday and Sunday.
       s.days = 0x60;  // Sa, So
       s.hour = 22;
       // Clears the default sources first; set() switches a single source, so without this drivers
       // would merely join the defaults.
       s.sources = 0;
       s.set(InstallSource::drivers, true);
       s.restart = InstallRestartRule::at;
       s.restart_hour = 5;
       s.restart_minute = 30;
     }),
     "--install --sources=drivers --restart=at=05:30", "Sa, So um 22:00 Uhr"},
    {"everything_if_needed_mains_restore_point", settings_with([](auto& s) {
       // 0x15 is 1 + 4 + 16, bits 0, 2 and 4: Monday, Wednesday and Friday.
       s.days = 0x15;  // Mo, Mi, Fr
       // Midnight is a valid hour and must appear as 00:00, not be taken for an unset value.
       s.hour = 0;
       for (auto src : engine::INSTALL_SOURCES) s.set(src, true);
       s.restart = InstallRestartRule::if_needed;
       s.mains_only = true;
       s.restore_point = true;
     }),
     "--install --sources=windows,drivers,programs,dell,lenovo,office --restart=if-needed "
     "--restore-point --mains-only",
     "Mo, Mi, Fr um 00:00 Uhr"},
};

class InstallTaskDefinition : public testing::TestWithParam<TaskCase> {};

TEST_P(InstallTaskDefinition, FollowsTheSchemaStatesItsSettingsAndReadsBack) {
  const TaskCase& c = GetParam();
  EXPECT_EQ(engine::install_task_arguments(c.settings), c.arguments);
  EXPECT_EQ(engine::describe_install_schedule(c.settings), c.schedule);
  const std::string exe = "C:\\Program Files\\Corvane\\corvane.exe";
  // The date is passed in rather than read from the clock, so the start boundary below can be
  // compared exactly.
  const std::string xml = engine::detail::install_task_xml(exe, c.settings, "2027-01-04");
  // The declaration names UTF-16, which the file is; the reader here gets UTF-8 without it.
  ASSERT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", 0), 0u);
  const platform::XmlElement root = platform::parse_xml(xml.substr(xml.find("<Task")));
  // Checked before the schema walk, which would accept any known element name as the starting
  // point.
  ASSERT_EQ(root.name, "Task");
  expect_schema_valid(root, "Task");

  // Follows a path of child names from the root. A missing step gives "(missing)" instead of a
  // null dereference, and keeps an absent element apart from one that is present but empty.
  auto text = [&](std::initializer_list<std::string_view> names) -> std::string {
    const platform::XmlElement* e = &root;
    for (auto n : names) {
      e = e->child(n);
      if (!e) return "(missing)";
    }
    return e->text;
  };
  // The schema tables require none of these, so a definition that dropped one would still pass
  // expect_schema_valid and fall back on the Task Scheduler's own default. They are therefore
  // checked by value.
  const std::map<std::string, std::string> explicit_settings = {
      {"StartWhenAvailable", "true"}, {"DisallowStartIfOnBatteries", "false"},
      {"StopIfGoingOnBatteries", "false"}, {"WakeToRun", "false"},
      {"ExecutionTimeLimit", "PT4H"}, {"MultipleInstancesPolicy", "IgnoreNew"},
      {"Enabled", "true"}};
  for (const auto& [name, value] : explicit_settings) {
    EXPECT_EQ(text({"Settings", name}), value) << name;
  }
  EXPECT_EQ(text({"Triggers", "CalendarTrigger", "RandomDelay"}), "PT30M");
  char start[32];
  // Two digits are needed for a valid date-time: hour 0 becomes 2027-01-04T00:00:00. The text is
  // 19 characters long, well within the buffer.
  std::snprintf(start, sizeof start, "2027-01-04T%02d:00:00", c.settings.hour);
  EXPECT_EQ(text({"Triggers", "CalendarTrigger", "StartBoundary"}), start);
  // The well-known SID of the LocalSystem account, which is the same on every display language,
  // unlike the account's name.
  EXPECT_EQ(text({"Principals", "Principal", "UserId"}), "S-1-5-18");
  EXPECT_EQ(text({"Principals", "Principal", "RunLevel"}), "HighestAvailable");
  // Path and arguments are separate elements, so the path stands here without quotation marks
  // although it contains spaces.
  EXPECT_EQ(text({"Actions", "Exec", "Command"}), exe);
  EXPECT_EQ(text({"Actions", "Exec", "Arguments"}), c.arguments);
  std::set<std::string> days;
  for (const auto& d : root.child("Triggers")->child("CalendarTrigger")->child("ScheduleByWeek")
                           ->child("DaysOfWeek")->children) {
    days.insert(d.name);
  }
  // One day element per set bit: 0x60 gives two, 0x15 gives three, and the daily default gives
  // seven.
  EXPECT_EQ(days.size(), static_cast<std::size_t>(__builtin_popcount(c.settings.days)));

  // The whole text goes in, declaration included, and every setting must come back equal. A
  // setting that is written but not read back, or the other way round, shows up here.
  EXPECT_EQ(engine::detail::install_task_from_xml(xml), c.settings);
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(InstallTask, InstallTaskDefinition, testing::ValuesIn(kTaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstallTask, APathWithMarkupCharactersStaysTextAndReadsBackWhole) {
  // Holds each character that XML treats specially, namely ampersand, both angle brackets, both
  // kinds of quotation mark, and a control character that XML 1.0 forbids even in escaped form.
  const std::string exe = "C:\\A & B <\"x\">\\it's\x01\\corvane.exe";
  const std::string xml =
      engine::detail::install_task_xml(exe, engine::default_install_task_settings(), "2027-01-04");
  const platform::XmlElement root = platform::parse_xml(xml.substr(xml.find("<Task")));
  expect_schema_valid(root, "Task");
  // The control character XML cannot hold is the replacement character; the rest is the path.
  EXPECT_EQ(root.child("Actions")->child("Exec")->child("Command")->text,
            "C:\\A & B <\"x\">\\it's\xEF\xBF\xBD\\corvane.exe");
  // Just Command and Arguments: the angle brackets in the path have not opened an element of their
  // own.
  EXPECT_EQ(root.child("Actions")->child("Exec")->children.size(), 2u);
}

TEST(InstallTask, TheDefinitionFileIsUtf16LittleEndianWithItsMark) {
  // The input covers one to four UTF-8 bytes per character. The last, U+1F600, lies beyond 16 bits
  // and becomes the surrogate pair D83D DE00, stored low byte first as 3D D8 00 DE. The length 12
  // is given because the text contains zero bytes, and the literal is split so that the A after
  // \xFE is not read as another hex digit.
  EXPECT_EQ(engine::detail::utf16le_with_bom("A\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80"),
            std::string("\xFF\xFE" "A\0" "\xC4\0" "\xAC\x20" "\x3D\xD8\x00\xDE", 12));
}

// What the read-back refuses: a definition changed by hand is shown as changed, never as settings
// the tab would then write back.
TEST(InstallTask, ReadBackRefusesDefinitionsItDidNotWrite) {
  const std::string good = engine::detail::install_task_xml(
      "C:\\Program Files\\Corvane\\corvane.exe", engine::default_install_task_settings(), "2027-01-04");
  // Replaces the first occurrence in a copy of the good definition. The check names the fragment
  // when it no longer occurs, so a changed XML layout is reported as such and not just as a
  // definition that was unexpectedly accepted.
  auto changed = [&](const std::string& from, const std::string& to) {
    std::string x = good;
    const auto at = x.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? x : x.replace(at, from.size(), to);
  };
  // As schtasks /Query /XML prints it: the UTF-16 declaration in front of single-byte text.
  EXPECT_TRUE(engine::detail::install_task_from_xml(good).has_value());
  // A UTF-8 byte order mark in front of the declaration must not make a good definition
  // unreadable.
  EXPECT_TRUE(engine::detail::install_task_from_xml("\xEF\xBB\xBF" + good).has_value());
  // Every entry must give no settings at all rather than a best guess: a start at 03:15 is not
  // rounded to hour 3, and an unknown source is not dropped while the rest is kept.
  const std::map<std::string, std::string> refused = {
      {"unknown argument", changed("--restart=never", "--restart=never --evil")},
      {"unknown source", changed("programs", "printers")},
      {"bad restart", changed("--restart=never", "--restart=at=25:00")},
      {"not --install", changed("--install ", "--silent-check ")},
      {"daily trigger", changed("<ScheduleByWeek>", "<ScheduleByDay>")},
      {"no days", changed("<DaysOfWeek>", "<DaysOfWeek></DaysOfWeek><X>")},
      {"minute in start", changed("T03:00:00", "T03:15:00")},
      {"cut off", good.substr(0, good.size() / 2)},
      {"document type", "<!DOCTYPE Task [<!ENTITY x \"y\">]>" + good.substr(good.find("?>") + 2)},
      {"empty", ""},
  };
  for (const auto& [name, xml] : refused) {
    EXPECT_FALSE(engine::detail::install_task_from_xml(xml).has_value()) << name;
  }
}

// An environment in which creation succeeds: the access check approves every path, the date is
// fixed, and the folder is made on demand. Tests of a refusal replace a single member and leave
// the rest working.
engine::detail::InstallTaskEnvironment environment(const std::string& folder) {
  engine::detail::InstallTaskEnvironment env;
  env.exe = "C:\\Program Files\\Corvane\\corvane.exe";
  env.check = [](const std::string&, platform::AccessScope) {
    return platform::AccessCheck{true, true, ""};
  };
  env.today = "2027-01-04";
  // Captures the folder by value, because the function is called after this helper's parameter has
  // gone out of scope.
  env.prepare_folder = [folder] {
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    return folder;
  };
  return env;
}

// The order of the calls matters, since the journal is read by index at the end: query, create,
// query, create again, query, delete, query, which makes the seven entries 0 to 6.
TEST(InstallTask, CreatedFromAnXmlFileThatIsGoneAfterwardsQueriedAndRemoved) {
  test_support::FakePc fake(json::object());
  test_support::TempDir dir;
  const std::string folder = test_support::join(dir.path(), "Task");
  // A copy, so the later change of the hour leaves the table entry as it was; the XML recorded for
  // the first creation is compared with that entry.
  InstallTaskSettings s = kTaskCases[1].settings;

  EXPECT_EQ(engine::query_install_task().kind, engine::InstallTaskState::Kind::missing);
  EXPECT_EQ(engine::detail::create_install_task_in(s, environment(folder)),
            (std::pair<bool, std::string>{
                true, "Automatische Installation eingeplant: Sa, So um 22:00 Uhr."}));
  // The folder itself is gone, not just the file in it, and the task must still be readable
  // afterwards.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(folder)));

  const auto created = engine::query_install_task();
  EXPECT_EQ(created.kind, engine::InstallTaskState::Kind::present);
  EXPECT_EQ(created.settings, s);
  EXPECT_EQ(created.message, "");

  // Replaced in place (/F), with the new values.
  s.hour = 1;
  EXPECT_TRUE(engine::detail::create_install_task_in(s, environment(folder)).first);
  EXPECT_EQ(engine::query_install_task().settings, s);

  EXPECT_EQ(engine::remove_install_task(),
            (std::pair<bool, std::string>{true, "Automatische Installation entfernt."}));
  EXPECT_EQ(engine::query_install_task().kind, engine::InstallTaskState::Kind::missing);

  const auto calls = fake.journal("schtasks");
  ASSERT_EQ(calls.size(), 7u);
  const std::string file = test_support::join(folder, "Corvane_Install.xml");
  EXPECT_EQ(calls[1]["argv"], json({"/Create", "/XML", file, "/TN", "Corvane_Install", "/F"}));
  // What schtasks read is exactly the definition, decoded from its UTF-16 file.
  EXPECT_EQ(calls[1]["xml"], engine::detail::install_task_xml(
                                 "C:\\Program Files\\Corvane\\corvane.exe", kTaskCases[1].settings,
                                 "2027-01-04"));
  EXPECT_EQ(calls[2]["argv"], json({"/Query", "/TN", "Corvane_Install", "/XML"}));
  EXPECT_EQ(calls[5]["argv"], json({"/Delete", "/TN", "Corvane_Install", "/F"}));
  // Each call must start the program that system_tool names, so no call site spells out the tool
  // by itself.
  for (const auto& call : calls) EXPECT_EQ(call["program"], engine::system_tool("schtasks"));
}

// A refusal is told in the Task Scheduler's own words, as for the daily check's task, and the
// definition file goes either way.
TEST(InstallTask, AFailedCreationOrRemovalGivesTheTaskSchedulersWords) {
  struct Case {
    json error;
    std::string text;
  };
  // The order of preference: trimmed stderr wins even when stdout has text; without stderr,
  // trimmed stdout is used; when nothing but white space is left, a fixed German text stands in.
  // The exit code does not appear in the message.
  const std::vector<Case> cases = {
      {{{"stderr", "  FEHLER: Zugriff verweigert.\r\n"}, {"stdout", "egal"}, {"exit_code", 1}},
       "FEHLER: Zugriff verweigert."},
      {{{"stdout", "\r\nFEHLER: Die Aufgabe ist fehlerhaft.\r\n"}, {"exit_code", 1}},
       "FEHLER: Die Aufgabe ist fehlerhaft."},
      {{{"stderr", " \r\n"}, {"exit_code", 5}}, "unbekannter Fehler"},
  };
  for (const Case& c : cases) {
    // A new simulated PC for each case, since the error is part of its starting state.
    test_support::FakePc fake({{"tasks", {{"create_error", c.error}}}});
    test_support::TempDir dir;
    const std::string folder = test_support::join(dir.path(), "Task");
    EXPECT_EQ(engine::detail::create_install_task_in(engine::default_install_task_settings(),
                                                     environment(folder)),
              (std::pair<bool, std::string>{false, c.text}))
        << c.error.dump();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(folder))) << c.error.dump();
  }
  // No task exists on this PC, so the deletion fails and the tool's message must come through
  // unchanged.
  test_support::FakePc none(json::object());
  EXPECT_EQ(engine::remove_install_task(),
            (std::pair<bool, std::string>{false,
                                          "ERROR: The system cannot find the file specified."}));
}

// Covers four obstacles in turn: the access check, the folder, no weekday and no source. The
// journal is read once at the end, so a schtasks call in any of them fails the test.
TEST(InstallTask, RefusedOrUnpreparedCreationRunsNoTaskScheduler) {
  test_support::FakePc fake(json::object());
  test_support::TempDir dir;
  auto env = environment(test_support::join(dir.path(), "Task"));
  env.check = [](const std::string& path, platform::AccessScope) {
    // The second flag is the refusal: it turns false for any path containing "Corvane", which the
    // program's path does.
    return platform::AccessCheck{true, path.find("Corvane") == std::string::npos, "Benutzer: Schreiben"};
  };
  const auto refused = engine::detail::create_install_task_in(engine::default_install_task_settings(), env);
  EXPECT_FALSE(refused.first);
  // Searching backwards from position 0 is a test for a prefix, so the rest of the message may
  // vary.
  EXPECT_EQ(refused.second.rfind("Die automatische Installation kann nur eingerichtet werden, wenn "
                                 "Corvane in einem Ordner liegt",
                                 0),
            0u)
      << refused.second;

  env = environment(test_support::join(dir.path(), "Task"));
  // An exception from preparing the folder must not escape: its text becomes the message of an
  // ordinary failed result.
  env.prepare_folder = []() -> std::string { throw std::runtime_error("Der Ordner \"X\" ..."); };
  EXPECT_EQ(engine::detail::create_install_task_in(engine::default_install_task_settings(), env),
            (std::pair<bool, std::string>{false, "Der Ordner \"X\" ..."}));

  // Rebuilt so that the throwing function above does not carry over; the settings are then the
  // only reason for the next two refusals.
  env = environment(test_support::join(dir.path(), "Task"));
  EXPECT_EQ(engine::detail::create_install_task_in(settings_with([](auto& s) { s.days = 0; }), env),
            (std::pair<bool, std::string>{false, "Bitte mindestens einen Wochentag waehlen."}));
  EXPECT_EQ(engine::detail::create_install_task_in(settings_with([](auto& s) { s.sources = 0; }), env),
            (std::pair<bool, std::string>{false, "Bitte mindestens eine Quelle waehlen."}));
  EXPECT_TRUE(fake.journal("schtasks").empty());
}

// Separates no task from a task that cannot be read: the latter counts as present but has no
// settings, only a message.
TEST(InstallTask, StateOfTheQueryAnswer) {
  using Kind = engine::InstallTaskState::Kind;
  EXPECT_EQ(engine::detail::install_task_state_from(1, "").kind, Kind::missing);
  const auto foreign = engine::detail::install_task_state_from(0, "<Task><Actions/></Task>");
  EXPECT_EQ(foreign.kind, Kind::present);
  EXPECT_FALSE(foreign.settings);
  EXPECT_NE(foreign.message.find("ausserhalb von Corvane geaendert"), std::string::npos);
}

// ---- the machine policy's values for the task ----------------------------------------------
platform::RegistryValue dword(std::uint64_t n) { return {std::nullopt, n, std::nullopt}; }
// A registry value has a text, a number and a list side by side, in that order. These helpers fill
// exactly one, which is how a test chooses the type of the value.
platform::RegistryValue text(std::string t) { return {std::move(t), std::nullopt, std::nullopt}; }
platform::RegistryValue list(std::vector<std::string> l) {
  return {std::nullopt, std::nullopt, std::move(l)};
}

TEST(InstallPolicy, ValuesOfTheirTypeAndRangeAreManagedOthersAreNot) {
  using engine::ManagedPolicy;
  const auto read = [](std::map<std::string, platform::RegistryValue> v) {
    return engine::detail::managed_policy_from(v);
  };
  // Surrounding spaces and letter case do not matter, and unknown list entries are skipped while
  // the known ones count. Mo, fr and Sonntag are bits 0, 4 and 6: 1 + 16 + 64 = 0x51. Windows and
  // drivers are bits 0 and 1, giving 0x03.
  ManagedPolicy p = read({{"InstallTaskEnabled", dword(1)},
                          {"InstallTaskDays", list({"Mo", " fr ", "Sonntag", "Xy"})},
                          {"InstallTaskHour", dword(2)},
                          {"InstallSources", list({"Windows", "drivers", "printers"})},
                          {"InstallRestart", text(" at=04:30 ")},
                          {"InstallRestartDeferrals", dword(0)},
                          {"InstallMainsPowerOnly", dword(0)},
                          {"InstallAllowMetered", dword(1)}});
  EXPECT_EQ(p.install_task_enabled, true);
  EXPECT_EQ(p.install_task_days, 0x51);
  EXPECT_EQ(p.install_task_hour, 2);
  EXPECT_EQ(p.install_sources, 0x03);
  EXPECT_EQ(p.install_restart, (ManagedPolicy::Restart{InstallRestartRule::at, 4, 30}));
  // Zero is a managed value here. The fields are optional, so an unset one would not compare equal
  // to 0, nor to false on the next line.
  EXPECT_EQ(p.install_restart_deferrals, 0);
  EXPECT_EQ(p.install_mains_power_only, false);
  EXPECT_EQ(p.install_allow_metered, true);

  // Wrong types, out of range, nothing known: unset, as if the value were not there.
  p = read({{"InstallTaskEnabled", dword(2)},
            {"InstallTaskDays", list({"Mon", "1"})},
            {"InstallTaskHour", dword(24)},
            {"InstallSources", text("windows")},
            {"InstallRestart", text("at=4:30")},
            {"InstallRestartDeferrals", dword(11)},
            {"InstallMainsPowerOnly", text("1")},
            {"InstallAllowMetered", list({"1"})}});
  EXPECT_EQ(p, ManagedPolicy{});

  // Tries the edges of the time: 23:59 is the last one accepted, while 24:00 and 12:60 are out of
  // range. The rule is matched regardless of case.
  for (const auto& [value, rule] : std::vector<std::pair<std::string, std::optional<InstallRestartRule>>>{
           {"never", InstallRestartRule::never}, {"IF-NEEDED", InstallRestartRule::if_needed},
           {"at=23:59", InstallRestartRule::at}, {"at=24:00", std::nullopt},
           {"at=12:60", std::nullopt}, {"sometimes", std::nullopt}, {"", std::nullopt}}) {
    const auto r = read({{"InstallRestart", text(value)}}).install_restart;
    EXPECT_EQ(r ? std::optional(r->rule) : std::nullopt, rule) << value;
  }
}

TEST(InstallPolicy, ManagedValuesReplaceTheChosenOnesValueByValue) {
  InstallTaskSettings chosen = kTaskCases[2].settings;
  engine::ManagedPolicy p;
  // With nothing managed, the user's settings come back untouched.
  EXPECT_EQ(engine::with_install_policy(chosen, p), chosen);
  p.install_task_hour = 1;
  p.install_restart = engine::ManagedPolicy::Restart{InstallRestartRule::at, 6, 15};
  // The chosen settings have this switched on, so the test shows that a managed false overrides a
  // chosen true and is not mistaken for "not managed".
  p.install_mains_power_only = false;
  // Built from the chosen settings, so the comparison also proves that days, sources and the
  // restore point stay as the user set them.
  InstallTaskSettings expected = chosen;
  expected.hour = 1;
  expected.restart = InstallRestartRule::at;
  expected.restart_hour = 6;
  expected.restart_minute = 15;
  expected.mains_only = false;
  EXPECT_EQ(engine::with_install_policy(chosen, p), expected);
}

#ifndef _WIN32
// The copy of the user's lists for SYSTEM, in the settings store's JSON (the stand-in's registry).
TEST(InstallExclusions, TheThreeListsAreStoredUnderTheMachinesInstallKey) {
  test_support::TempDir dir;
  const auto saved = platform::get_env("CORVANE_REGISTRY_DIR");
  platform::set_env("CORVANE_REGISTRY_DIR", dir.path());
  EXPECT_TRUE(engine::store_install_exclusions({"Mozilla.Firefox", "Git.Git"}, {}, {"5034441"}));
  const auto read = [](const char* name) {
    return platform::registry_read_string(platform::RegistryRoot::LocalMachine,
                                          std::string(engine::INSTALL_EXCLUSIONS_KEY), name);
  };
  // The names come out in alphabetical order although they were given the other way round, which
  // makes the stored text predictable.
  EXPECT_EQ(read("WingetExcludedIds"), "[\"Git.Git\", \"Mozilla.Firefox\"]");
  // An empty list is written as an empty JSON array rather than left out.
  EXPECT_EQ(read("WingetExcludedSources"), "[]");
  EXPECT_EQ(read("WindowsExcludedKbs"), "[\"5034441\"]");
  // Later tests in the same process would otherwise go on using this test's folder.
  platform::set_env("CORVANE_REGISTRY_DIR", saved.value_or(""));
}
#endif

}  // namespace
