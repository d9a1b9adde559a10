// The events of the Application log: through the platform's seam natively and under Wine, the
// message table compiled into corvane.exe as the Event Viewer loads it, and the source's
// registration.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <optional>
#include <set>

#include "engine/event_log.h"
#include "engine/explanations.h"
#include "engine/silent_check.h"
#include "gui/app.h"
#include "gui/fake_ui.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/fake_pc.h"

namespace {

using nlohmann::json;
using platform::EventRecord;
using platform::EventType;

// Every event for the length of a scope.
struct Recorder {
  std::vector<EventRecord> events;
  Recorder() {
    platform::set_event_recorder([this](const EventRecord& e) { events.push_back(e); });
  }
  ~Recorder() { platform::set_event_recorder(nullptr); }
};

TEST(EventLog, KindsHaveDistinctStableIds) {
  std::set<std::uint32_t> ids;
  for (const auto& k : engine::EVENT_KINDS) EXPECT_TRUE(ids.insert(k.id).second) << k.id;
  // The IDs are a published interface (filters of Event Forwarding and SIEMs).
  EXPECT_EQ(engine::event_id(engine::EventKind::SilentCheck), 1000u);
  EXPECT_EQ(engine::event_id(engine::EventKind::WindowsScan), 1100u);
  EXPECT_EQ(engine::event_id(engine::EventKind::WindowsInstall), 1101u);
  EXPECT_EQ(engine::event_id(engine::EventKind::WindowsUninstall), 1102u);
  EXPECT_EQ(engine::event_id(engine::EventKind::WindowsHide), 1103u);
  EXPECT_EQ(engine::event_id(engine::EventKind::ProgramScan), 1200u);
  EXPECT_EQ(engine::event_id(engine::EventKind::ProgramInstall), 1201u);
  EXPECT_EQ(engine::event_id(engine::EventKind::ProgramPin), 1202u);
  EXPECT_EQ(engine::event_id(engine::EventKind::FeatureUpgradeStart), 1300u);
  EXPECT_EQ(engine::event_id(engine::EventKind::Cleaning), 1400u);
  EXPECT_EQ(engine::event_id(engine::EventKind::SelfUpdateHandoff), 1500u);
}

TEST(EventLog, TextIsTheShownTextThenEachFailedItemWithItsCode) {
  EXPECT_EQ(engine::compose_event_text("Installation abgeschlossen.", {}),
            "Installation abgeschlossen.");
  // Codes the explanation table knows get its cause and remedy; others their code alone.
  const std::string wu = engine::explanation_log_suffix(
      engine::explain_code(engine::CodeSource::WindowsUpdate, "0x800F0922"));
  const std::string wg =
      engine::explanation_log_suffix(engine::explain_code(engine::CodeSource::Winget, "0x8A150011"));
  ASSERT_FALSE(wu.empty());
  ASSERT_FALSE(wg.empty());
  EXPECT_EQ(engine::compose_event_text(
                "Installation abgeschlossen. 1 von 4 erfolgreich.",
                {{"windows_update", "Fehlgeschlagen", "KB5034441"},
                 {"windows_update", "Fehlgeschlagen (0x800F0922)", "KB5049615"},
                 {"winget", "0x8A150011", "Vendor.App"},
                 {"winget", "", "Ohne.Code"}}),
            "Installation abgeschlossen. 1 von 4 erfolgreich.\n\nFehlgeschlagen:\n"
            "- KB5034441 (windows_update): Code Fehlgeschlagen\n"
            "- KB5049615 (windows_update): Code Fehlgeschlagen (0x800F0922)" + wu + "\n"
            "- Vendor.App (winget): Code 0x8A150011" + wg + "\n"
            "- Ohne.Code (winget)");
}

// Titles come from the update agent and winget; the Event Viewer would replace "%%n" in them by a
// string of the parameter file. Each pair of "%" gets a zero-width joiner between them.
TEST(EventLog, PercentPairsInInsertsAreBrokenBeforeWriting) {
  const std::string zwj = "\xE2\x80\x8D";
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Kein Prozentzeichen", "Kein Prozentzeichen"},
      {"100% fertig, %1 bleibt", "100% fertig, %1 bleibt"},
      {"Update %%1", "Update %" + zwj + "%1"},
      {"%%", "%" + zwj + "%"},
      {"%%%", "%" + zwj + "%" + zwj + "%"},
      {"a%%b%%c", "a%" + zwj + "%b%" + zwj + "%c"},
      {"% %", "% %"},
      {"\xC3\xA4%%\xC3\xB6", "\xC3\xA4%" + zwj + "%\xC3\xB6"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::event_insert_text(c.in), c.out) << c.in;
  // On the way out every insertion string is broken, whoever made the event.
  Recorder rec;
  platform::report_event({"Corvane", EventType::Information, 1100, {"KB1 %%1", "%%2"}});
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].strings,
            (std::vector<std::string>{"KB1 %" + zwj + "%1", "%" + zwj + "%2"}));
}

TEST(EventLog, EachSilentCheckWritesOneEventByItsOutcome) {
  json pending = {{"winget", {{"packages", {{{"name", "App"}, {"id", "Vendor.App"}, {"version", "1.0"},
                                             {"available", "2.0"}, {"source", "winget"}}}}}},
                  {"windows_update", {{"updates", json::array()}}}};
  json failed = {{"winget", {{"packages", json::array()}}},
                 {"windows_update", {{"search", {{"error", "0x8024402C"}}}}}};
  struct Case {
    const char* name;
    json scenario;
    EventType type;
    std::string text;
  };
  const Case cases[] = {
      {"pending", pending, EventType::Information,
       "1 Programm-Update(s) gefunden. Corvane zum Installieren oeffnen."},
      {"nothing", {{"winget", {{"packages", json::array()}}}, {"windows_update", {{"updates", json::array()}}}},
       EventType::Information, "Keine ausstehenden Updates gefunden."},
      {"a source failed", failed, EventType::Warning, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakePc fake(c.scenario);
    Recorder rec;
    engine::silent_check();
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].source, "Corvane");
    EXPECT_EQ(rec.events[0].id, 1000u);
    EXPECT_EQ(rec.events[0].type, c.type);
    ASSERT_EQ(rec.events[0].strings.size(), 1u);
    if (!c.text.empty()) {
      EXPECT_EQ(rec.events[0].strings[0], c.text);
    } else {
      EXPECT_NE(rec.events[0].strings[0].find("Keine ausstehenden Updates gefunden.\n\nFehlgeschlagen:\n- "),
                std::string::npos)
          << rec.events[0].strings[0];
      EXPECT_NE(rec.events[0].strings[0].find("(windows_update): Code 0x8024402C"), std::string::npos)
          << rec.events[0].strings[0];
    }
  }
}

// The window's operations, each ending in one event with the text its box or log line shows.
struct AppEvents : ::testing::Test {
  test_gui::FakeUi ui;
  test_gui::FakeServices services;
  std::unique_ptr<gui::App> app;
  Recorder rec;
  void SetUp() override {
    app = std::make_unique<gui::App>(ui, services.services());
    app->_on_built();
    rec.events.clear();
  }
};

TEST_F(AppEvents, WindowsScanAndInstallation) {
  app->_on_windows_scan_done({}, {}, {}, std::nullopt, std::nullopt,
                             gui::App::WindowsFailure{"RuntimeError: 0x8024402C", "0x8024402C"});
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].id, 1100u);
  EXPECT_EQ(rec.events[0].type, EventType::Error);
  EXPECT_EQ(rec.events[0].strings.at(0), ui.errors.at(0));

  rec.events.clear();
  app->guarded([&] {
    app->_on_windows_install_done(false, {{"KB1", "Erfolgreich"}, {"KB2", "Fehlgeschlagen"}},
                                  std::nullopt);
  });
  ASSERT_GE(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].id, 1101u);
  EXPECT_EQ(rec.events[0].type, EventType::Warning);
  EXPECT_EQ(rec.events[0].strings.at(0),
            ui.warnings.back() + "\n\nFehlgeschlagen:\n- KB2 (windows_update): Code Fehlgeschlagen");
}

TEST_F(AppEvents, ProgramInstallationNamesEachFailedPackageWithWingetsCode) {
  gui::WingetInstallResult r;
  r.upgraded = {"A.B"};
  r.failed = {"C.D"};
  r.failure_notes = {{"C.D", {"Exit-Code 2316632081", std::nullopt, "0x8A150011"}}};
  // The new scan that follows finds no winget here; that is not this test's matter.
  app->guarded([&] { app->_on_winget_install_done(r); });
  ASSERT_GE(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].id, 1201u);
  EXPECT_EQ(rec.events[0].type, EventType::Warning);
  EXPECT_EQ(rec.events[0].strings.at(0),
            ui.warnings.back() + "\n\nFehlgeschlagen:\n- C.D (winget): Code 0x8A150011" +
                engine::explanation_log_suffix(
                    engine::explain_code(engine::CodeSource::Winget, "0x8A150011")));
}

// Taking an update back and keeping it away change the PC as an installation does: each ends in
// one event, of its own ID, with the text the box or the log line shows.
TEST_F(AppEvents, UninstallingAWindowsUpdate) {
  ui.answer_yes = false;  // no hiding afterwards: that is an event of its own
  const engine::UninstallRequest kb{"5037768", "id-5037768", "Kumulatives Update"};
  struct Case {
    const char* name;
    std::optional<engine::UninstallResult> result;
    std::string failure;
    EventType type;
    std::string text;  // the event's first string
  };
  engine::UninstallResult removed{engine::UninstallWay::dism, true, true, "0x0", "Package_for_RollupFix",
                                  "KB5037768 wurde mit DISM entfernt."};
  engine::UninstallResult agent_failed{engine::UninstallWay::agent, false, false, "0x80070005", "",
                                       "Windows Update konnte KB5037768 nicht entfernen."};
  engine::UninstallResult ssu{engine::UninstallWay::refused, false, false, "0x800F0825", "",
                              "KB5037768 ist ein Servicing Stack Update und laesst sich nicht entfernen."};
  const Case cases[] = {
      {"removed_with_restart", removed, "", EventType::Information,
       "KB5037768 wurde mit DISM entfernt.\nEin Neustart ist noetig, um die Deinstallation "
       "abzuschliessen."},
      {"agent_refused_it", agent_failed, "", EventType::Error,
       engine::compose_event_text(agent_failed.message,
                                  {{"windows_update", "0x80070005", "5037768"}})},
      {"servicing_stack_not_tried", ssu, "", EventType::Error,
       engine::compose_event_text(ssu.message, {{"windows_update", "0x800F0825", "5037768"}})},
      {"script_failed", std::nullopt, "Laufzeitfehler: kein Agent", EventType::Error,
       "Deinstallation fehlgeschlagen:\nLaufzeitfehler: kein Agent\n\nFehlgeschlagen:\n- 5037768 "
       "(windows_update)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.events.clear();
    app->guarded([&] { app->_on_history_uninstall_done(kb, c.result, c.failure); });
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].source, "Corvane");
    EXPECT_EQ(rec.events[0].id, 1102u);
    EXPECT_EQ(rec.events[0].type, c.type);
    EXPECT_EQ(rec.events[0].strings.at(0).substr(0, c.text.size()), c.text);
  }
  // The event's text is the box's, and a failed code's line carries its explanation.
  EXPECT_NE(rec.events[0].strings.at(0).find(ui.errors.back()), std::string::npos);
}

TEST_F(AppEvents, HidingAndUnhidingAWindowsUpdate) {
  struct Case {
    const char* name;
    bool hide;
    std::optional<engine::HideResult> result;
    std::string failure;
    EventType type;
    std::string text;
  };
  const engine::HideResult hidden{engine::HideOutcome::done, false, "", "KB5034441 ausgeblendet."};
  const engine::HideResult shown{engine::HideOutcome::done, false, "", "KB5034441 wieder eingeblendet."};
  const engine::HideResult missing{engine::HideOutcome::not_found, false, "",
                                   "KB5034441 wurde nicht gefunden."};
  const engine::HideResult mandatory{engine::HideOutcome::refused, true, "0x80240005",
                                     "KB5034441 ist verpflichtend und laesst sich nicht ausblenden."};
  const Case cases[] = {
      {"hidden", true, hidden, "", EventType::Information, hidden.message},
      {"shown_again", false, shown, "", EventType::Information, shown.message},
      {"not_found", true, missing, "", EventType::Warning, missing.message},
      {"mandatory_refused", true, mandatory, "", EventType::Error,
       engine::compose_event_text(mandatory.message,
                                  {{"windows_update", "0x80240005", "KB5034441"}})},
      {"script_failed", false, std::nullopt, "Laufzeitfehler: kein Agent", EventType::Error,
       "Wieder einblenden fehlgeschlagen:\nLaufzeitfehler: kein Agent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.events.clear();
    app->guarded([&] { app->_on_hide_done("KB5034441", c.hide, c.result, c.failure); });
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].id, 1103u);
    EXPECT_EQ(rec.events[0].type, c.type);
    EXPECT_EQ(rec.events[0].strings.at(0).substr(0, c.text.size()), c.text);
  }
}

// A pin changes what later installations do: each one made or loosened is an event.
TEST_F(AppEvents, PinningAndUnpinningAProgram) {
  struct Case {
    const char* name;
    bool pin;
    std::optional<engine::WingetPinChange> change;
    std::string failure;
    EventType type;
    std::string text;
  };
  const Case cases[] = {
      {"pinned", true, engine::WingetPinChange{0, {}}, "", EventType::Information,
       "Version von Vendor.App angeheftet."},
      {"was_not_pinned", false, engine::WingetPinChange{0x8A150063u, {}}, "", EventType::Information,
       "Vendor.App war nicht angeheftet."},
      {"refused", true, engine::WingetPinChange{0x8A150064u, {}}, "", EventType::Error,
       "Die Version von Vendor.App liess sich nicht anheften: winget endete mit Exit-Code "
       "2316632164 (0x8A150064)."},
      {"not_run", false, std::nullopt, "StartFailure: winget fehlt", EventType::Error,
       "Die Anheftung von Vendor.App liess sich nicht loesen:\nStartFailure: winget fehlt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.events.clear();
    app->guarded([&] { app->_on_winget_pin_done("Vendor.App", c.pin, c.change, c.failure); });
    ASSERT_GE(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].id, 1202u);
    EXPECT_EQ(rec.events[0].type, c.type);
    EXPECT_EQ(rec.events[0].strings.at(0).substr(0, c.text.size()), c.text);
    if (c.type == EventType::Error && c.change) {
      EXPECT_NE(rec.events[0].strings.at(0).find("\n\nFehlgeschlagen:\n- Vendor.App (winget): Code "
                                                 "0x8A150064"),
                std::string::npos)
          << rec.events[0].strings.at(0);
    }
  }
}

#ifdef _WIN32
// What the Event Viewer does with an event of ours: load the message file that the source names
// and format the event's message with its insertion strings.
TEST(EventLog, TheProgramCarriesAMessageForEveryKindInBothLanguages) {
  HMODULE exe = LoadLibraryExW(platform::widen(test_support::corvane_exe()).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(exe) << GetLastError();
  const std::wstring text = L"Probe mit Umlauten: \u00e4\u00f6\u00fc \u00df";
  for (const auto& k : engine::EVENT_KINDS) {
    for (const WORD language : {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}) {
      SCOPED_TRACE(std::to_string(k.id) + " " + std::to_string(language));
      DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(text.c_str())};
      wchar_t buffer[512] = {};
      const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                     exe, k.id, language, buffer, 512,
                                     reinterpret_cast<va_list*>(args));
      ASSERT_GT(n, 0u) << GetLastError();
      std::wstring got(buffer, n);
      while (!got.empty() && (got.back() == L'\n' || got.back() == L'\r')) got.pop_back();
      EXPECT_EQ(platform::narrow(got), platform::narrow(text));
    }
  }
  FreeLibrary(exe);
}

// The admins-only judgement of a path and the folders above it, by a list of what others can change.
engine::AdminsOnlyCheck open_for(std::vector<std::string> open) {
  return [open](const std::string& path, platform::AccessScope) {
    platform::AccessCheck r;
    r.examined = true;
    r.admins_only = std::find(open.begin(), open.end(), path) == open.end();
    return r;
  };
}

TEST(EventLog, OnlyAnInstalledProgramRegistersTheSourceAndCorrectsAnUnsafeOne) {
  // A source of its own: corvane.exe started by other tests registers "Corvane" meanwhile.
  const std::string source = "CorvaneRegistrationTest";
  const std::wstring key = platform::widen(platform::event_source_key(source));
  const std::string exe = "C:\\Program Files\\Corvane\\corvane.exe";
  const std::string downloads = "C:\\Users\\eva\\Downloads\\corvane.exe";
  const std::wstring installer = L"%ProgramFiles%\\Corvane\\corvane.exe";
  struct Case {
    const char* name;
    std::optional<std::wstring> before;  // the value standing, REG_EXPAND_SZ
    std::vector<std::string> open;       // what others can change
    std::optional<std::wstring> after;
  };
  const std::wstring wexe = platform::widen(exe);
  const Case cases[] = {
      {"missing, installed program", std::nullopt, {}, wexe},
      {"missing, this copy's folder open to others", std::nullopt, {"C:\\Program Files\\Corvane"},
       std::nullopt},
      {"the installer's, kept", installer, {}, installer},
      {"the same file in other letters", L"c:/program files/corvane/CORVANE.EXE", {},
       L"c:/program files/corvane/CORVANE.EXE"},
      {"a copy's in Downloads, corrected", platform::widen(downloads),
       {"C:\\Users\\eva\\Downloads"}, wexe},
      {"a copy's, but this one is a copy too", platform::widen(downloads),
       {"C:\\Users\\eva\\Downloads", "C:\\Program Files\\Corvane"}, platform::widen(downloads)},
      {"a user's variable, corrected", L"%USERPROFILE%\\corvane.exe", {}, wexe},
      {"empty, corrected", L"", {}, wexe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    if (c.before) {
      platform::registry_write_expand_string(platform::RegistryRoot::LocalMachine,
                                             platform::event_source_key(source), "EventMessageFile",
                                             platform::narrow(*c.before));
    }
    // Under Wine every process counts as elevated.
    engine::detail::ensure_event_source_registered_as(source, exe, open_for(c.open));
    HKEY h = nullptr;
    const bool exists = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0,
                                      KEY_READ | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS;
    if (!c.after) {
      EXPECT_FALSE(exists) << "registered by a program others can change";
      if (exists) RegCloseKey(h);
      continue;
    }
    ASSERT_TRUE(exists);
    DWORD type = 0, size = sizeof(wchar_t) * 1024;
    wchar_t file[1024] = {};
    ASSERT_EQ(RegQueryValueExW(h, L"EventMessageFile", nullptr, &type,
                               reinterpret_cast<BYTE*>(file), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(platform::narrow(file), platform::narrow(*c.after));
    if (*c.after == wexe && c.before != wexe) {
      DWORD types = 0;
      size = sizeof types;
      ASSERT_EQ(RegQueryValueExW(h, L"TypesSupported", nullptr, &type,
                                 reinterpret_cast<BYTE*>(&types), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
      EXPECT_EQ(types, 7u);
    }
    RegCloseKey(h);
  }
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

#endif

// A registered path is judged where the system's folders are, never where this process's
// environment (which the user sets for it) says they are.
TEST(EventLog, ARegisteredMessageFileIsExpandedBySystemFoldersOnly) {
  const std::string pf = platform::known_folder(platform::KnownFolder::ProgramFiles);
  const std::string root = platform::known_folder(platform::KnownFolder::SystemRoot);
  ASSERT_FALSE(pf.empty());
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"C:\\Program Files\\Corvane\\corvane.exe", "C:\\Program Files\\Corvane\\corvane.exe"},
      {"%ProgramFiles%\\Corvane\\corvane.exe", pf + "\\Corvane\\corvane.exe"},
      {"%PROGRAMFILES%\\Corvane\\corvane.exe", pf + "\\Corvane\\corvane.exe"},
      {"%SystemRoot%\\x.dll", root + "\\x.dll"},
      {"%windir%\\x.dll", root + "\\x.dll"},
      {"%USERPROFILE%\\corvane.exe", std::nullopt},
      {"%TEMP%\\corvane.exe", std::nullopt},
      {"C:\\100%\\corvane.exe", std::nullopt},
      {"%ProgramFiles", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::detail::expand_message_file(c.in), c.out) << c.in;
}

#ifdef _WIN32
TEST(EventLog, ReportingWithoutARecorderReachesTheSystemAndNeverFails) {
  // Wine's event log keeps nothing; the call must still go through and return.
  engine::write_event(engine::EventKind::SilentCheck, EventType::Information, "Probe");
}
#endif

}  // namespace
