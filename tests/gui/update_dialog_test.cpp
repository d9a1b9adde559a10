// The self-update's windows under Wine: the offer and the progress dialog (modal, placed over the
// main window, photographed in both themes), the hand-off that starts the hidden PowerShell and
// ends the event loop with 0, a download without a valid signature, and the real program offering
// a newer version at its start.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
using std::max;
using std::min;
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/installer_handoff.h"
#include "platform/sha256.h"
#include "gui/app.h"
#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "gui/win32/update_dialogs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings_store/settings_store.h"
#include "support/address_policy.h"
#include "support/fake_pc.h"
#include "support/http_server.h"
#include "support/main_window_fixture.h"
#include "support/window_test.h"

namespace {

using test_support::pump;
using test_support::text_of;
using test_support::save_screenshot;

using gui::win32::MainWindow;
using test_support::HttpAnswer;

// Runs the messages until the thread is told to quit; its exit code, or -1 after `ms`.
int pump_until_quit(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return -1;
}

std::vector<std::string> child_texts(HWND parent) {
  std::vector<std::string> out;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    out.push_back(text_of(c));
  }
  return out;
}

HWND child_with_text(HWND parent, const std::string& text) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (text_of(c) == text) return c;
  }
  return nullptr;
}

// Runs `fn` once, `ms` from now, inside whatever message loop runs then (a modal one included).
std::function<void()>& pending_action() {
  static std::function<void()> fn;
  return fn;
}
void later(int ms, std::function<void()> fn) {
  pending_action() = std::move(fn);
  SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto fn = std::move(pending_action());
    pending_action() = nullptr;
    if (fn) fn();
  });
}

// Waits for `fn` to hold, the messages running meanwhile.
bool eventually(const std::function<bool()>& fn, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (fn()) return true;
    pump(25);
  }
  return fn();
}

update_client::UpdateOffer offer(const std::string& notes) {
  return {"1.99", "https://downloads.corvane.example/Software/Corvane/Corvane_Setup.exe", notes};
}

struct UpdateWindows : ::testing::Test {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  test_support::GdiplusSession gdiplus;
  std::vector<std::string> geometry_saves;
  gui::SettingsPort settings = gui::memory_settings();
  std::unique_ptr<MainWindow> window;

  MainWindow& open(bool dark_mode, gui::SelfUpdateEngine engine = {}) {
    gui::AppServices s = gui::default_app_services();
    s.get_dark_mode = [dark_mode] { return dark_mode; };
    s.save_dark_mode = [](bool) {};
    s.get_saved_geometry = [] { return std::optional<std::string>("1000x700+10+10"); };
    s.save_geometry = [this](const std::string& g) { geometry_saves.push_back(g); };
    s.settings = settings;
    s.self_update = std::move(engine);
    window = test_support::open_main_window(s);
    pump(200);
    return *window;
  }
  void TearDown() override {
    window.reset();
    pump(50);
  }
  // Where _center_over_parent puts a dialog of this client size and title bar.
  gui::Point centred(HWND dlg) {
    RECT c, outer;
    GetClientRect(dlg, &c);
    GetWindowRect(dlg, &outer);
    POINT origin{0, 0};
    ClientToScreen(dlg, &origin);
    return gui::center_over_parent(window->window_rect(), {c.right, c.bottom},
                                   window->work_area(), window->screen_size(),
                                   origin.y - outer.top);
  }
};

TEST_F(UpdateWindows, TheOfferIsModalCentredFixedInSizeAndPhotographedInBothThemes) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto& w = open(dark);
    struct Seen {
      bool found = false, owner_disabled = false, resizable = true;
      HWND owner = nullptr;
      std::string title;
      std::vector<std::string> texts;
      RECT rect{};
      gui::Point expected;
    };
    static Seen seen;
    seen = Seen{};
    later(400, [this, dark] {
      HWND dlg = FindWindowW(gui::win32::UPDATE_OFFER_CLASS_NAME, nullptr);
      if (!dlg) return;
      seen.found = true;
      seen.owner = GetWindow(dlg, GW_OWNER);
      seen.owner_disabled = !IsWindowEnabled(window->hwnd());
      seen.resizable = (GetWindowLongW(dlg, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX)) != 0;
      seen.title = text_of(dlg);
      seen.texts = child_texts(dlg);
      GetWindowRect(dlg, &seen.rect);
      seen.expected = centred(dlg);
      save_screenshot(dlg, dark ? "update-offer-dark.png" : "update-offer-light.png");
      // The title bar's close button: "later".
      PostMessageW(dlg, WM_CLOSE, 0, 0);
    });
    w.app()._show_update_dialog(
        offer("Neu: Die Suche nach Programm-Updates ist schneller, und das Protokoll laesst sich "
              "als Textdatei exportieren. Behoben: ein Absturz beim Schliessen im Tray."));
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.owner, w.hwnd());
    EXPECT_TRUE(seen.owner_disabled);
    EXPECT_FALSE(seen.resizable);
    EXPECT_EQ(seen.title, "Corvane");
    const std::vector<std::string> texts = {
        "Eine neue Version ist verfügbar: 1.99", "Version: 1.98 -> 1.99",
        "Neu: Die Suche nach Programm-Updates ist schneller, und das Protokoll laesst sich als "
        "Textdatei exportieren. Behoben: ein Absturz beim Schliessen im Tray.",
        "Diese Version überspringen", "Später", "Jetzt aktualisieren"};
    EXPECT_EQ(seen.texts, texts);
    EXPECT_EQ(seen.rect.left, seen.expected.x);
    EXPECT_EQ(seen.rect.top, seen.expected.y);
    EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
    EXPECT_EQ(settings.get_skipped_update_version(), std::nullopt);
    window.reset();
    pump(50);
  }
}

TEST_F(UpdateWindows, WithoutNotesThereIsNoNotesLineAndSkippingStoresTheVersion) {
  auto& w = open(false);
  static std::vector<std::string> texts;
  static RECT buttons[3];
  texts.clear();
  later(400, [] {
    HWND dlg = FindWindowW(gui::win32::UPDATE_OFFER_CLASS_NAME, nullptr);
    if (!dlg) return;
    texts = child_texts(dlg);
    const char* labels[] = {"Diese Version überspringen", "Später", "Jetzt aktualisieren"};
    for (int i = 0; i < 3; ++i) {
      HWND b = child_with_text(dlg, labels[i]);
      if (b) GetWindowRect(b, &buttons[i]);
    }
    save_screenshot(dlg, "update-offer-no-notes.png");
    if (HWND skip = child_with_text(dlg, "Diese Version überspringen")) {
      SendMessageW(skip, BM_CLICK, 0, 0);
    }
  });
  w.app()._show_update_dialog(offer(""));
  EXPECT_EQ(texts, (std::vector<std::string>{"Eine neue Version ist verfügbar: 1.99",
                                              "Version: 1.98 -> 1.99",
                                              "Diese Version überspringen", "Später",
                                              "Jetzt aktualisieren"}));
  // One row, from left to right, 6 pixels apart.
  EXPECT_EQ(buttons[1].left - buttons[0].right, gui::win32::scale(6, w.dpi()));
  EXPECT_EQ(buttons[2].left - buttons[1].right, gui::win32::scale(6, w.dpi()));
  EXPECT_EQ(buttons[0].top, buttons[1].top);
  EXPECT_EQ(settings.get_skipped_update_version(), std::optional<std::string>("1.99"));
}

TEST_F(UpdateWindows, TheProgressDialogIsModalIgnoresItsCloseButtonAndIsPhotographed) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto& w = open(dark);
    gui::Ui::DownloadDialogRequest request;
    request.text = "Update wird heruntergeladen \u2026";
    request.place = [&w](gui::Dialog& d) { w.app()._center_over_parent(d); };
    auto dlg = w.open_download_dialog(request);
    pump(200);
    HWND h = FindWindowW(gui::win32::UPDATE_DOWNLOAD_CLASS_NAME, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetWindow(h, GW_OWNER), w.hwnd());
    EXPECT_FALSE(IsWindowEnabled(w.hwnd()));
    EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & WS_THICKFRAME, 0);
    RECT r;
    GetWindowRect(h, &r);
    const gui::Point expected = centred(h);
    EXPECT_EQ(r.left, expected.x);
    EXPECT_EQ(r.top, expected.y);
    // The bar fills the inside between the margins, at least 320 pixels.
    HWND bar = nullptr;
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (text_of(c).empty()) bar = c;
    }
    ASSERT_NE(bar, nullptr);
    RECT br, cr;
    GetWindowRect(bar, &br);
    GetClientRect(h, &cr);
    EXPECT_GE(br.right - br.left, gui::win32::scale(320, w.dpi()));
    EXPECT_EQ(br.right - br.left, cr.right - 2 * gui::win32::scale(20, w.dpi()));
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);

    SendMessageW(h, WM_CLOSE, 0, 0);
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    pump(100);
    EXPECT_TRUE(IsWindow(h));
    dlg->set_progress(40);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 40);
    pump(100);
    EXPECT_TRUE(save_screenshot(h, dark ? "update-download-dark.png" : "update-download-light.png"));
    dlg->close();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
    window.reset();
    pump(50);
  }
}

// The installer folder the real engine makes, and a file standing in it from an earlier download.
std::string update_folder() {
  return platform::join_path(
      platform::join_path(platform::known_folder(platform::KnownFolder::ProgramData), "Corvane"),
      "Update");
}

TEST_F(UpdateWindows, TheHandOffStartsTheHiddenPowerShellAndEndsTheLoopWithZero) {
  test_support::FakePc pc(nlohmann::json::object());
  test_support::HttpServer server;
  const std::string body(300000, 'x');
  server.answer("/Corvane_Setup.exe", HttpAnswer::ok(body).without_length());
  CreateDirectoryW(platform::widen(
                       platform::join_path(platform::known_folder(platform::KnownFolder::ProgramData),
                                           "Corvane")).c_str(),
                   nullptr);
  CreateDirectoryW(platform::widen(update_folder()).c_str(), nullptr);
  const std::string stale = platform::join_path(update_folder(), "planted.exe");
  { std::ofstream(stale, std::ios::binary) << "planted"; }

  gui::SelfUpdateEngine engine = gui::real_self_update_engine();
  // Nothing served here carries the publisher's signature: the check is taken as passed.
  std::vector<std::string> verified;
  // This build pins no key; the hand-off gets the one named here.
  const std::string key(64, 'd');
  engine.publisher_keys = [key] { return std::vector<std::string>{key}; };
  engine.verify_installer = [&verified](const std::string& path, const std::string& publisher,
                                        const std::vector<std::string>& keys) {
    verified.push_back(path + "|" + publisher + "|" + keys.at(0));
    return gui::SelfUpdateEngine::VerifiedInstaller{std::make_shared<int>(0), "99.0.0.0"};
  };
  auto& w = open(false, engine);
  update_client::UpdateOffer o = offer("");
  o.url = server.url("/Corvane_Setup.exe");
  w.app()._download_and_run_update(o);
  EXPECT_EQ(pump_until_quit(30000), 0);
  EXPECT_FALSE(IsWindow(w.hwnd()));
  EXPECT_EQ(geometry_saves.size(), 1u);

  const std::string installer = platform::join_path(update_folder(), "Corvane_Setup.exe");
  EXPECT_EQ(verified, (std::vector<std::string>{installer + "|" +
                                                engine::INSTALLER_PUBLISHER.value() + "|" + key}));
  EXPECT_EQ(test_support::read_file(installer), body);
  // Made anew for this download.
  EXPECT_FALSE(std::ifstream(stale).good());

  std::vector<nlohmann::json> calls;
  eventually([&] {
    calls = pc.journal("powershell");
    return !calls.empty();
  });
  ASSERT_EQ(calls.size(), 1u);
  const auto& call = calls[0];
  ASSERT_EQ(call["argv"].size(), 8u);
  const nlohmann::json switches = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                   "-WindowStyle", "Hidden", "-Command"};
  EXPECT_EQ(nlohmann::json(std::vector<nlohmann::json>(call["argv"].begin(),
                                                       call["argv"].end() - 1)),
            switches);
  EXPECT_EQ(call["recogniser"], "installer-handoff");
  EXPECT_EQ(platform::fold_case(call["cwd"].get<std::string>()),
            platform::fold_case(platform::known_folder(platform::KnownFolder::Temp)));
  const auto& v = call["values"];
  EXPECT_EQ(v["exe"], platform::final_path(platform::own_executable_path()));
  EXPECT_EQ(v["setup"], installer);
  EXPECT_EQ(v["publisher"], engine::INSTALLER_PUBLISHER.value());
  EXPECT_EQ(v["keys"], nlohmann::json({key}));
  // The hash of what was downloaded, for the hand-off's own look at the file.
  EXPECT_EQ(v["sha256"], platform::sha256_hex(body));
  EXPECT_EQ(v["arguments"], nlohmann::json({"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                            "/SP-", "/RESTARTAPP"}));
  EXPECT_EQ(v["waits_for_exe"], true);
  EXPECT_EQ(v["checks_signature_before_start"], true);
  EXPECT_EQ(v["checks_key_before_start"], true);
  EXPECT_EQ(v["checks_hash_before_start"], true);
}

TEST_F(UpdateWindows, AnUnsignedDownloadIsDeletedReportedAndNothingStarts) {
  test_support::FakePc pc(nlohmann::json::object());
  test_support::HttpServer server;
  server.answer("/Corvane_Setup.exe", HttpAnswer::ok(test_support::read_file(test_support::fakewin())));
  gui::SelfUpdateEngine engine = gui::real_self_update_engine();
  engine.publisher_keys = [] { return std::vector<std::string>{std::string(64, 'd')}; };
  auto& w = open(false, engine);
  static std::string box;
  box.clear();
  static std::function<void()> dismiss;
  dismiss = [] {
    HWND mb = FindWindowW(L"#32770", L"Corvane");
    if (!mb) {
      later(200, dismiss);
      return;
    }
    for (HWND c = GetWindow(mb, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      const std::string t = text_of(c);
      if (t.size() > box.size()) box = t;
    }
    PostMessageW(mb, WM_COMMAND, IDOK, 0);
  };
  later(300, dismiss);
  update_client::UpdateOffer o = offer("");
  o.url = server.url("/Corvane_Setup.exe");
  w.app()._download_and_run_update(o);
  ASSERT_TRUE(eventually([] { return !box.empty(); }));
  pump(200);
  EXPECT_EQ(box.rfind("Update-Download fehlgeschlagen:\n", 0), 0u) << box;
  EXPECT_NE(box.find("Die Signatur von"), std::string::npos) << box;
  EXPECT_FALSE(std::ifstream(platform::join_path(update_folder(), "Corvane_Setup.exe")).good());
  EXPECT_TRUE(IsWindow(w.hwnd()));
  EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
  EXPECT_EQ(FindWindowW(gui::win32::UPDATE_DOWNLOAD_CLASS_NAME, nullptr), nullptr);
  pump(500);
  EXPECT_TRUE(pc.journal("powershell").empty());
}

// The real program on the simulated PC, its version file served from here: the offer appears at
// the start, without anything asked.
TEST(UpdateAtStart, TheProgramOffersTheNewerVersionOnItsOwn) {
  test_support::GdiplusSession gdiplus;
  test_support::FakePc pc(nlohmann::json::object());
  test_support::HttpServer server;
  server.answer("/Software/Corvane/version.json",
                HttpAnswer::ok(R"({"version": "1.99", "notes": "Testversion vom lokalen Server."})"));
  test_support::AddressPolicy policy;
  policy.set("VersionUrl", server.url("/Software/Corvane/version.json"));
  std::optional<std::string> skipped;
  try {
    skipped = settings_store::get_skipped_update_version();
  } catch (...) {
  }
  settings_store::save_skipped_update_version("");

  std::wstring cmdline = L"\"" + platform::widen(test_support::corvane_exe()) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  HWND dlg = nullptr;
  eventually(
      [&] {
        dlg = FindWindowW(gui::win32::UPDATE_OFFER_CLASS_NAME, nullptr);
        DWORD pid = 0;
        if (dlg) GetWindowThreadProcessId(dlg, &pid);
        return dlg && pid == pi.dwProcessId;
      },
      45000);
  ASSERT_NE(dlg, nullptr);
  pump(300);
  std::vector<std::string> texts = child_texts(dlg);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "Eine neue Version ist verfügbar: 1.99");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Testversion vom lokalen Server."), texts.end());
  save_screenshot(dlg, "update-offer-at-start.png");
  HWND main = GetWindow(dlg, GW_OWNER);
  PostMessageW(dlg, WM_CLOSE, 0, 0);
  pump(300);
  if (main) PostMessageW(main, WM_CLOSE, 0, 0);
  DWORD code = 1;
  if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    TerminateProcess(pi.hProcess, 1);
    ADD_FAILURE() << "the program did not end";
  }
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  settings_store::save_skipped_update_version(skipped.value_or(""));
}

}  // namespace
