// The history tab in the real window under Wine, on the simulated PC: 300 entries of Windows
// Update's own history (the real script through fakewin) and 50 of the program's own, filtered,
// sorted by a header click and exported through the save dialog; an uninstallation the agent does,
// one through DISM and a refused servicing stack update, each through its message boxes; the tab
// photographed in both themes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "platform/text.h"
#include "support/fake_pc.h"
#include "support/main_window_fixture.h"
#include "support/window_test.h"

namespace {

using nlohmann::json;
using test_support::pump;
using test_support::pump_until;
using test_support::text_of;

using gui::Role;
using gui::TabKey;
using gui::win32::MainWindow;

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Builds the history the simulated agent returns. KB numbers run from 5040000 upwards and stay
// clear of the three named updates added at the end, so a title identifies one row.
json agent_entries() {
  json all = json::array();
  // The newest first, as the agent gives them: 2024-06-30 back, one every ten hours.
  for (int i = 0; i < 300; ++i) {
    const int hours = i * 10;
    const int day = 30 - hours / 24;
    const std::string date = day >= 1 ? "2024-06-" + two(day) : "2024-05-" + two(31 + day);
    // True for i = 3, 28, 53 and so on up to 278, twelve entries. The search for 0x80240022 in the
    // filter test counts exactly these, so a change here changes that number.
    const bool failed = i % 25 == 3;
    // The title carries a UTF-8 umlaut; the hex escape ends at the r, which is no hex digit. The
    // id is padded with zeros to twelve digits, so entry 7 ends in 000000000007.
    json e = {{"date", date + "T" + two(23 - hours % 24) + ":00:00Z"},
              {"operation", 1},
              {"result", failed ? 4 : 2},
              {"hresult", failed ? "0x80240022" : "0x00000000"},
              {"title", "Update " + std::to_string(i) + " f\xc3\xbcr Windows (KB" + std::to_string(5040000 + i) + ")"},
              {"update_id", "00000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i)},
              {"support_url", "https://support.microsoft.com/help/" + std::to_string(5040000 + i)}};
    all.push_back(e);
  }
  // The three the tests take back: newest of all, so that they lead the list.
  all.insert(all.begin(), json{{"date", "2024-07-01T08:00:00Z"}, {"title", "2024-07 Wartungsstapelupdate (KB5039999)"},
                                {"update_id", "ssu00000-0000-4000-8000-000000000000"}});
  // Each insert goes to the front, so the final order is the reverse of the code: driver package,
  // cumulative update, servicing stack update.
  all.insert(all.begin(), json{{"date", "2024-07-02T08:00:00Z"}, {"title", "2024-07 Kumulatives Update (KB5040500)"},
                                {"update_id", "cu000000-0000-4000-8000-000000000000"}});
  all.insert(all.begin(), json{{"date", "2024-07-03T08:00:00Z"}, {"title", "Treiberpaket (KB5040600)"},
                                {"update_id", "drv00000-0000-4000-8000-000000000000"}});
  // Drops entries 297 to 299 to make room for the three inserted ones, which keeps the total at
  // 300. None of the dropped ones is a failure, so the twelve remain.
  all.erase(all.end() - 3, all.end());
  return all;
}

// The KB numbers and update ids must match those in agent_entries(), since they tie a history row
// to the installed update behind it.
json scenario() {
  // The uninstallable flag decides the route the tests expect: true for the driver package, which
  // the agent removes, false for the cumulative update, which goes to DISM. The servicing stack
  // update is in neither list. Exit code 3010 is Windows' "success, restart required" and leads to
  // the reboot banner.
  return {{"name", "history"},
          {"windows_update",
           {{"history", agent_entries()},
            {"installed",
             json::array({{{"kb", {"5040600"}}, {"update_id", "drv00000-0000-4000-8000-000000000000"},
                           {"title", "Treiberpaket (KB5040600)"}, {"uninstallable", true}},
                          {{"kb", {"5040500"}}, {"update_id", "cu000000-0000-4000-8000-000000000000"},
                           {"title", "2024-07 Kumulatives Update (KB5040500)"}, {"uninstallable", false}}})}}},
          {"dism",
           {{"packages", json::array({{{"name", "Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.4651.1.8"},
                                       {"kb", "5040500"}, {"remove_exit", 3010},
                                       {"title", "2024-07 Kumulatives Update (KB5040500)"}}})}}}};
}

// Odd numbers are winget records with versions, even ones cleanup records with freed bytes, 25 of
// each. All are dated June 2024, so the three July entries of the agent stay on top of the merged
// list.
std::vector<engine::HistoryRecord> own_records() {
  std::vector<engine::HistoryRecord> out;
  for (int i = 0; i < 50; ++i) {
    engine::HistoryRecord r;
    r.time = "2024-06-" + two(1 + i % 28) + "T12:" + two(i % 60) + ":00Z";
    r.source = i % 2 ? "winget" : "cleanup";
    r.title = i % 2 ? "Paket " + std::to_string(i) : "Windows-Temp-Ordner";
    r.id = i % 2 ? "Vendor.Paket" + std::to_string(i) : "";
    r.from_version = i % 2 ? "1." + std::to_string(i) : "";
    r.to_version = i % 2 ? "2." + std::to_string(i) : "";
    r.bytes_freed = i % 2 ? 0 : 1048576ull * (i + 1);
    // Hits 5, 15, 25, 35 and 45, all odd and therefore all winget: the five rows left when the
    // source and the failures filter are combined.
    r.result = i % 10 == 5 ? "failed" : "ok";
    if (r.result == "failed") r.code = "1603";
    r.caller = "window";
    out.push_back(r);
  }
  return out;
}

// Answers the message boxes and the save dialog that the window opens, in order, and keeps what
// each said.
struct Dialogs {
  struct Answer {
    int button;            // IDYES, IDNO, IDOK
    std::string file;      // for the save dialog: the name typed in
  };
  // Static because the timer and enumeration callbacks are handed no Dialogs object. Only one
  // instance should therefore live at a time.
  static inline std::deque<Answer> answers;
  static inline std::vector<std::string> seen;

  // Handles at most one dialog per tick: TRUE goes on to the next window, FALSE ends the
  // enumeration. Windows that are hidden or not of the system dialog class #32770 are passed over.
  static BOOL CALLBACK each(HWND h, LPARAM) {
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (std::wstring(cls) != L"#32770" || !IsWindowVisible(h)) return TRUE;
    if (answers.empty()) {
      // A box the test did not expect is cancelled and kept among the seen ones: the test then
      // fails on what it saw instead of hanging in the box's own loop inside the click.
      wchar_t title[256] = {};
      GetWindowTextW(h, title, 256);
      wchar_t text[4096] = {};
      GetDlgItemTextW(h, 0xFFFF, text, 4096);
      seen.push_back("unerwartet: " + platform::narrow(title) + "|" + platform::narrow(text));
      PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
      return FALSE;
    }
    // Copied before the pop, which destroys the element in the queue.
    const Answer a = answers.front();
    answers.pop_front();
    wchar_t title[256] = {};
    GetWindowTextW(h, title, 256);
    wchar_t text[4096] = {};
    // 0xFFFF is the id of the text control in a message box. A dialog without such a control
    // leaves the buffer empty, and only its title is kept.
    GetDlgItemTextW(h, 0xFFFF, text, 4096);
    seen.push_back(platform::narrow(title) + "|" + platform::narrow(text));
    if (!a.file.empty()) {
      // The explorer-style dialog's name box, and the old style's.
      SetDlgItemTextW(h, 0x47C, platform::widen(a.file).c_str());
      // Setting the text of a control that does not exist merely fails, so both ids can be tried
      // without knowing which style is open.
      SetDlgItemTextW(h, 0x480, platform::widen(a.file).c_str());
    }
    // Posted, not sent: the dialog handles the button in its own message loop after this callback
    // has returned, so it is not closed in the middle of the enumeration.
    PostMessageW(h, WM_COMMAND, a.button, 0);
    return FALSE;
  }
  // Looks only at windows of the calling thread, so the dialogs have to be opened by the thread
  // that created the Dialogs object.
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &Dialogs::each, 0);
  }
  // A timer without a window is delivered through the thread's message queue. A modal dialog's own
  // loop dispatches it too, which is how a box gets answered while the click that opened it is
  // still waiting.
  UINT_PTR timer = SetTimer(nullptr, 0, 150, &Dialogs::tick);
  Dialogs() {
    // Clears what an earlier block left behind. Answers must therefore be queued after the object
    // is constructed, or they are lost.
    answers.clear();
    seen.clear();
  }
  ~Dialogs() { KillTimer(nullptr, timer); }
};

// Members are destroyed in reverse order, so COM, declared first, is given up last. The simulated
// PC is set up before a window can be opened and lasts for the whole test, its call journal
// included.
struct HistoryPage : ::testing::Test {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  test_support::FakePc pc = test_support::FakePc(scenario());
  bool dark = false;
  std::unique_ptr<MainWindow> window;

  void TearDown() override {
    // Closes the window while COM, GDI+ and the simulated PC still exist; the pump then works off
    // messages that are left over.
    window.reset();
    pump(50);
  }

  // Opens a window with the real history engine but with the program's own records, their
  // recording and file writing replaced. The returned reference is valid only until the window is
  // reset or opened again.
  MainWindow& open(bool dark_mode) {
    gui::AppServices s = test_support::window_services(dark, dark_mode, "1100x720+10+10");
    s.history = gui::real_history_engine();
    s.history.read_own = [] {
      engine::HistoryContents c;
      c.records = own_records();
      return c;
    };
    // Keeps nothing, so the uninstallations of the second test do not add to the fixed 50 records
    // that read_own returns on every load.
    s.record_history = [](engine::HistoryRecord) -> std::optional<std::string> { return std::nullopt; };
    s.write_file = [](const std::string& path, const std::string& bytes) {
      // Binary mode keeps the line ends as the export made them; the test checks the file byte by
      // byte from the byte order mark on.
      std::ofstream out(std::filesystem::path(platform::widen(path)), std::ios::binary);
      out << bytes;
    };
    window = test_support::open_main_window(s);
    return *window;
  }

  HWND list(MainWindow& w) { return w.history_list_hwnd(); }
  int count(MainWindow& w) { return ListView_GetItemCount(list(w)); }
  // Columns as the tests use them: 1 source, 2 title, 3 KB number, 4 result. The buffer starts
  // zeroed, and longer texts are cut at 511 characters.
  std::string cell(MainWindow& w, int row, int column) {
    wchar_t buf[512] = {};
    ListView_GetItemText(list(w), row, column, buf, 512);
    return platform::narrow(buf);
  }
  void show(MainWindow& w) {
    SendMessageW(w.tab_label_hwnd(TabKey::history), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  }
  // Only the finished status, such as "350 von 350 Eintraegen", contains this word; the loading
  // text does not.
  bool loaded(MainWindow& w) {
    return text_of(w.role_hwnd(Role::history_status)).find("Eintraegen") != std::string::npos;
  }
  void select(MainWindow& w, int row) {
    // Index -1 addresses every row, so the old selection is cleared and exactly one row ends up
    // selected.
    ListView_SetItemState(list(w), -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list(w), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    pump(50);
  }
  HWND button(MainWindow& w, const char* label) {
    return w.find_button(GetParent(w.role_hwnd(Role::history_status)), label);
  }
};

TEST_F(HistoryPage, FilledFromTheSimulatedPcFilteredSortedExportedInBothThemes) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    // The journal goes on growing through both theme passes, so the check compares with the count
    // at this point, not with zero.
    const auto calls_before = pc.journal("powershell").size();
    auto& w = open(dark_mode);
    pump(200);
    EXPECT_EQ(pc.journal("powershell").size(), calls_before) << "nothing is read before the tab is shown";
    show(w);
    // Read straight after the click without pumping messages, while the loading text is still
    // there.
    EXPECT_EQ(text_of(w.role_hwnd(Role::history_status)), "wird geladen \xE2\x80\xA6");
    ASSERT_TRUE(pump_until([&] { return loaded(w); })) << text_of(w.role_hwnd(Role::history_status));
    EXPECT_EQ(count(w), 350) << w.log_text();
    EXPECT_EQ(text_of(w.role_hwnd(Role::history_status)), "350 von 350 Eintraegen");
    EXPECT_EQ(cell(w, 0, 2), "Treiberpaket (KB5040600)");
    EXPECT_EQ(cell(w, 0, 3), "KB5040600");
    EXPECT_EQ(cell(w, 0, 1), "Windows Update");
    pump(300);
    EXPECT_TRUE(test_support::save_screenshot(w.hwnd(), dark_mode ? "history-dark.png" : "history-light.png"));
    window.reset();
    pump(50);
  }

  auto& w = open(false);
  show(w);
  ASSERT_TRUE(pump_until([&] { return loaded(w); }));
  // The source: the drop-down as a user changes it.
  HWND combo = w.role_hwnd(Role::history_source_combo);
  SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"winget"));
  // A combo box sends no CBN_SELCHANGE when its selection is set by message, so the notification
  // is sent by hand. The id is 0; the lParam tells which control it concerns.
  SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(count(w), 25);
  EXPECT_EQ(cell(w, 0, 1), "winget");
  // "nur Fehler" on top: the winget failures alone.
  SendMessageW(w.role_hwnd(Role::history_failures_check), BM_CLICK, 0, 0);
  pump(50);
  EXPECT_EQ(count(w), 5);
  for (int i = 0; i < count(w); ++i) EXPECT_EQ(cell(w, i, 4), "fehlgeschlagen mit Code 1603");
  // All sources, failures, searched for the agent's code.
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  SetWindowTextW(w.role_hwnd(Role::history_search_entry), L"0x80240022");
  pump(50);
  // The failures filter is still on, but the program's own failures carry 1603, so only the
  // agent's twelve match.
  EXPECT_EQ(count(w), 12);
  SetWindowTextW(w.role_hwnd(Role::history_search_entry), L"");
  SendMessageW(w.role_hwnd(Role::history_failures_check), BM_CLICK, 0, 0);
  pump(50);
  EXPECT_EQ(count(w), 350);

  // A click on the title's header sorts by it, from A; a second one turns it round.
  HWND header = ListView_GetHeader(list(w));
  RECT title_rect{};
  Header_GetItemRect(header, 2, &title_rect);
  // The middle of the header item, in the header's own coordinates, keeps clear of the dividers,
  // where a press would start resizing a column.
  const LPARAM at = MAKELPARAM((title_rect.left + title_rect.right) / 2, (title_rect.top + title_rect.bottom) / 2);
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
  pump(50);
  // Digits sort before letters, and of the two titles starting with 2024-07 the K comes before the
  // W.
  EXPECT_EQ(cell(w, 0, 2), "2024-07 Kumulatives Update (KB5040500)");
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
  pump(50);
  // 25 cleanup records share this last title, so the check holds whichever of them comes first.
  EXPECT_EQ(cell(w, 0, 2), "Windows-Temp-Ordner");

  // The export through the save dialog.
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::string file = platform::narrow(temp) + "corvane-verlauf-test.csv";
  // A file left by an earlier run would satisfy the wait below before anything was exported.
  DeleteFileW(platform::widen(file).c_str());
  {
    Dialogs dialogs;
    Dialogs::answers.push_back({IDOK, file});
    SendMessageW(button(w, "Als CSV exportieren"), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until([&] { return GetFileAttributesW(platform::widen(file).c_str()) != INVALID_FILE_ATTRIBUTES; }, 20))
        << "dialogs seen: " << (Dialogs::seen.empty() ? std::string() : Dialogs::seen[0]);
  }
  std::ifstream in(std::filesystem::path(platform::widen(file)), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string csv = bytes.str();
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  // One header line plus 350 rows, each ended by one line feed; the filters were reset before the
  // export.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 351) << "the header and every row";
  EXPECT_NE(csv.find("\"Windows-Temp-Ordner\""), std::string::npos);
  DeleteFileW(platform::widen(file).c_str());
}

TEST_F(HistoryPage, UninstallThroughTheAgentThroughDismAndARefusedServicingStackUpdate) {
  auto& w = open(false);
  show(w);
  ASSERT_TRUE(pump_until([&] { return loaded(w); }));
  HWND uninstall = button(w, "Deinstallieren");
  ASSERT_NE(uninstall, nullptr);
  EXPECT_FALSE(IsWindowEnabled(uninstall));

  // The agent removes the driver package; hiding it afterwards is declined.
  {
    Dialogs dialogs;
    Dialogs::answers = {{IDYES, ""}, {IDNO, ""}};
    select(w, 0);
    ASSERT_TRUE(IsWindowEnabled(uninstall));
    SendMessageW(uninstall, BM_CLICK, 0, 0);
    // Both conditions are needed: the app is not busy before the work starts, and the queue can be
    // empty while the work still runs.
    ASSERT_TRUE(pump_until([&] { return Dialogs::answers.empty() && !w.app().busy(); }, 30))
        << w.log_text();
    // An unexpected box is recorded as well, so an exact count also catches one too many.
    ASSERT_EQ(Dialogs::seen.size(), 2u);
    EXPECT_NE(Dialogs::seen[0].find("KB5040600"), std::string::npos) << Dialogs::seen[0];
    EXPECT_NE(Dialogs::seen[1].find("von Windows Update entfernt"), std::string::npos) << Dialogs::seen[1];
  }
  bool agent_uninstall = false;
  for (const auto& call : pc.journal("powershell")) {
    // Reading the history also runs PowerShell, so one matching call among all of them is enough.
    agent_uninstall = agent_uninstall || call.value("recogniser", "") == "windows-update-uninstall";
  }
  EXPECT_TRUE(agent_uninstall);

  // The cumulative update goes through DISM and needs a restart; it is hidden afterwards.
  ASSERT_TRUE(pump_until([&] { return loaded(w); }));
  int cumulative = -1;
  // Searched by title and result rather than by a fixed row, because the list is loaded anew after
  // an uninstallation. -1 means not found.
  for (int i = 0; i < count(w); ++i) {
    if (cell(w, i, 2) == "2024-07 Kumulatives Update (KB5040500)" && cell(w, i, 4) == "installiert") cumulative = i;
  }
  ASSERT_GE(cumulative, 0);
  {
    Dialogs dialogs;
    Dialogs::answers = {{IDYES, ""}, {IDYES, ""}};
    select(w, cumulative);
    SendMessageW(uninstall, BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until([&] { return Dialogs::answers.empty() && !w.app().busy(); }, 30))
        << w.log_text();
    ASSERT_EQ(Dialogs::seen.size(), 2u);
    EXPECT_NE(Dialogs::seen[1].find("mit DISM entfernt; ein Neustart"), std::string::npos) << Dialogs::seen[1];
  }
  std::vector<std::string> removed;
  for (const auto& call : pc.journal("dism")) {
    // Other DISM calls are skipped. The size is checked first because index 3, the package
    // argument, is read afterwards.
    if (call["argv"].size() > 3 && call["argv"][2] == "/Remove-Package") removed.push_back(call["argv"][3]);
  }
  EXPECT_EQ(removed, (std::vector<std::string>{
                         "/PackageName:Package_for_RollupFix~31bf3856ad364e35~amd64~~19041.4651.1.8"}));
  EXPECT_TRUE(IsWindowVisible(w.role_hwnd(Role::reboot_banner)));
  EXPECT_TRUE(pump_until([&] { return !w.app().busy(); }));

  // The servicing stack update is refused with its explanation; nothing reaches DISM or the agent.
  ASSERT_TRUE(pump_until([&] { return loaded(w); }));
  int ssu = -1;
  for (int i = 0; i < count(w); ++i) {
    if (cell(w, i, 2) == "2024-07 Wartungsstapelupdate (KB5039999)") ssu = i;
  }
  ASSERT_GE(ssu, 0);
  // The journal already holds the calls of the cumulative update's removal, so the refusal is
  // measured against this count.
  const auto dism_calls = pc.journal("dism").size();
  {
    Dialogs dialogs;
    Dialogs::answers = {{IDOK, ""}};
    select(w, ssu);
    SendMessageW(uninstall, BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until([&] { return Dialogs::answers.empty(); }, 10));
    ASSERT_EQ(Dialogs::seen.size(), 1u);
    EXPECT_NE(Dialogs::seen[0].find("Wartungsstapelupdate"), std::string::npos) << Dialogs::seen[0];
    EXPECT_NE(Dialogs::seen[0].find("Ursache:"), std::string::npos) << Dialogs::seen[0];
  }
  EXPECT_EQ(pc.journal("dism").size(), dism_calls);
  // Covers the whole test: none of the three attempts may go through wusa.
  EXPECT_TRUE(pc.journal("wusa").empty());
}

}  // namespace
