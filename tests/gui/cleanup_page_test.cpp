// The cleanup tab in the real window under Wine, on the simulated PC: the size scan measures the
// prefix's temporary folders, the tab is photographed after it in both themes, and cleaning the
// Windows temporary folder through the confirmation box empties it except for a file held open.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/cleanup.h"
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

void write_file(const std::string& path, std::size_t bytes) {
  std::ofstream out(std::filesystem::path(platform::widen(path)), std::ios::binary);
  out << std::string(bytes, 'x');
}

std::string path_of(const std::string& key) {
  for (const auto& t : engine::CLEANUP_TARGETS) {
    if (t.key == key) return t.path;
  }
  return {};
}

// Empties a folder of the prefix so that its size is what the test puts there.
void empty_folder(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(platform::widen(folder), ec)) {
    std::filesystem::remove_all(e.path(), ec);
  }
}

struct CleanupPage : ::testing::Test {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  test_support::FakePc pc{{{"name", "cleanup"}}};
  bool dark = false;
  // What the test saw when a wait gives up.
  std::function<std::string()> seen(MainWindow& w) {
    return [this, &w] { return test_support::describe_main_window(w, &pc); };
  }
  std::unique_ptr<MainWindow> window;
  std::string windows_temp = path_of("windows_temp");
  std::string user_temp_dir;

  void SetUp() override {
    ASSERT_FALSE(windows_temp.empty());
    empty_folder(windows_temp);
    CreateDirectoryW(platform::widen(windows_temp + "\\corvane-cleanup").c_str(), nullptr);
    write_file(windows_temp + "\\corvane-cleanup\\download.bin", 3 * 1048576);
    write_file(windows_temp + "\\setup.log", 1024);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    user_temp_dir = platform::narrow(temp) + "corvane-cleanup-test";
    CreateDirectoryW(platform::widen(user_temp_dir).c_str(), nullptr);
    write_file(user_temp_dir + "\\cache.tmp", 5000);
  }
  void TearDown() override {
    window.reset();
    pump(50);
    std::error_code ec;
    std::filesystem::remove_all(platform::widen(user_temp_dir), ec);
  }

  MainWindow& open(bool dark_mode) {
    gui::AppServices s = test_support::window_services(dark, dark_mode);
    s.cleanup = gui::real_cleanup_engine();
    window = test_support::open_main_window(s);
    return *window;
  }

  std::map<std::string, std::string> sizes(MainWindow& w) {
    std::map<std::string, std::string> out;
    for (const auto& row : w.check_list(Role::cleanup_list)->rows()) out[row.id] = row.texts[1];
    return out;
  }
  bool scanned(MainWindow& w) {
    const auto s = sizes(w);
    return s.size() == 10 &&
           std::none_of(s.begin(), s.end(), [](const auto& kv) { return kv.second == "…"; });
  }
};

TEST_F(CleanupPage, ShowsMeasuredSizesInBothThemes) {
  for (bool dark_mode : {false, true}) {
    SCOPED_TRACE(dark_mode ? "dark" : "light");
    auto& w = open(dark_mode);
    HWND summary = w.role_hwnd(Role::cleanup_summary_label);
    ASSERT_NE(summary, nullptr);
    HWND toolbar = GetParent(summary);
    for (const char* label :
         {"Jetzt scannen", "Alle auswaehlen", "Keine auswaehlen", "Ausgewaehlte bereinigen"}) {
      EXPECT_NE(w.find_button(toolbar, label), nullptr) << label;
    }
    // The theme table reaches the list of this page too.
    EXPECT_EQ(w.check_list(Role::cleanup_list)->canvas_bg(), dark_mode ? "#282828" : "white");

    ASSERT_TRUE(pump_until([&] { return scanned(w); }, 60, seen(w)));
    const auto s = sizes(w);
    EXPECT_EQ(s.at("windows_temp"), "3.0 MB");
    EXPECT_NE(s.at("user_temp"), "0 B");
    EXPECT_EQ(w.check_list(Role::cleanup_list)->rows()[0].texts[0], "Benutzer-Temp-Ordner");
    EXPECT_NE(text_of(summary), "Ausgewählt: 0 B bereinigbar");
    EXPECT_EQ(text_of(summary).rfind("Ausgewählt: ", 0), 0u);

    // The size header sorts: the Windows temporary folder is the largest here.
    HWND list = w.role_hwnd(Role::cleanup_list);
    const int header_x = w.list_view(Role::cleanup_list)->column_lefts()[2] + 10;
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(header_x, 5));
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(header_x, 5));
    EXPECT_EQ(w.check_list(Role::cleanup_list)->columns()[1].title, "Größe ▼");
    EXPECT_EQ(w.check_list(Role::cleanup_list)->rows()[0].id, "windows_temp");

    w.app()._select_tab(TabKey::cleanup);
    pump(300);
    EXPECT_TRUE(test_support::save_screenshot(
        w.hwnd(), dark_mode ? "cleanup-dark.png" : "cleanup-light.png"));
    window.reset();
    pump(50);
  }
  // Measuring stops no service and asks for no browser.
  EXPECT_TRUE(pc.journal("net").empty());
  EXPECT_TRUE(pc.journal("tasklist").empty());
}

TEST_F(CleanupPage, CleansTheChosenTargetAfterTheConfirmation) {
  auto& w = open(false);
  ASSERT_TRUE(pump_until([&] { return scanned(w); }, 60, seen(w)));
  w.app()._select_tab(TabKey::cleanup);
  w.check_list(Role::cleanup_list)->set_selected_ids({"windows_temp"});
  EXPECT_EQ(text_of(w.role_hwnd(Role::cleanup_summary_label)), "Ausgewählt: 3.0 MB bereinigbar");

  // A file held open without delete sharing stays, and its folder counts as one entry in use.
  const std::string held = windows_temp + "\\corvane-cleanup\\held.bin";
  write_file(held, 2048);
  HANDLE h = CreateFileW(platform::widen(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  struct Seen {
    bool found = false;
    std::string text;
  };
  static Seen seen;
  seen = Seen{};
  SetTimer(nullptr, 0, 400, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND box = FindWindowW(L"#32770", L"Bereinigen bestätigen");
    if (!box) return;
    seen.found = true;
    // The message box's text is its static control 0xFFFF.
    wchar_t buf[2048] = {};
    GetDlgItemTextW(box, 0xFFFF, buf, 2048);
    seen.text = platform::narrow(buf);
    PostMessageW(box, WM_COMMAND, IDYES, 0);
  });
  HWND toolbar = GetParent(w.role_hwnd(Role::cleanup_summary_label));
  SendMessageW(w.find_button(toolbar, "Ausgewaehlte bereinigen"), BM_CLICK, 0, 0);
  ASSERT_TRUE(seen.found);
  EXPECT_NE(seen.text.find("- Windows-Temp-Ordner (" + windows_temp + ")"), std::string::npos)
      << seen.text;

  const std::string done =
      "'Windows-Temp-Ordner' bereinigt, 1 Eintraege konnten nicht gelöscht werden (z.B. noch in "
      "Benutzung).";
  ASSERT_TRUE(
      pump_until([&] { return w.log_text().find(done) != std::string::npos; }, 60,
                 [this, &w] { return test_support::describe_main_window(w, &pc); }))
      << w.log_text();
  CloseHandle(h);
  const std::string log = w.log_text();
  EXPECT_NE(log.find("Bereinige 'Windows-Temp-Ordner' ..."), std::string::npos);
  EXPECT_NE(log.find("1 Eintraege noch in Benutzung, uebersprungen: corvane-cleanup"),
            std::string::npos)
      << log;
  EXPECT_EQ(sizes(w).at("windows_temp"), "2.0 KB");
  EXPECT_EQ(w.check_list(Role::cleanup_list)->selected_ids(),
            (std::vector<std::string>{"windows_temp"}));
  EXPECT_EQ(GetFileAttributesW(platform::widen(windows_temp + "\\setup.log").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(
                platform::widen(windows_temp + "\\corvane-cleanup\\download.bin").c_str()),
            INVALID_FILE_ATTRIBUTES);
  // The Windows temporary folder has no service to stop.
  EXPECT_TRUE(pc.journal("net").empty());
}

}  // namespace
