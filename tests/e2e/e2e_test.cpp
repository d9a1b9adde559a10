// The real corvane.exe on the simulated Dell laptop, driven from outside as a user would: clicks on
// its buttons and keys to its lists go through the window messages a mouse and keyboard would send,
// message boxes are read and answered like a user answers them, and what reached the outside
// programs is read back from the simulated PC's journal. Screenshots of each step are written.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "gui/win32/controls.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "support/http_server.h"
#include "support/screenshot.h"

namespace {

using platform::narrow;
using platform::widen;
using Clock = std::chrono::steady_clock;

std::string own_dir() {
  const std::string self = platform::own_executable_path();
  return self.substr(0, self.find_last_of("\\/"));
}

std::string read_text(const std::string& path) {
  std::ifstream in(std::filesystem::path(widen(path)), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string window_text(HWND h) {
  // WM_GETTEXT reaches the other process's window procedure, so custom controls answer too.
  const LRESULT n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  if (n <= 0) return {};
  std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
  const LRESULT got = SendMessageW(h, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()));
  t.resize(static_cast<std::size_t>(std::max<LRESULT>(0, got)));
  return narrow(t);
}

std::string class_of(HWND h) {
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  return narrow(cls);
}

std::vector<HWND> descendants(HWND parent) {
  std::vector<HWND> out;
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// A message box of the program: its text and its buttons.
struct Box {
  HWND hwnd = nullptr;
  std::string text;
};

class Program {
 public:
  ~Program() {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
  }

  void start(const std::string& exe) {
    std::wstring cmd = L"\"" + widen(exe) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi))
        << GetLastError();
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    ASSERT_TRUE(wait_for([&] { return (main_ = find_main()) != nullptr; }, 60))
        << "the main window did not appear";
  }

  HWND main() const { return main_; }
  HANDLE process() const { return process_; }

  // Runs until `done` holds or `seconds` pass; every message box that comes up meanwhile is read
  // and answered (yes / OK), as a user who agrees would.
  // On a time-out it prints what it saw, so that a failure on a loaded machine names the step that
  // never came.
  bool wait_for(const std::function<bool()>& done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      answer_boxes();
      if (done()) return true;
      Sleep(100);
    }
    answer_boxes();
    if (done()) return true;
    const std::string seen = describe();
    std::fprintf(stderr, "wait_for: nach %d s aufgegeben. Gesehen:\n%s", seconds, seen.c_str());
    std::fflush(stderr);
    return false;
  }

  // The simulated PC's journal, shown in a description when set.
  std::string journal_path;

  // The program's windows, the boxes answered, the status line, the log's end and the journal's.
  std::string describe() const {
    std::string out = exited() ? "  das Programm ist beendet\n" : "";
    struct Search {
      DWORD pid;
      std::string out;
    } s{pid_, {}};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid != s->pid) return TRUE;
          s->out += "  [" + class_of(h) + (IsWindowVisible(h) ? ", sichtbar" : ", verborgen") +
                    (IsWindowEnabled(h) ? "" : ", gesperrt") + "] \"" + window_text(h) + "\"\n";
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    out += "  Fenster:\n" + (s.out.empty() ? std::string("  (keines)\n") : s.out);
    for (const auto& b : boxes_) out += "  Box: \"" + b + "\"\n";
    if (HWND status = status_label()) out += "  Status: \"" + window_text(status) + "\"\n";
    out += "  Protokoll (Ende):\n" + tail(log(), 15) + "\n";
    if (!journal_path.empty()) {
      out += "  Journal (Ende):\n" + tail(read_text(journal_path), 12) + "\n";
    }
    return out;
  }
  bool exited() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
  static std::string tail(std::string text, std::size_t n) {
    std::erase(text, '\r');
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::size_t begin = text.size();
    for (std::size_t lines = 0; begin > 0;) {
      if (text[begin - 1] == '\n' && ++lines == n) break;
      --begin;
    }
    return text.substr(begin);
  }

  // Boxes whose text holds the first part are also saved under the second name.
  std::vector<std::pair<std::string, std::string>> box_shots;

  const std::vector<std::string>& boxes() const { return boxes_; }
  bool box_seen(const std::string& part) const {
    for (const auto& b : boxes_) {
      if (b.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // The visible button of that label, waited for a little: a page being raised shows its
  // buttons a moment after the click on its tab.
  HWND button(const std::string& label) {
    HWND found = nullptr;
    wait_for([&] { return (found = visible_button(label)) != nullptr; }, 10);
    return found;
  }
  HWND visible_button(const std::string& label, HWND under = nullptr) const {
    for (HWND h : descendants(under ? under : main_)) {
      if (class_of(h) == "Button" || class_of(h) == "BUTTON") {
        if (IsWindowVisible(h) && window_text(h) == label) return h;
      }
    }
    return nullptr;
  }
  HWND panel_with_text(const std::string& text) const {
    for (HWND h : descendants(main_)) {
      if (class_of(h) == "CorvanePanel" && window_text(h) == text) return h;
    }
    return nullptr;
  }
  // The visible check list of the selected tab.
  HWND visible_list() const {
    for (HWND h : descendants(main_)) {
      if (class_of(h) == "CorvaneCheckList" && IsWindowVisible(h)) return h;
    }
    return nullptr;
  }
  HWND status_label() const {
    HWND help = visible_button("Hilfe");
    if (!help) return nullptr;
    for (HWND h : descendants(GetParent(help))) {
      if (class_of(h) == "CorvanePanel") return h;
    }
    return nullptr;
  }
  std::string log() const {
    for (HWND h : descendants(main_)) {
      if (class_of(h) == "CorvaneLogView") return window_text(h);
    }
    return {};
  }
  std::string banner_text() const {
    for (HWND h : descendants(main_)) {
      if (class_of(h) != "CorvanePanel" || !IsWindowVisible(h)) continue;
      const std::string t = window_text(h);
      if (t.rfind("Hinweis: ", 0) == 0) return t;
    }
    return {};
  }

  void click(HWND h) {
    ASSERT_NE(h, nullptr);
    // Posted, not sent: a click that opens a message box must not block the test until it closes.
    PostMessageW(h, BM_CLICK, 0, 0);
  }
  void click_at(HWND h, int x, int y) {
    ASSERT_NE(h, nullptr);
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  void key(HWND h, WPARAM vk) {
    ASSERT_NE(h, nullptr);
    PostMessageW(h, WM_KEYDOWN, vk, 1);
    PostMessageW(h, WM_KEYUP, vk, 0xC0000001);
  }
  void select_tab(const std::string& label) {
    HWND tab = panel_with_text(label);
    ASSERT_NE(tab, nullptr) << label;
    click_at(tab, 20, 10);
    Sleep(300);
  }

  int exit_code(int seconds) {
    if (WaitForSingleObject(process_, seconds * 1000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }

 private:
  HWND find_main() const {
    struct Search {
      DWORD pid;
      HWND found = nullptr;
    } s{pid_};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == s->pid && class_of(h) == "CorvaneMainWindow") {
            s->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
  }

  void answer_boxes() {
    struct Search {
      DWORD pid;
      std::vector<HWND> found;
    } s{pid_};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == s->pid && class_of(h) == "#32770" && IsWindowVisible(h)) s->found.push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    for (HWND box : s.found) {
      if (std::find(answered_.begin(), answered_.end(), box) != answered_.end()) continue;
      std::string text;
      for (HWND c : descendants(box)) {
        if (class_of(c) == "Static") {
          const std::string t = window_text(c);
          if (t.size() > text.size()) text = t;
        }
      }
      boxes_.push_back(text);
      answered_.push_back(box);
      test_support::save_screenshot(box, "e2e-box-" + std::to_string(boxes_.size()) + ".png");
      for (const auto& [part, name] : box_shots) {
        if (text.find(part) != std::string::npos) test_support::save_screenshot(box, name);
      }
      const bool has_yes = GetDlgItem(box, IDYES) != nullptr;
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(has_yes ? IDYES : IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, has_yes ? IDYES : IDOK)));
    }
  }

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HWND main_ = nullptr;
  std::vector<std::string> boxes_;
  std::vector<HWND> answered_;
};

std::vector<nlohmann::json> journal(const std::string& path, const std::string& tool) {
  std::vector<nlohmann::json> out;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded() && (tool.empty() || j.value("tool", "") == tool)) out.push_back(j);
  }
  return out;
}

bool journal_has(const std::string& path, const std::string& tool, const std::string& part) {
  for (const auto& j : journal(path, tool)) {
    if (j.dump().find(part) != std::string::npos) return true;
  }
  return false;
}

int count_in(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void run_and_wait(const std::wstring& exe) {
  std::wstring cmd = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(code, 0u) << "the scenario's machine could not be set up";
}

struct EndToEnd : ::testing::Test {
  test_support::GdiplusSession gdiplus;
  test_support::HttpServer web;
  std::string dir = own_dir();
  std::string sim = "C:\\corvane-e2e";

  void SetUp() override {
    // The simulated PC lives outside the user's temporary folder: the cleanup step empties that.
    CreateDirectoryW(widen(sim).c_str(), nullptr);
    for (const char* f : {"journal.jsonl", "state.json"}) {
      DeleteFileW(widen(sim + "\\" + f).c_str());
    }
    platform::set_env("FAKEWIN_JOURNAL", sim + "\\journal.jsonl");
    platform::set_env("FAKEWIN_STATE", sim + "\\state.json");
    // The scenario's real-PC times are for scripts/run; here every step answers at once.
    platform::set_env("FAKEWIN_TIMING", "");
    web.answer("/windows11-release-information.html",
               test_support::HttpAnswer::ok(
                   read_text(dir + "\\scenarios\\web\\windows11-release-information.html")));
    web.answer("/Software/Corvane/version.json",
               test_support::HttpAnswer::ok(
                   read_text(dir + "\\scenarios\\web\\Software\\Corvane\\version.json")));
    platform::set_env("FAKEWIN_HTTP", web.url(""));
    use_scenario("dell-laptop");
  }

  // The simulated PC of tools/fakewin/scenarios/NAME.json, from a fresh journal and state.
  void use_scenario(const std::string& name) {
    for (const char* f : {"journal.jsonl", "state.json"}) {
      DeleteFileW(widen(sim + "\\" + f).c_str());
    }
    platform::set_env("FAKEWIN_SCENARIO", dir + "\\scenarios\\" + name + ".json");
    // Start as a first-time user: light theme, no stored window place or lists.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Halvorn\\Corvane");
    run_and_wait(widen(dir + "\\machine.exe"));
  }
};

TEST_F(EndToEnd, AUserUpdatesCleansAndSwitchesThemeOnTheDellLaptop) {
  const std::string journal_path = sim + "\\journal.jsonl";
  Program p;
  p.journal_path = journal_path;
  ASSERT_NO_FATAL_FAILURE(p.start(dir + "\\app\\corvane.exe"));
  ASSERT_TRUE(p.wait_for([&] { return p.status_label() != nullptr; }, 30));
  test_support::save_screenshot(p.main(), "e2e-start.png");

  // --- program updates: scan, install all, the result box, a new scan after it ---
  ASSERT_NO_FATAL_FAILURE(p.select_tab("Programm-Updates"));
  p.click(p.button("Suchen"));
  ASSERT_TRUE(p.wait_for([&] { return journal_has(journal_path, "winget", "\"upgrade\""); }, 60));
  ASSERT_TRUE(p.wait_for(
      [&] { return p.log().find("3 Programm-Update(s) gefunden.") != std::string::npos; }, 60))
      << p.log();
  test_support::save_screenshot(p.main(), "e2e-programs-scanned.png");
  const std::size_t boxes_before = p.boxes().size();
  p.click(p.button("Ausgewaehlte installieren"));
  ASSERT_TRUE(p.wait_for(
      [&] { return p.box_seen("2 von 3 aktualisiert") && p.boxes().size() > boxes_before; }, 120))
      << p.log();
  for (const char* id : {"Mozilla.Firefox", "Zoom.Zoom", "Microsoft.VCRedist.2015+.x64"}) {
    EXPECT_TRUE(journal_has(journal_path, "winget", id)) << id;
  }
  // After the box: a new scan, which no longer lists what was upgraded.
  ASSERT_TRUE(p.wait_for(
      [&] { return p.log().find("1 Programm-Update(s) gefunden.") != std::string::npos; }, 60))
      << p.log();
  EXPECT_EQ(count_in(p.log(), "--- Mozilla.Firefox ---"), 1);
  EXPECT_NE(p.banner_text(), "") << "a package that needs a restart shows the notice";
  test_support::save_screenshot(p.main(), "e2e-programs-installed.png");

  // --- Windows updates: online scan, one row unticked, installation, reboot notice ---
  ASSERT_NO_FATAL_FAILURE(p.select_tab("Windows-Updates"));
  p.click(p.button("Suchen online"));
  ASSERT_TRUE(p.wait_for([&] { return journal_has(journal_path, "dcu-cli", "/scan"); }, 90))
      << p.log();
  ASSERT_TRUE(p.wait_for(
      [&] {
        return p.log().find("Office-Update gefunden.") != std::string::npos &&
               !IsWindowEnabled(p.visible_button("Abbrechen"));
      },
      90))
      << p.log();
  test_support::save_screenshot(p.main(), "e2e-windows-scanned.png");
  HWND list = p.visible_list();
  ASSERT_NE(list, nullptr);
  // Home focuses the first row (the cumulative update), Space unticks it.
  p.click_at(list, 200, 60);
  p.key(list, VK_HOME);
  p.key(list, VK_SPACE);
  Sleep(300);
  const int found_before_install = count_in(p.log(), "gefunden.");
  p.click(p.button("Ausgewaehlte installieren"));
  ASSERT_TRUE(p.wait_for([&] { return journal_has(journal_path, "dcu-cli", "/applyUpdates"); },
                         180))
      << p.log();
  ASSERT_TRUE(p.wait_for(
      [&] {
        return p.box_seen("Installation abgeschlossen. ") &&
               p.banner_text().find("Windows-Update-Installation") != std::string::npos;
      },
      180))
      << p.log();
  EXPECT_TRUE(journal_has(journal_path, "powershell", "5049615"));
  EXPECT_FALSE(journal_has(journal_path, "powershell", "\"5048652\""))
      << "the unticked update was installed";
  test_support::save_screenshot(p.main(), "e2e-windows-installed.png");
  // The online scan after the box runs on its own: the cleaning waits for its end, as a user
  // would (a second operation meanwhile is refused with "bitte warten").
  ASSERT_TRUE(p.wait_for(
      [&] {
        return count_in(p.log(), "gefunden.") > found_before_install &&
               !IsWindowEnabled(p.visible_button("Abbrechen"));
      },
      90))
      << p.log();

  // --- cleanup: one target only ---
  ASSERT_NO_FATAL_FAILURE(p.select_tab("Bereinigung"));
  p.click(p.button("Keine auswaehlen"));
  HWND cleanup = p.visible_list();
  ASSERT_NE(cleanup, nullptr);
  // Sorted by folder, the Windows temporary folder is the last row.
  p.click_at(cleanup, 200, 60);
  p.key(cleanup, VK_END);
  p.key(cleanup, VK_SPACE);
  Sleep(300);
  p.click(p.button("Ausgewaehlte bereinigen"));
  // Wine may hold a file of its own in there: then the line names what was left.
  ASSERT_TRUE(p.wait_for(
      [&] {
        const std::string log = p.log();
        return log.find("'Windows-Temp-Ordner' erfolgreich bereinigt.") != std::string::npos ||
               log.find("'Windows-Temp-Ordner' bereinigt, ") != std::string::npos;
      },
      60))
      << p.log();
  EXPECT_EQ(p.log().find("Bereinige 'Benutzer-Temp-Ordner'"), std::string::npos);
  EXPECT_TRUE(p.box_seen("Folgendes wirklich leeren?"));
  test_support::save_screenshot(p.main(), "e2e-cleanup.png");

  ASSERT_NO_FATAL_FAILURE(p.select_tab("Einstellungen"));
  Sleep(500);
  test_support::save_screenshot(p.main(), "e2e-settings.png");

  // --- dark mode, stored for the next start ---
  p.click(p.button("Dunkelmodus"));
  ASSERT_TRUE(p.wait_for(
      [&] {
        wchar_t v[8] = {};
        DWORD size = sizeof v;
        return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Halvorn\\Corvane", L"DarkMode",
                            RRF_RT_REG_SZ, nullptr, v, &size) == ERROR_SUCCESS &&
               std::wstring(v) == L"1";
      },
      10));
  for (const auto& [tab, name] : {std::pair<const char*, const char*>{"Windows-Updates", "windows"},
                                  {"Programm-Updates", "programs"},
                                  {"Bereinigung", "cleanup"},
                                  {"Einstellungen", "settings"}}) {
    ASSERT_NO_FATAL_FAILURE(p.select_tab(tab));
    Sleep(500);
    test_support::save_screenshot(p.main(), std::string("e2e-") + name + "-dark.png");
  }

  // --- minimised into the tray, restored by a click on the icon ---
  PostMessageW(p.main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(p.wait_for([&] { return !IsWindowVisible(p.main()); }, 10))
      << "a minimised window leaves the taskbar for the tray";
  // What the shell sends the window when the user clicks its tray icon.
  PostMessageW(p.main(), WM_APP + 2, 1, WM_LBUTTONUP);
  ASSERT_TRUE(p.wait_for([&] { return IsWindowVisible(p.main()) && !IsIconic(p.main()); }, 10));

  // --- closing: the geometry is stored and the program ends with 0 ---
  PostMessageW(p.main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(p.exit_code(30), 0);
  wchar_t geometry[64] = {};
  DWORD size = sizeof geometry;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Halvorn\\Corvane", L"WindowGeometry",
                         RRF_RT_REG_SZ, nullptr, geometry, &size),
            ERROR_SUCCESS);
}

// Installations that end with codes the program knows: each failed item in the result boxes names
// its code and what it means, restart codes count as successes, and the log says the same.
TEST_F(EndToEnd, TheCodesOfFailedInstallationsAreExplained) {
  use_scenario("failing-installs");
  Program p;
  p.box_shots = {{"Installation abgeschlossen. 1 von 3 aktualisiert.", "e2e-explained-programs-box.png"},
                 {"Installation abgeschlossen. ", "e2e-explained-windows-box.png"}};
  ASSERT_NO_FATAL_FAILURE(p.start(dir + "\\app\\corvane.exe"));
  ASSERT_TRUE(p.wait_for([&] { return p.status_label() != nullptr; }, 30));

  ASSERT_NO_FATAL_FAILURE(p.select_tab("Programm-Updates"));
  p.click(p.button("Suchen"));
  ASSERT_TRUE(p.wait_for(
      [&] { return p.log().find("3 Programm-Update(s) gefunden.") != std::string::npos; }, 60))
      << p.log();
  p.click(p.button("Ausgewaehlte installieren"));
  ASSERT_TRUE(p.wait_for([&] { return p.box_seen("Installation abgeschlossen. 1 von 3 aktualisiert."); },
                         120))
      << p.log();
  // The new scan after the box.
  ASSERT_TRUE(p.wait_for([&] { return count_in(p.log(), "gefunden.") >= 2; }, 60)) << p.log();
  const std::string programs_log = p.log();
  // 1641 is a success with a restart, 0x8A15002B "already current", 1603 the installer's failure.
  EXPECT_NE(programs_log.find("'Microsoft.VCRedist.2015+.x64' installiert, Neustart erforderlich."),
            std::string::npos) << programs_log;
  EXPECT_NE(programs_log.find("'Zoom.Zoom' ist bereits aktuell."), std::string::npos);
  EXPECT_NE(programs_log.find("'Mozilla.Firefox' beendet mit Exit-Code 1603. \xE2\x80\x93 Ursache: "),
            std::string::npos) << programs_log;
  EXPECT_TRUE(p.box_seen("1 bereits aktuell: Zoom Workplace (Zoom.Zoom)"));
  EXPECT_TRUE(p.box_seen("Mozilla Firefox (x64 de) (Mozilla.Firefox): Exit-Code 1603\nUrsache: "));
  EXPECT_NE(p.banner_text(), "");
  test_support::save_screenshot(p.main(), "e2e-explained-programs.png");

  ASSERT_NO_FATAL_FAILURE(p.select_tab("Windows-Updates"));
  p.click(p.button("Suchen online"));
  ASSERT_TRUE(p.wait_for(
      [&] {
        return p.log().find("Office-Update gefunden.") != std::string::npos &&
               !IsWindowEnabled(p.visible_button("Abbrechen"));
      },
      90))
      << p.log();
  const int found_before = count_in(p.log(), "gefunden.");
  p.click(p.button("Ausgewaehlte installieren"));
  // Dell's one run stands for its two updates: seven in all.
  ASSERT_TRUE(p.wait_for([&] { return p.box_seen("von 7 erfolgreich."); }, 180)) << p.log();
  // The online scan after the box, in the mode of the list's scan.
  ASSERT_TRUE(p.wait_for([&] { return count_in(p.log(), "gefunden.") > found_before; }, 90))
      << p.log();
  const std::string windows_log = p.log();
  EXPECT_NE(windows_log.find("Fehlgeschlagen (0x800F0922) \xE2\x80\x93 Ursache: "), std::string::npos)
      << windows_log;
  EXPECT_NE(windows_log.find("  Dell (2 Updates): Nicht ausgefuehrt (Neustart ausstehend, Exit-Code 5)"
                             " \xE2\x80\x93 Ursache: "),
            std::string::npos)
      << windows_log;
  EXPECT_TRUE(p.box_seen("(0x800F0922)\nUrsache: "));
  EXPECT_TRUE(p.box_seen("Dell (2 Updates): Nicht ausgefuehrt (Neustart ausstehend, Exit-Code 5)\nUrsache: "));
  test_support::save_screenshot(p.main(), "e2e-explained-windows.png");
  PostMessageW(p.main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(p.exit_code(30), 0);
}

// The update server cannot be reached and winget is missing: both boxes explain what to do, and
// the log says the same.
TEST_F(EndToEnd, AnUnreachableUpdateServerAndAMissingWingetAreExplained) {
  use_scenario("wsus-unreachable");
  Program p;
  p.box_shots = {{"Programm-Update-Suche wurde", "e2e-explained-winget-missing-box.png"},
                 {"Windows-Update-Suche fehlgeschlagen", "e2e-explained-wsus-box.png"}};
  ASSERT_NO_FATAL_FAILURE(p.start(dir + "\\app\\corvane.exe"));
  ASSERT_TRUE(p.wait_for([&] { return p.status_label() != nullptr; }, 30));

  ASSERT_NO_FATAL_FAILURE(p.select_tab("Programm-Updates"));
  p.click(p.button("Suchen"));
  ASSERT_TRUE(p.wait_for([&] { return p.box_seen("Programm-Update-Suche wurde"); }, 60)) << p.log();
  EXPECT_TRUE(p.box_seen("\n\nUrsache: Der Windows-Paket-Manager winget fehlt"));
  ASSERT_TRUE(p.wait_for(
      [&] { return p.log().find("gefunden. \xE2\x80\x93 Ursache: ") != std::string::npos; }, 10))
      << p.log();

  ASSERT_NO_FATAL_FAILURE(p.select_tab("Windows-Updates"));
  p.click(p.button("Suchen"));
  ASSERT_TRUE(p.wait_for([&] { return p.box_seen("Windows-Update-Suche fehlgeschlagen"); }, 90))
      << p.log();
  EXPECT_TRUE(p.box_seen("0x8024402C: Die Verbindung zum Updateserver ist fehlgeschlagen.\n\nUrsache: "));
  ASSERT_TRUE(p.wait_for(
      [&] {
        return p.log().find("Fehler bei der Suche: Laufzeitfehler: 0x8024402C: Die Verbindung zum "
                            "Updateserver ist fehlgeschlagen. \xE2\x80\x93 Ursache: ") !=
               std::string::npos;
      },
      10))
      << p.log();
  test_support::save_screenshot(p.main(), "e2e-explained-wsus.png");
  PostMessageW(p.main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(p.exit_code(30), 0);
}

}  // namespace
