// The program updates tab in the real window under Wine, on the simulated PC: "Suchen" lists the
// pending winget upgrades, "Ausgewaehlte installieren" upgrades them through the confirmation and
// result boxes, the package that winget cannot upgrade lands in the manual-updates panel, and a new
// scan follows; photographed with the panel shown in both themes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>

#include <chrono>
#include <future>
#include <functional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "engine/unattended.h"
#include "gui/app.h"
#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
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

// Answers every message box of this thread, "Ja" where it asks, and keeps what each said. It runs
// on a thread timer, so that it also fires inside the boxes' own modal loops.
struct BoxAnswerer {
  static inline std::vector<std::string> texts;
  static inline std::set<HWND> answered;
  UINT_PTR timer = 0;

  BoxAnswerer() {
    texts.clear();
    answered.clear();
    timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
      EnumThreadWindows(GetCurrentThreadId(), &BoxAnswerer::answer, 0);
    });
  }
  ~BoxAnswerer() { KillTimer(nullptr, timer); }

  static BOOL CALLBACK answer(HWND h, LPARAM) {
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(h) || answered.count(h)) return TRUE;
    answered.insert(h);
    texts.push_back(text_of(GetDlgItem(h, 0xFFFF)));  // the box's text
    PostMessageW(h, WM_COMMAND, GetDlgItem(h, IDYES) ? IDYES : IDOK, 0);
    return TRUE;
  }
};

const json PACKAGES = json::array({
    {{"name", "Microsoft Visual C++ 2015-2022 Redistributable (x64)"},
     {"id", "Microsoft.VCRedist.2015+.x64"}, {"version", "14.36.32532.0"},
     {"available", "14.38.33135.0"}, {"upgrade", {{"exit_code", 3010}}}},
    {{"name", "Zoom Workplace"}, {"id", "Zoom.Zoom"}, {"version", "5.16.2"},
     {"available", "6.0.2"}, {"upgrade", {{"exit_code", 2316632340u}}}},
    {{"name", "Notepad++ (64-bit x64)"}, {"id", "Notepad++.Notepad++"}, {"version", "8.6.2"},
     {"available", "8.6.4"}},
    {{"name", "7-Zip 23.01 (x64)"}, {"id", "7zip.7zip"}, {"version", "23.01"},
     {"available", "24.05"}, {"upgrade", {{"exit_code", 1}}}},
});

struct ProgramsPage : ::testing::Test {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  bool dark = false;
  gui::SettingsPort settings = gui::memory_settings();
  std::unique_ptr<MainWindow> window;

  void TearDown() override {
    window.reset();
    pump(50);
  }

  MainWindow& open(bool dark_mode) {
    gui::AppServices s = test_support::window_services(dark, dark_mode);
    s.settings = settings;
    s.programs = gui::real_programs_engine();
    s.operation_lock = gui::machine_operation_lock();
    window = test_support::open_main_window(s);
    pump(200);
    SendMessageW(window->tab_label_hwnd(TabKey::winget), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    pump(50);
    return *window;
  }

  static void click(HWND button) {
    ASSERT_NE(button, nullptr);
    SendMessageW(button, BM_CLICK, 0, 0);  // returns when the boxes it opened are closed
  }
  static std::vector<std::string> row_ids(MainWindow& w) {
    std::vector<std::string> ids;
    for (const auto& r : w.check_list(Role::winget_list)->rows()) ids.push_back(r.id);
    return ids;
  }
  static std::vector<std::string> manual_lines(MainWindow& w) {
    HWND lb = w.role_hwnd(Role::manual_updates_listbox);
    std::vector<std::string> lines;
    const int n = static_cast<int>(SendMessageW(lb, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t buf[256] = {};
      SendMessageW(lb, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
      lines.push_back(platform::narrow(buf));
    }
    return lines;
  }
  static RECT rect_in(HWND h, HWND page) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // What the test saw when a wait gives up: the window, the journal and the boxes answered.
  static std::function<std::string()> seen(MainWindow& w, const test_support::FakePc& pc) {
    return [&w, &pc] {
      std::vector<std::string> boxes;
      for (const auto& t : BoxAnswerer::texts) boxes.push_back("Box: \"" + t + "\"");
      return test_support::describe_main_window(w, &pc, boxes);
    };
  }
  static std::vector<std::string> argv_of(const json& call) {
    return call["argv"].get<std::vector<std::string>>();
  }
};

TEST_F(ProgramsPage, FindsInstallsAndReportsPackagesInBothThemes) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    settings = gui::memory_settings();
    test_support::FakePc pc({{"winget", {{"packages", PACKAGES}}}});
    auto& w = open(dark_mode);
    HWND page = w.page_hwnd(TabKey::winget);
    HWND content = w.role_hwnd(Role::manual_updates_content);
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(w.is_visible(Role::manual_updates_content));  // nothing stored yet
    const int toolbar_top = rect_in(w.find_button(page, "Suchen"), page).top;

    // The scan.
    click(w.find_button(page, "Suchen"));
    ASSERT_TRUE(pump_until([&] { return !w.app().busy(); }, 60, seen(w, pc)));
    // Asserted, with what the window and the simulated winget saw: the rows below are read by
    // index, and a scan that found nothing under load once gave no more than an empty list.
    ASSERT_EQ(row_ids(w), (std::vector<std::string>{"Microsoft.VCRedist.2015+.x64", "Zoom.Zoom",
                                                    "Notepad++.Notepad++", "7zip.7zip"}))
        << seen(w, pc)();
    EXPECT_EQ(w.check_list(Role::winget_list)->rows()[2].texts,
              (std::vector<std::string>{"Notepad++ (64-bit x64)", "8.6.2", "8.6.4"}));
    EXPECT_EQ(w.text(Role::status_label), "Bereit.");
    EXPECT_NE(w.log_text().find("4 Programm-Update(s) gefunden."), std::string::npos);

    // The installation, through its two boxes, and the new scan after the second.
    {
      BoxAnswerer boxes;
      click(w.find_button(page, "Ausgewaehlte installieren"));
      ASSERT_TRUE(pump_until([&] {
        return BoxAnswerer::texts.size() >= 2 && !w.app().busy() &&
               pc.journal("winget").size() >= 8;
      }, 120, seen(w, pc)));
      ASSERT_GE(BoxAnswerer::texts.size(), 2u);
      EXPECT_EQ(BoxAnswerer::texts[0], "4 Programm-Update(s) jetzt installieren?");
      EXPECT_EQ(BoxAnswerer::texts[1],
                "Installation abgeschlossen. 2 von 4 aktualisiert.\n"
                "1 fehlgeschlagen: 7-Zip 23.01 (x64) (7zip.7zip)\n\n"
                "Folgende Programme muessen manuell (ueber die vom Hersteller vorgesehene "
                "Methode) aktualisiert werden:\n"
                "- Zoom Workplace (Zoom.Zoom)\n\n"
                "Ein Neustart wird empfohlen, um alle Updates abzuschliessen.")
          << seen(w, pc)();
    }
    // Each scan: the presence test, the client's version, its pins and the listing.
    const auto calls = pc.journal("winget");
    ASSERT_EQ(calls.size(), 12u) << seen(w, pc)();
    const std::vector<std::string> upgrade_ids = {"Microsoft.VCRedist.2015+.x64", "Zoom.Zoom",
                                                  "Notepad++.Notepad++", "7zip.7zip"};
    for (std::size_t i = 0; i < upgrade_ids.size(); ++i) {
      const auto argv = argv_of(calls[4 + i]);
      ASSERT_GE(argv.size(), 3u);
      EXPECT_EQ(argv[0], "upgrade");
      EXPECT_EQ(argv[2], upgrade_ids[i]);
    }
    EXPECT_EQ(argv_of(calls[8]), std::vector<std::string>{"--version"});
    EXPECT_EQ(argv_of(calls[10])[0], "pin");
    EXPECT_EQ(argv_of(calls[11])[0], "upgrade");
    // What winget could not upgrade is still pending; the rest is gone. The package that must be
    // updated by hand starts unticked: ticked, it would only fail again.
    EXPECT_EQ(row_ids(w), (std::vector<std::string>{"Zoom.Zoom", "7zip.7zip"}));
    auto& list = *w.check_list(Role::winget_list);
    EXPECT_EQ(list.selected_ids(), std::vector<std::string>{"7zip.7zip"});

    // "ID kopieren" puts the row's package ID on the clipboard, which the name column never shows.
    ASSERT_EQ(list.context_menu().size(), 4u);
    EXPECT_EQ(list.context_menu()[1].label, "ID kopieren");
    list.context_menu_opened(0);
    list.context_menu_chosen(1);
    {
      std::wstring copied;
      ASSERT_TRUE(OpenClipboard(nullptr));
      if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
          copied = text;
          GlobalUnlock(data);
        }
      }
      CloseClipboard();
      EXPECT_EQ(copied, L"Zoom.Zoom");
    }
    EXPECT_NE(w.log_text().find("Paket-ID in die Zwischenablage kopiert: Zoom.Zoom"),
              std::string::npos);
    std::string log = w.log_text();
    std::erase(log, '\r');
    for (const char* line :
         {"--- Microsoft.VCRedist.2015+.x64 ---\n",
          "'Microsoft.VCRedist.2015+.x64' installiert, Neustart erforderlich.\n",
          "'Zoom.Zoom' erlaubt kein automatisches Update - bitte ueber die vom Hersteller "
          "vorgesehene Methode aktualisieren.\n",
          "--- Notepad++.Notepad++ ---\n", "'7zip.7zip' beendet mit Exit-Code 1.\n",
          "2 Programm-Update(s) gefunden.\n"}) {
      EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(w.is_visible(Role::reboot_banner));
    EXPECT_EQ(w.text(Role::reboot_label),
              "Hinweis: Ein Neustart wird empfohlen, um alle Programm-Updates abzuschliessen.");
    EXPECT_EQ(w.text(Role::status_label), "Fehlgeschlagen: 1 von 4 Programm-Updates");

    // The manual-updates panel, above the toolbar, which it pushed down.
    EXPECT_TRUE(w.is_visible(Role::manual_updates_content));
    EXPECT_EQ(manual_lines(w), std::vector<std::string>{"Zoom.Zoom"});
    HWND homepage = w.find_button(content, "Herstellerseite oeffnen");
    HWND remove = w.find_button(content, "Aus Liste entfernen");
    ASSERT_NE(homepage, nullptr);
    ASSERT_NE(remove, nullptr);
    const RECT list_r = rect_in(w.role_hwnd(Role::manual_updates_listbox), page);
    const RECT home_r = rect_in(homepage, page), remove_r = rect_in(remove, page);
    const RECT search_r = rect_in(w.find_button(page, "Suchen"), page);
    EXPECT_LT(list_r.right, home_r.left);
    EXPECT_EQ(home_r.left, remove_r.left);
    EXPECT_GT(remove_r.top, home_r.bottom);
    EXPECT_GT(search_r.top, std::max(list_r.bottom, remove_r.bottom));
    EXPECT_GT(search_r.top, toolbar_top);
    pump(300);
    EXPECT_TRUE(test_support::save_screenshot(
        w.hwnd(), dark_mode ? "programs-dark.png" : "programs-light.png"));

    // The maker's page: this package names none.
    {
      BoxAnswerer boxes;
      SendMessageW(w.role_hwnd(Role::manual_updates_listbox), LB_SETCURSEL, 0, 0);
      click(homepage);
      ASSERT_TRUE(pump_until([&] { return !BoxAnswerer::texts.empty(); }, 60, seen(w, pc)));
      EXPECT_EQ(BoxAnswerer::texts[0], "Fuer 'Zoom.Zoom' ist keine Herstellerseite hinterlegt.");
      const auto show = argv_of(pc.journal("winget").back());
      EXPECT_EQ(show, (std::vector<std::string>{"show", "--id", "Zoom.Zoom", "--exact",
                                                "--accept-source-agreements"}));
    }

    // Taken off the list, the panel goes and the toolbar comes back up.
    SendMessageW(w.role_hwnd(Role::manual_updates_listbox), LB_SETCURSEL, 0, 0);
    click(remove);
    EXPECT_TRUE(settings.get_manual_update_ids().empty());
    EXPECT_FALSE(w.is_visible(Role::manual_updates_content));
    EXPECT_EQ(rect_in(w.find_button(page, "Suchen"), page).top, toolbar_top);
    window.reset();
    pump(50);
  }
}

// Pins on a client from 1.5 on: the pinned packages are listed (the Blocking one from the pin
// list), marked with the pin's type, left out by "Alle auswaehlen"; pinning and unpinning from the
// row's menu go to winget and the list is scanned again.
TEST_F(ProgramsPage, PinnedRowsAndPinningFromTheMenu) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    settings = gui::memory_settings();
    const json packages = json::array({
        {{"name", "Mozilla Firefox (x64 de)"}, {"id", "Mozilla.Firefox"}, {"version", "128.0"},
         {"available", "133.0"}},
        {{"name", "Notepad++ (64-bit x64)"}, {"id", "Notepad++.Notepad++"}, {"version", "8.6.2"},
         {"available", "8.6.4"}},
        {{"name", "Adobe Acrobat Reader (64-bit)"}, {"id", "Adobe.Acrobat.Reader.64-bit"},
         {"version", "24.002.20933"}, {"available", "24.005.20320"}},
    });
    const json pins = json::array({
        {{"id", "Notepad++.Notepad++"}, {"type", "Pinning"}, {"version", "8.6.2"},
         {"name", "Notepad++ (64-bit x64)"}},
        {{"id", "Adobe.Acrobat.Reader.64-bit"}, {"type", "Blocking"}, {"version", "24.002.20933"},
         {"name", "Adobe Acrobat Reader (64-bit)"}},
    });
    test_support::FakePc pc({{"winget", {{"language", "de"}, {"packages", packages}, {"pins", pins}}}});
    auto& w = open(dark_mode);
    HWND page = w.page_hwnd(TabKey::winget);
    click(w.find_button(page, "Suchen"));
    ASSERT_TRUE(pump_until([&] { return !w.app().busy(); }, 60, seen(w, pc)));
    auto& list = *w.check_list(Role::winget_list);
    EXPECT_EQ(row_ids(w), (std::vector<std::string>{"Mozilla.Firefox", "Notepad++.Notepad++",
                                                    "Adobe.Acrobat.Reader.64-bit"}));
    EXPECT_EQ(list.rows()[1].texts,
              (std::vector<std::string>{"Notepad++ (64-bit x64) (angeheftet: Pinning)", "8.6.2", "8.6.4"}));
    EXPECT_EQ(list.rows()[2].texts,
              (std::vector<std::string>{"Adobe Acrobat Reader (64-bit) (angeheftet: Blocking)",
                                        "24.002.20933", "unbekannt"}));
    click(w.find_button(page, "Keine auswaehlen"));
    click(w.find_button(page, "Alle auswaehlen"));
    EXPECT_EQ(list.selected_ids(), std::vector<std::string>{"Mozilla.Firefox"});
    EXPECT_NE(w.log_text().find("3 Programm-Update(s) gefunden (davon 2 angeheftet, nicht vorausgewaehlt)."),
              std::string::npos);
    bool listed_pinned = false;
    for (const auto& call : pc.journal("winget")) {
      const auto argv = argv_of(call);
      if (!argv.empty() && argv[0] == "upgrade") {
        listed_pinned = std::find(argv.begin(), argv.end(), "--include-pinned") != argv.end();
      }
    }
    EXPECT_TRUE(listed_pinned);
    pump(300);
    EXPECT_TRUE(test_support::save_screenshot(
        w.hwnd(), dark_mode ? "programs-pins-dark.png" : "programs-pins-light.png"));

    // Pinning the first row, then loosening the second one's pin: each through its own menu entry.
    struct Step {
      std::size_t row, entry;
      std::vector<std::string> argv;
      std::string box;
    };
    const Step steps[] = {
        {0, 2, {"pin", "add", "--id", "Mozilla.Firefox", "--exact", "--source", "winget",
                "--accept-source-agreements", "--disable-interactivity"},
         "Version von Mozilla Firefox (x64 de) (Mozilla.Firefox) angeheftet. winget und Corvane "
         "lassen das Paket bei \"Alle auswaehlen\" und bei der automatischen Installation aus."},
        {1, 3, {"pin", "remove", "--id", "Notepad++.Notepad++", "--exact", "--source", "winget",
                "--accept-source-agreements", "--disable-interactivity"},
         "Anheftung von Notepad++ (64-bit x64) (Notepad++.Notepad++) geloest. Das Paket wird wieder "
         "wie jedes andere aktualisiert."},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.argv[1]);
      BoxAnswerer boxes;
      const std::size_t calls = pc.journal("winget").size();
      list.context_menu_opened(step.row);
      EXPECT_EQ(list.context_menu_shown(), (std::vector<std::size_t>{0, 1, step.entry}));
      list.context_menu_chosen(step.entry);
      // winget's answer in a box, then the new scan's listing.
      // The client's version, the pin command, then the new scan's four calls.
      ASSERT_TRUE(pump_until([&] {
        return !BoxAnswerer::texts.empty() && !w.app().busy() && pc.journal("winget").size() >= calls + 6;
      }, 60, seen(w, pc)));
      EXPECT_EQ(BoxAnswerer::texts, std::vector<std::string>{step.box});
      EXPECT_EQ(argv_of(pc.journal("winget")[calls]), std::vector<std::string>{"--version"});
      EXPECT_EQ(argv_of(pc.journal("winget")[calls + 1]), step.argv);
    }
    EXPECT_EQ(list.rows()[0].texts[0], "Mozilla Firefox (x64 de) (angeheftet: Pinning)");
    EXPECT_EQ(list.rows()[1].texts[0], "Notepad++ (64-bit x64)");
    // Unpinned, it is ticked as any other row; the newly pinned one no longer is.
    EXPECT_EQ(list.selected_ids(), std::vector<std::string>{"Notepad++.Notepad++"});
    std::string log = w.log_text();
    std::erase(log, '\r');
    EXPECT_NE(log.find("Version von Mozilla Firefox (x64 de) (Mozilla.Firefox) wird angeheftet (winget pin add) ...\n"),
              std::string::npos) << log;
    window.reset();
    pump(50);
  }
}

// The unattended run's side of the machine-wide lock, on a thread of its own as in another
// process (the mutex belongs to the thread that took it).
class RunHoldingTheLock {
 public:
  RunHoldingTheLock() {
    std::promise<platform::LockAttempt> got;
    auto answer = got.get_future();
    thread_ = std::thread([this, &got] {
      platform::OperationLock lock;
      got.set_value(lock.try_acquire());
      end_.get_future().wait();
    });
    taken = answer.get();
    engine::write_install_running_since("03:12");
  }
  ~RunHoldingTheLock() { end(); }
  void end() {
    if (!thread_.joinable()) return;
    engine::clear_install_running_since();
    end_.set_value();
    thread_.join();
  }
  platform::LockAttempt taken = platform::LockAttempt::Failed;

 private:
  std::promise<void> end_;
  std::thread thread_;
};

TEST_F(ProgramsPage, RefusesAScanWhileTheUnattendedRunHoldsTheLock) {
  test_support::FakePc pc({{"winget", {{"packages", PACKAGES}}}});
  auto& w = open(false);
  HWND page = w.page_hwnd(TabKey::winget);
  RunHoldingTheLock run;
  ASSERT_EQ(run.taken, platform::LockAttempt::Acquired);
  {
    BoxAnswerer boxes;
    click(w.find_button(page, "Suchen"));
    ASSERT_TRUE(pump_until([&] { return !BoxAnswerer::texts.empty(); }));
    EXPECT_EQ(BoxAnswerer::texts, std::vector<std::string>{"Automatische Installation laeuft seit 03:12."});
  }
  EXPECT_FALSE(w.app().busy());
  EXPECT_EQ(w.text(Role::status_label), "Automatische Installation laeuft seit 03:12.");
  EXPECT_TRUE(pc.journal("winget").empty());
  pump(300);
  EXPECT_TRUE(test_support::save_screenshot(w.hwnd(), "lock-refused.png"));

  // Once the run has ended, the same button scans.
  run.end();
  click(w.find_button(page, "Suchen"));
  ASSERT_TRUE(pump_until([&] { return !w.app().busy(); }));
  EXPECT_EQ(row_ids(w).size(), 4u);
  EXPECT_EQ(w.text(Role::status_label), "Bereit.");
}

}  // namespace
