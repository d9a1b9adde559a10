// The Windows updates tab in the real window under Wine, on a simulated PC that has all four
// sources: "Suchen online" lists Windows Update, Dell, Lenovo and Office in one list; "Ausgewaehlte
// installieren" makes the restore point, installs each source with the progress bar in percent,
// shows the result box and the reboot notice, and scans again in the mode of the list's scan. The
// Dell rows tick together; "Ausschliessen" takes the highlighted rows. Photographed after the
// scan in both themes, and with unticked Dell rows and highlighted rows.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/lenovo.h"
#include "engine/office.h"
#include "engine/vendor_fixture.h"
#include "gui/app.h"
#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/fake_pc.h"
#include "support/main_window_fixture.h"
#include "support/main_window_state.h"
#include "support/window_test.h"

namespace {

using test_support::pump;
using test_support::pump_until;
using test_support::text_of;

using gui::Role;
using gui::TabKey;
using gui::win32::MainWindow;
using nlohmann::json;
using Lines = std::vector<std::string>;

// Answers every message box of this thread, "Ja" where it asks, and keeps what each said; a
// thread timer, so that it also fires inside the boxes' own modal loops.
struct Boxes {
  static inline Lines texts;
  static inline std::set<HWND> answered;
  UINT_PTR timer = 0;

  Boxes() {
    texts.clear();
    answered.clear();
    timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
      EnumThreadWindows(GetCurrentThreadId(), &Boxes::answer, 0);
    });
  }
  ~Boxes() { KillTimer(nullptr, timer); }

  static BOOL CALLBACK answer(HWND h, LPARAM) {
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(h) || answered.count(h)) return TRUE;
    answered.insert(h);
    texts.push_back(text_of(GetDlgItem(h, 0xFFFF)));
    PostMessageW(h, WM_COMMAND, GetDlgItem(h, IDYES) ? IDYES : IDOK, 0);
    return TRUE;
  }
};

// Every value the status bar's progress bar was set to while not running its animation.
struct ProgressRecorder {
  static inline std::vector<int> values;
  static inline WNDPROC original = nullptr;
  static inline bool marquee = false;
  HWND bar = nullptr;

  explicit ProgressRecorder(HWND window) {
    EnumChildWindows(window, [](HWND h, LPARAM out) {
      wchar_t cls[32] = {};
      GetClassNameW(h, cls, 32);
      if (wcscmp(cls, L"CorvaneProgress") != 0) return TRUE;
      *reinterpret_cast<HWND*>(out) = h;
      return FALSE;
    }, reinterpret_cast<LPARAM>(&bar));
    values.clear();
    marquee = false;
    if (bar) {
      original = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&record)));
    }
  }
  ~ProgressRecorder() {
    if (bar && IsWindow(bar)) SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  static LRESULT CALLBACK record(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == PBM_SETMARQUEE) marquee = w != 0;
    if (msg == PBM_SETPOS && !marquee && (values.empty() || values.back() != static_cast<int>(w))) {
      values.push_back(static_cast<int>(w));
    }
    return CallWindowProcW(original, h, msg, w, l);
  }
};

constexpr const char* CHANNEL = "492350f6-3a01-4f97-b9c0-c7c6ddf67d60";
constexpr const wchar_t* OFFICE_KEY = L"SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration";

json scenario() {
  const std::string dell_report =
      "<updates>"
      "<update><release>0F2K1</release><name>Dell Latitude 5520 System BIOS</name>"
      "<version>1.31.0</version><type>BIOS</type><bytes>33554432</bytes></update>"
      "<update><release>7WXN3</release><name>Realtek High Definition Audio Driver</name>"
      "<version>6.0.9549.1</version><type>Driver</type><bytes>1950000</bytes></update>"
      "</updates>";
  return {
      {"windows_update",
       {{"updates",
         json::array({
             {{"kb", {"5034441"}}, {"title", "2024-01 Kumulatives Update fuer Windows 11 (KB5034441)"},
              {"size_bytes", 459538432}, {"result", 2}, {"reboot", true}},
             {{"kb", {"890830"}}, {"title", "Windows-Tool zum Entfernen boesartiger Software"},
              {"size_bytes", 64487424}, {"result", 3}},
             {{"update_id", "4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6"},
              {"title", "Intel - System - 10.1.19.7"}, {"size_bytes", 2097152},
              {"driver", true}, {"result", 4}},
         })}}},
      {"dell", {{"report", dell_report},
                {"apply_lines", {"Updates werden angewendet ...", "A reboot is required."}},
                {"apply_exit_code", 0}}},
      {"lenovo", {{"manufacturer", "LENOVO"},
                  {"packages", json::array({
                                   {{"ID", "n2hwt33w"}, {"Title", "ThinkPad BIOS Update"},
                                    {"Type", "BIOS"}, {"Version", "1.45"}, {"Size", 25000000},
                                    {"Unattended", true},
                                    {"install", {{"success", true}, {"pending", "NONE"}, {"reason", ""}}}},
                                   {{"ID", "tbt9"}, {"Title", "Thunderbolt Firmware"},
                                    {"Type", "Firmware"}, {"Version", "2"}, {"Size", 1},
                                    {"Unattended", false}},
                               })}}},
      {"office", {{"channels", {{CHANNEL, {{"I640Version", "16.0.17231.20236"}}}}},
                  {"client_lines", {"Update wird angestossen."}},
                  {"client_exit_code", 0}}},
      {"restore_point", {{"outcome", "ok"}}},
  };
}

// What the test saw when a wait gives up: the window, the journal and the boxes answered.
std::function<std::string()> seen(MainWindow& w, const test_support::FakePc& pc) {
  return [&w, &pc] {
    std::vector<std::string> boxes;
    for (const auto& t : Boxes::texts) boxes.push_back("Box: \"" + t + "\"");
    return test_support::describe_main_window(w, &pc, boxes);
  };
}

struct WindowsPage : ::testing::Test {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  bool dark = false;
  gui::SettingsPort settings = gui::memory_settings();
  std::unique_ptr<MainWindow> window;

  // Dell's and Office's clients where the engine looks for them, in the prefix's own Program Files
  // (removed again at the end); the LSUClient module in a folder of the test, and Click-to-Run's
  // key in the prefix's machine hive.
  static constexpr const char* DCU = "Dell/CommandUpdate/dcu-cli.exe";
  static constexpr const char* C2R = "Microsoft Shared/ClickToRun/OfficeC2RClient.exe";
  test_support::MachineFolder program_files{platform::KnownFolder::ProgramFiles, "ProgramFiles", {DCU}};
  test_support::MachineFolder program_files_x86{platform::KnownFolder::ProgramFilesX86,
                                                "ProgramFiles(x86)", {DCU}};
  test_support::MachineFolder common{platform::KnownFolder::CommonProgramFiles, "CommonProgramFiles", {C2R}};
  test_support::MachineFolder common_x86{platform::KnownFolder::CommonProgramFilesX86,
                                         "CommonProgramFiles(x86)", {C2R}};
  test_support::TempDir program_data, lsu;
  test_support::ScopedEnv env;
  test_support::ScopedKnownFolders folders;
  std::string psd1 = lsu.file("LSUClient.psd1");

  void SetUp() override {
    folders.set(platform::KnownFolder::ProgramData, program_data.path());
    test_support::install_role("dcu-cli", program_files.path(), DCU);
    test_support::install_role("OfficeC2RClient", common.path(),
                               "Microsoft Shared/ClickToRun/OfficeC2RClient.exe");
    std::ofstream(test_support::utf8_path(psd1)) << "@{ ModuleVersion = '1.7.1' }\n";
    engine::detail::reset_lenovo_cache();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, OFFICE_KEY);
    const auto set = [](const char* name, const std::string& value) {
      platform::registry_write_string(platform::RegistryRoot::LocalMachine,
                                      engine::detail::OFFICE_C2R_REG_KEY, name, value);
    };
    set("ProductReleaseIds", "O365ProPlusRetail");
    set("CDNBaseUrl", std::string("http://officecdn.microsoft.com/pr/") + CHANNEL);
    set("VersionToReport", "16.0.17126.20132");
  }
  void TearDown() override {
    window.reset();
    pump(50);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, OFFICE_KEY);
    engine::detail::reset_lenovo_cache();
  }

  MainWindow& open(bool dark_mode) {
    gui::AppServices s = test_support::window_services(dark, dark_mode);
    s.settings = settings;
    s.version = gui::real_version_engine();  // the panel above the toolbar, as in the program
    s.windows = gui::real_windows_engine();
    // The module of this test instead of the one beside the program.
    s.windows.lenovo_updates_available = [p = psd1] {
      return engine::detail::lenovo_updates_available(p);
    };
    // A test's temporary module is no copy of the program to refuse (the refusal's own tests are
    // the engine's and the flow's).
    s.windows.lenovo_module_refusal = [] { return std::optional<std::string>(); };
    s.windows.list_lenovo_updates = [p = psd1](const engine::CancelEvent& c) {
      return engine::detail::list_lenovo_updates(p, c);
    };
    s.windows.install_lenovo_updates = [p = psd1](const Lines& ids, const engine::LogCallback& log,
                                                 const engine::ProgressCallback& progress) {
      return engine::detail::install_lenovo_updates(p, engine::detail::LSU_PACKAGE_DIR(), ids, log,
                                                    progress);
    };
    window = test_support::open_main_window(s);
    pump(200);
    return *window;
  }

  static void click(HWND button) {
    ASSERT_NE(button, nullptr);
    SendMessageW(button, BM_CLICK, 0, 0);  // returns when the boxes it opened are closed
  }
  static std::vector<std::pair<std::string, Lines>> rows(MainWindow& w) {
    std::vector<std::pair<std::string, Lines>> out;
    for (const auto& r : w.check_list(Role::windows_list)->rows()) out.emplace_back(r.id, r.texts);
    return out;
  }
  static Lines recognised(const test_support::FakePc& pc) {
    Lines out;
    for (const auto& call : pc.journal("powershell")) {
      out.push_back(call["recogniser"].is_string() ? call["recogniser"].get<std::string>() : "?");
    }
    return out;
  }
  // Whether the log has `line`, after the time of day each line begins with ("14:03:05  ").
  static bool has_line(std::string log, const std::string& line) {
    std::erase(log, '\r');
    return log.find(":  " + line + "\n") != std::string::npos ||
           log.find("  " + line + "\n") != std::string::npos;
  }
  // Lines whose text after the time of day ("HH:MM:SS  ") is `line`.
  static int count_lines(std::string log, const std::string& line) {
    std::erase(log, '\r');
    int n = 0;
    std::size_t start = 0;
    while (start <= log.size()) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string_view l(log.data() + start, end - start);
      if (l.size() > 10 && l[2] == ':' && l[5] == ':' && l.substr(8, 2) == "  ") l.remove_prefix(10);
      if (l == line) ++n;
      start = end + 1;
    }
    return n;
  }
  // A click of the mouse in `row` of the list: on its check box, or on its title.
  static void click_row(MainWindow& w, std::size_t row, bool on_box, WPARAM keys = 0) {
    auto* view = w.list_view(Role::windows_list);
    const RECT r = view->row_rect(row);
    const int x = on_box ? gui::win32::scale(gui::CHECKBOX_COL_PX / 2, w.dpi())
                         : gui::win32::scale(gui::CHECKBOX_COL_PX + 40, w.dpi());
    SendMessageW(view->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | keys,
                 MAKELPARAM(r.left + x, (r.top + r.bottom) / 2));
    SendMessageW(view->hwnd(), WM_LBUTTONUP, keys, MAKELPARAM(r.left + x, (r.top + r.bottom) / 2));
    pump(50);
  }
};

TEST_F(WindowsPage, AnOnlineScanOfAllFourSourcesAndTheirInstallation) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    settings = gui::memory_settings();
    settings.save_create_restore_point(true);
    test_support::FakePc pc(scenario());
    auto& w = open(dark_mode);
    HWND page = w.page_hwnd(TabKey::windows);

    click(w.find_button(page, "Suchen online"));
    EXPECT_TRUE(IsWindowEnabled(w.find_button(page, "Abbrechen")));
    ASSERT_TRUE(pump_until([&] { return !w.app().busy(); }, 60, seen(w, pc)));
    EXPECT_FALSE(IsWindowEnabled(w.find_button(page, "Abbrechen")));
    using Row = std::pair<std::string, Lines>;
    EXPECT_EQ(rows(w),
              (std::vector<Row>{
                  {"5034441", {"2024-01 Kumulatives Update fuer Windows 11 (KB5034441)", "5034441",
                               "438.3"}},
                  {"890830", {"Windows-Tool zum Entfernen boesartiger Software", "890830", "61.5"}},
                  {"4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6",
                   {"[Treiber] Intel - System - 10.1.19.7", "Treiber", "2.0"}},
                  {"DELL:0F2K1", {"[Dell] Dell Latitude 5520 System BIOS (1.31.0)", "BIOS", "33.6"}},
                  {"DELL:7WXN3",
                   {"[Dell] Realtek High Definition Audio Driver (6.0.9549.1)", "Driver", "1.9"}},
                  {"LENOVO:n2hwt33w", {"[Lenovo] ThinkPad BIOS Update (1.45)", "BIOS", "25.0"}},
                  {"OFFICE:update",
                   {"[Office] Update verfuegbar: Build 16.0.17126.20132 -> 16.0.17231.20236", "C2R",
                    ""}},
              }));
    const std::string log = w.log_text();
    for (const char* line :
         {"Suche nach Windows-Updates ueber Microsoft (online) ...", "Suche nach Dell-Updates ...",
          "Suche nach Lenovo-Updates ...",
          "1 Lenovo-Update(s) lassen sich nicht automatisch installieren (bitte ueber Lenovo "
          "Vantage/System Update): Thunderbolt Firmware",
          "3 Windows-Update(s) (davon 1 Treiber) und 2 Dell-Update(s) und 1 Lenovo-Update(s) und "
          "1 Office-Update gefunden."}) {
      EXPECT_TRUE(has_line(log, line)) << line;
    }
    // Lenovo's package that only its own tool installs is named under the list.
    EXPECT_EQ(platform::narrow(w.list_notes_text(Role::windows_list)),
              "Lenovo: 1 Update(s) lassen sich nicht automatisch installieren (bitte ueber Lenovo "
              "Vantage/System Update): Thunderbolt Firmware");
    {
      RECT notes, list;
      GetWindowRect(w.list_notes_hwnd(Role::windows_list), &notes);
      GetWindowRect(w.list_view(Role::windows_list)->hwnd(), &list);
      EXPECT_GE(notes.top, list.bottom);  // under the list, not over its rows
      EXPECT_GT(notes.bottom - notes.top, 10);
    }
    // The sources were asked side by side, so the search is any of the first calls.
    const auto scan_calls = pc.journal("powershell");
    const auto search = std::find_if(scan_calls.begin(), scan_calls.end(), [](const json& c) {
      return c["recogniser"] == "windows-update-search";
    });
    ASSERT_NE(search, scan_calls.end());
    EXPECT_EQ((*search)["values"]["online"], true);
    EXPECT_EQ(pc.journal("dcu-cli").size(), 1u);
    pump(300);
    EXPECT_TRUE(test_support::save_screenshot(
        w.hwnd(), dark_mode ? "windows-dark.png" : "windows-light.png"));

    // Dell Command | Update installs all it found: a click on one Dell box changes both, and the
    // first such click says why, once.
    auto& list = *w.check_list(Role::windows_list);
    const std::string why =
        "Dell Command | Update installiert immer alle gefundenen Dell-Updates zusammen: ein "
        "Haekchen bei einem Dell-Eintrag gilt fuer alle Dell-Eintraege.";
    click_row(w, 4, true);
    EXPECT_EQ(list.selected_ids(),
              (Lines{"5034441", "890830", "4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6",
                     "LENOVO:n2hwt33w", "OFFICE:update"}));
    // A click on a title highlights and leaves the boxes alone; Ctrl adds a row.
    click_row(w, 1, false);
    click_row(w, 3, false, MK_CONTROL);
    EXPECT_EQ(list.highlighted_ids(), (Lines{"890830", "DELL:0F2K1"}));
    EXPECT_EQ(list.selected_ids().size(), 5u);
    pump(300);
    EXPECT_TRUE(test_support::save_screenshot(
        w.hwnd(), dark_mode ? "windows-ticks-dark.png" : "windows-ticks-light.png"));
    click_row(w, 3, true);
    EXPECT_EQ(list.selected_ids().size(), 7u);
    EXPECT_EQ(count_lines(w.log_text(), why), 1) << w.log_text();

    if (!dark_mode) {
      // The keyboard: Down moves the highlight, Shift+Down takes the rows in between.
      HWND view = w.list_view(Role::windows_list)->hwnd();
      click_row(w, 0, false);
      SendMessageW(view, WM_KEYDOWN, VK_DOWN, 0);
      EXPECT_EQ(list.highlighted_ids(), Lines{"890830"});
      BYTE keys[256] = {};
      GetKeyboardState(keys);
      keys[VK_SHIFT] = 0x80;
      SetKeyboardState(keys);
      SendMessageW(view, WM_KEYDOWN, VK_DOWN, 0);
      keys[VK_SHIFT] = 0;
      SetKeyboardState(keys);
      EXPECT_EQ(list.highlighted_ids(), (Lines{"890830", "4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6"}));
      EXPECT_EQ(list.selected_ids().size(), 7u);
    }

    if (dark_mode) {
      // "Ausschliessen" takes the highlighted Windows update, not the seven ticked rows, and
      // the follow-up scan is online like the list's, so the vendor rows stay.
      Boxes boxes;
      const std::size_t searches = pc.journal("powershell").size();
      click(w.find_button(page, "Ausschliessen"));
      ASSERT_TRUE(pump_until([&] {
        return !w.app().busy() && pc.journal("powershell").size() > searches;
      }));
      ASSERT_EQ(Boxes::texts.size(), 1u);
      EXPECT_EQ(Boxes::texts[0],
                "Windows-Update 'Windows-Tool zum Entfernen boesartiger Software (890830)' "
                "dauerhaft von Suche und Installation ausschliessen?\nDie markierten Dell-, "
                "Lenovo- und Office-Eintraege bleiben (sie lassen sich nicht ausschliessen).\n"
                "Aenderbar unter 'Einstellungen'.");
      EXPECT_EQ(settings.get_excluded_windows_kbs(), Lines{"890830"});
      EXPECT_EQ(pc.journal("powershell").at(searches)["values"]["online"], true);
      Lines ids;
      for (const auto& r : rows(w)) ids.push_back(r.first);
      EXPECT_EQ(ids, (Lines{"5034441", "4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6", "DELL:0F2K1",
                            "DELL:7WXN3", "LENOVO:n2hwt33w", "OFFICE:update"}));
      break;  // the installation once is enough
    }

    // The installation of everything, through the question and the result box.
    {
      Boxes boxes;
      ProgressRecorder progress(w.hwnd());
      ASSERT_NE(progress.bar, nullptr);
      const std::size_t calls_before = pc.journal("powershell").size();
      click(w.find_button(page, "Ausgewaehlte installieren"));
      ASSERT_TRUE(pump_until([&] {
        return Boxes::texts.size() >= 2 && !w.app().busy() &&
               pc.journal("powershell").size() >= calls_before + 4;
      }, 60, seen(w, pc)));
      ASSERT_EQ(Boxes::texts.size(), 2u);
      EXPECT_EQ(Boxes::texts[0].rfind("3 Windows-Update(s) und alle 2 gefundenen Dell-Update(s) "
                                      "und 1 Lenovo-Update(s) (",
                                      0),
                0u);
      EXPECT_NE(Boxes::texts[0].find(") und Office-Click-to-Run-Updates ("), std::string::npos);
      // Dell's updates in a line of their own, each named.
      const std::string dell_line =
          "\n\nDell Command | Update installiert alle gefundenen Dell-Updates zusammen: [Dell] "
          "Dell Latitude 5520 System BIOS (1.31.0); [Dell] Realtek High Definition Audio Driver "
          "(6.0.9549.1)";
      EXPECT_EQ(Boxes::texts[0].substr(Boxes::texts[0].size() - std::min(Boxes::texts[0].size(),
                                                                          dell_line.size())),
                dell_line);
      // Dell's one run installed two updates: seven in all.
      EXPECT_EQ(Boxes::texts[1],
                "Installation abgeschlossen. 6 von 7 erfolgreich.\n"
                "Fehlgeschlagen/abgebrochen: [Treiber] Intel - System - 10.1.19.7 (ID "
                "4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6)\n\n"
                "Ein Neustart wird empfohlen, um die Installation abzuschliessen.");
      // 0-50 by the three downloads, 50-100 by the installations, then Lenovo from 0.
      const std::vector<int> windows_steps = {0, 16, 33, 50, 66, 83, 100};
      ASSERT_GE(progress.values.size(), windows_steps.size());
      EXPECT_EQ(std::vector<int>(progress.values.begin(),
                                 progress.values.begin() + windows_steps.size()),
                windows_steps);
      EXPECT_NE(std::find(progress.values.begin() + windows_steps.size(), progress.values.end(), 0),
                progress.values.end());
    }
    // Restore point first, then the sources in their order, then the online scan again, as the
    // list came from one (Office's check waits while its started update runs).
    const Lines ps = recognised(pc);
    ASSERT_GE(ps.size(), 4u);
    const Lines after_scan(ps.begin() + 4, ps.end());  // search, manufacturer, lsu, office check
    ASSERT_GE(after_scan.size(), 3u) << ::testing::PrintToString(ps);
    EXPECT_EQ(Lines(after_scan.begin(), after_scan.begin() + 3),
              (Lines{"restore-point", "windows-update-install", "lsu-install"}))
        << ::testing::PrintToString(ps);
    // The follow-up scan asks its sources side by side: in whichever order they start.
    Lines rescan(after_scan.begin() + 3, after_scan.end());
    std::sort(rescan.begin(), rescan.end());
    EXPECT_EQ(rescan, (Lines{"lsu-list", "windows-update-search"})) << ::testing::PrintToString(ps);
    const auto calls = pc.journal("powershell");
    const auto install = std::find_if(calls.begin(), calls.end(), [](const json& c) {
      return c["recogniser"] == "windows-update-install";
    });
    ASSERT_NE(install, calls.end());
    EXPECT_EQ((*install)["values"]["keys"],
              json({"5034441", "890830", "4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6"}));
    EXPECT_EQ((*install)["values"]["online"], true);
    const auto follow_up = std::find_if(calls.rbegin(), calls.rend(), [](const json& c) {
      return c["recogniser"] == "windows-update-search";
    });
    ASSERT_NE(follow_up, calls.rend());
    EXPECT_EQ((*follow_up)["values"]["online"], true);
    const auto dcu = pc.journal("dcu-cli");
    ASSERT_EQ(dcu.size(), 3u);  // scan, apply, the follow-up's scan
    EXPECT_EQ(dcu[1]["argv"],
              json({"/applyUpdates", "-reboot=disable", "-autoSuspendBitLocker=enable"}));
    EXPECT_EQ(dcu[2]["argv"][0], "/scan");
    EXPECT_EQ(pc.journal("officec2rclient").size(), 1u);

    const std::string after = w.log_text();
    for (const char* line :
         {"Erstelle Wiederherstellungspunkt ...", "Wiederherstellungspunkt erstellt.",
          "Installiere 3 Windows-Update(s) ...", "Lade 3 Update(s) herunter ...",
          "Download 1 von 3 abgeschlossen.", "Ergebnis KB5034441: Erfolgreich",
          "  2024-01 Kumulatives Update fuer Windows 11 (KB5034441): Erfolgreich",
          "  Windows-Tool zum Entfernen boesartiger Software (KB890830): Erfolgreich (mit Fehlern)",
          "  [Treiber] Intel - System - 10.1.19.7 (ID 4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6): "
          "Fehlgeschlagen",
          "Installiere Dell-Updates ...",
          "A reboot is required.", "  Dell (2 Updates): Erfolgreich",
          "Lenovo 1/1: ThinkPad BIOS Update",
          "  [Lenovo] ThinkPad BIOS Update (n2hwt33w): Erfolgreich",
          "Stosse Office-Click-to-Run-Update an ...",
          "  Office (Click-to-Run): Erfolgreich angestossen (laeuft im Hintergrund weiter)",
          "Ein Neustart ist erforderlich, um die Installation abzuschliessen.",
          "Suche nach Windows-Updates ueber Microsoft (online) ..."}) {
      EXPECT_TRUE(has_line(after, line)) << line;
    }
    EXPECT_TRUE(w.is_visible(Role::reboot_banner));
    EXPECT_TRUE(w.is_visible(Role::reboot_btn));
    EXPECT_EQ(w.text(Role::reboot_label),
              "Hinweis: Ein Neustart wird empfohlen, um die Windows-Update-Installation "
              "abzuschliessen.");
    // The online scan finds what is left: the failed driver, and what the simulated vendors
    // still report (their doubles do not change after an installation).
    Lines left;
    for (const auto& r : rows(w)) left.push_back(r.first);
    EXPECT_EQ(left, (Lines{"4d6c2f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6", "DELL:0F2K1", "DELL:7WXN3",
                           "LENOVO:n2hwt33w"}));
    // The protocol's own lines are the export's, not the log's.
    EXPECT_EQ(after.find("RESULT|"), std::string::npos);
    EXPECT_NE(w.app().export_log_text().find("  Skript: RESULT|5034441|2|"), std::string::npos);
    // The scan after the box ended; the line still names the failed installation, and the bar
    // is empty since nothing runs.
    EXPECT_EQ(w.text(Role::status_label), "Fehlgeschlagen: 1 von 7 Updates nicht installiert");
    HWND bar = nullptr;
    EnumChildWindows(w.hwnd(), [](HWND h, LPARAM out) {
      wchar_t cls[32] = {};
      GetClassNameW(h, cls, 32);
      if (wcscmp(cls, L"CorvaneProgress") != 0) return TRUE;
      *reinterpret_cast<HWND*>(out) = h;
      return FALSE;
    }, reinterpret_cast<LPARAM>(&bar));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
    pump(300);
    EXPECT_TRUE(test_support::save_screenshot(w.hwnd(), "windows-installed-light.png"));
    window.reset();
    pump(50);
  }
}

// A source that fails in the online scan is said under the list and in the status line, in both
// themes, and the list still shows what the other sources found.
TEST_F(WindowsPage, AFailedSourceIsShownUnderTheList) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    json pc_json = scenario();
    // The report cut off inside its second update, as Dell Command | Update leaves it when it
    // stops half-way; Office's check answers with an error.
    pc_json["dell"]["report"] =
        "<updates><update><release>0F2K1</release><name>Dell Latitude 5520 System BIOS</nam";
    pc_json["office"]["check_error"] = "Die Verbindung mit dem Remoteserver kann nicht hergestellt "
                                       "werden.";
    test_support::FakePc pc(pc_json);
    auto& w = open(dark_mode);
    HWND page = w.page_hwnd(TabKey::windows);
    click(w.find_button(page, "Suchen online"));
    ASSERT_TRUE(pump_until([&] { return !w.app().busy(); })) << w.log_text();
    const std::string notes = platform::narrow(w.list_notes_text(Role::windows_list));
    EXPECT_EQ(notes.rfind("Dell: Suche fehlgeschlagen \xE2\x80\x93 ", 0), 0u) << notes;
    EXPECT_NE(notes.find("\r\nOffice: Pruefung auf Updates nicht moeglich \xE2\x80\x93 Build "
                         "16.0.17126.20132, Die Verbindung mit dem Remoteserver kann nicht "
                         "hergestellt werden."),
              std::string::npos)
        << notes;
    EXPECT_NE(notes.find("Lenovo: 1 Update(s)"), std::string::npos) << notes;
    EXPECT_EQ(w.text(Role::status_label),
              "Fehlgeschlagen: Dell, Office \xE2\x80\x93 siehe Hinweis unter der Liste");
    EXPECT_TRUE(has_line(w.log_text(), "Office (Build 16.0.17126.20132) konnte nicht auf Updates "
                                       "geprueft werden: die Online-Pruefung war nicht moeglich."))
        << w.log_text();
    // The Windows updates and Lenovo's package are listed all the same.
    EXPECT_EQ(rows(w).size(), 4u);
    pump(300);
    EXPECT_TRUE(test_support::save_screenshot(
        w.hwnd(), dark_mode ? "windows-source-failures-dark.png" : "windows-source-failures-light.png"));
    if (!dark_mode) {
      // At the smallest size the lines stay whole and the list keeps some rows: the log gives
      // up lines for them first, then the list its lower rows, which it scrolls to.
      RECT r{0, 0, 760, 560};
      AdjustWindowRectExForDpi(&r, GetWindowLongW(w.hwnd(), GWL_STYLE), FALSE,
                               GetWindowLongW(w.hwnd(), GWL_EXSTYLE), w.dpi());
      SetWindowPos(w.hwnd(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER);
      pump(400);
      auto* list = w.list_view(Role::windows_list);
      RECT lr, nr, label;
      GetClientRect(list->hwnd(), &lr);
      EXPECT_GE(lr.bottom, list->min_height(2));
      HWND notes_box = w.list_notes_hwnd(Role::windows_list);
      GetClientRect(notes_box, &nr);
      GetClientRect(GetWindow(notes_box, GW_CHILD), &label);
      HDC dc = GetDC(notes_box);
      SelectObject(dc, gui::win32::ui_font(9, false, w.dpi()));
      RECT need{0, 0, label.right, 0};
      const std::wstring text = w.list_notes_text(Role::windows_list);
      DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      ReleaseDC(notes_box, dc);
      EXPECT_GE(label.bottom, need.bottom) << "the lines under the list are cut off";
      EXPECT_TRUE(test_support::save_screenshot(w.hwnd(), "windows-source-failures-min-light.png"));
    }
    window.reset();
    pump(50);
  }
}

}  // namespace
