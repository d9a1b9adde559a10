// The history tab's flow against a recording Ui and a fake history engine: read on a worker when
// the tab is first shown, filtered, sorted, exported and opened; uninstalling with its question,
// restore point, record and the offer to hide; hiding from the Windows row and showing again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "gui/app.h"
#include "gui/fake_ui.h"

namespace {

using gui::Role;
using gui::TabKey;
using test_gui::FakeServices;
using test_gui::FakeUi;

engine::HistoryRecord own(std::string time, std::string source, std::string title, std::string result,
                          std::string id = {}, std::string code = {}) {
  engine::HistoryRecord r;
  r.time = std::move(time);
  r.source = std::move(source);
  r.title = std::move(title);
  r.result = std::move(result);
  r.id = std::move(id);
  r.code = std::move(code);
  return r;
}

engine::HistoryRecord agent(std::string time, std::string title, std::string kb, std::string result,
                            std::string code = {}, std::string url = {}) {
  auto r = own(std::move(time), "agent", std::move(title), std::move(result), std::move(kb), std::move(code));
  r.operation = "Installation";
  r.update_id = "id-" + r.id;
  r.support_url = std::move(url);
  return r;
}

struct FakeHistory {
  engine::HistoryContents own_records;
  engine::AgentHistory agent_history;
  std::string agent_error;
  std::vector<engine::WindowsUpdate> hidden;
  std::vector<std::string> hide_calls;  // "key|1" hides, "key|0" shows
  engine::HideResult hide_result;
  std::vector<engine::UninstallRequest> uninstalls;
  engine::UninstallResult uninstall_result;
  int agent_reads = 0;
  std::vector<bool> hidden_online;

  gui::HistoryEngine engine() {
    gui::HistoryEngine e;
    e.read_own = [this] { return own_records; };
    e.read_agent = [this] {
      ++agent_reads;
      if (!agent_error.empty()) throw engine::RuntimeFailure(agent_error);
      return agent_history;
    };
    e.list_hidden = [this](bool online) {
      hidden_online.push_back(online);
      return hidden;
    };
    e.set_hidden = [this](const std::string& key, bool hide, bool online) {
      hide_calls.push_back(key + "|" + (hide ? "1" : "0") + (online ? "|online" : ""));
      return hide_result;
    };
    e.uninstall = [this](const engine::UninstallRequest& r, const engine::LogCallback&) {
      uninstalls.push_back(r);
      return uninstall_result;
    };
    e.documents_folder = [] { return std::string("C:\\Users\\anna\\Documents"); };
    return e;
  }
};

struct HistoryTab : ::testing::Test {
  FakeUi ui;
  FakeServices settings;
  FakeHistory history;
  std::vector<std::string> restore_points;
  std::vector<engine::HistoryRecord> recorded;
  bool restore_point_setting = false;
  std::unique_ptr<gui::App> app;

  void SetUp() override {
    history.own_records.records = {
        own("2024-05-10T08:00:00Z", "winget", "Git", "ok", "Git.Git"),
        own("2024-05-12T08:00:00Z", "cleanup", "Windows-Temp-Ordner", "ok"),
        own("2024-05-13T08:00:00Z", "dell", "BIOS", "failed", "", "5"),
    };
    history.own_records.damaged = 1;
    history.agent_history.records = {
        agent("2024-05-14T08:00:00Z", "Kumulatives Update (KB5037768)", "5037768", "ok", "",
              "https://support.microsoft.com/help/5037768"),
        agent("2024-05-11T08:00:00Z", "Defender (KB2267602)", "2267602", "failed", "0x80240022",
              "javascript:alert(1)"),
        agent("2024-05-09T08:00:00Z", "2024-04 Wartungsstapelupdate (KB5036447)", "5036447", "ok"),
    };
  }

  gui::App& make() {
    gui::AppServices s = settings.services();
    s.history = history.engine();
    s.settings.get_create_restore_point = [this] { return restore_point_setting; };
    s.windows.create_restore_point = [this](const std::string& d) {
      restore_points.push_back(d);
      return std::pair<bool, std::string>{true, ""};
    };
    s.record_history = [this](engine::HistoryRecord r) -> std::optional<std::string> {
      recorded.push_back(std::move(r));
      return std::nullopt;
    };
    app = std::make_unique<gui::App>(ui, s);
    app->_build_history_tab(TabKey::history);
    return *app;
  }
  void run_workers() {
    while (!ui.workers.empty()) {
      auto workers = std::move(ui.workers);
      ui.workers.clear();
      for (auto& w : workers) w();
      while (!app->run_posted()) {
      }
    }
  }
  void show_tab() {
    app->_select_tab(TabKey::history);
    run_workers();
  }
  std::vector<std::string> column(std::size_t c) const {
    std::vector<std::string> out;
    for (const auto& row : ui.history_rows) out.push_back(row[c]);
    return out;
  }
  void select(std::size_t row) {
    ui.history_selected = row;
    ui.history_tabs.back().on_selection_changed();
  }
};

TEST_F(HistoryTab, ReadOnAWorkerWhenFirstShownNotAtStart) {
  make();
  EXPECT_TRUE(ui.workers.empty()) << "nothing is read while the tab is not shown";
  app->_select_tab(TabKey::history);
  ASSERT_EQ(ui.workers.size(), 1u);
  EXPECT_EQ(ui.text(Role::history_status), "wird geladen \xE2\x80\xA6");
  EXPECT_EQ(history.agent_reads, 0) << "the agent's script runs on the worker";
  run_workers();
  EXPECT_EQ(history.agent_reads, 1);
  EXPECT_EQ(column(2), (std::vector<std::string>{"Kumulatives Update (KB5037768)", "BIOS",
                                                 "Windows-Temp-Ordner", "Defender (KB2267602)",
                                                 "Git", "2024-04 Wartungsstapelupdate (KB5036447)"}));
  EXPECT_EQ(ui.text(Role::history_status), "6 von 6 Eintraegen");
  EXPECT_NE(ui.log.find("1 beschaedigte Zeile(n) uebersprungen"), std::string::npos) << ui.log;
  // Shown again: not read again; "Aktualisieren" reads anew.
  app->_select_tab(TabKey::windows);
  app->_select_tab(TabKey::history);
  EXPECT_TRUE(ui.workers.empty());
  ui.history_tabs.back().buttons[0].command();
  run_workers();
  EXPECT_EQ(history.agent_reads, 2);
}

TEST_F(HistoryTab, AnAgentThatCannotBeReadLeavesTheProgramsOwnHistory) {
  history.agent_error = "Ausnahme von HRESULT: 0x8024402C";
  make();
  show_tab();
  EXPECT_EQ(ui.history_rows.size(), 3u);
  EXPECT_NE(ui.text(Role::history_status).find("Windows-Update-Verlauf nicht lesbar"), std::string::npos);
  EXPECT_NE(ui.log.find("Windows-Update-Verlauf nicht lesbar: Ausnahme von HRESULT: 0x8024402C"),
            std::string::npos)
      << ui.log;
  EXPECT_NE(ui.log.find("Ursache:"), std::string::npos) << "the code is explained: " << ui.log;
}

TEST_F(HistoryTab, FilteredBySourceFailuresAndSearchAndSortedByTheHeader) {
  make();
  show_tab();
  const auto& tab = ui.history_tabs.back();
  struct Case {
    const char* source;
    bool failures;
    const char* search;
    std::vector<std::string> titles;
  } cases[] = {
      {"Windows Update", false, "", {"Kumulatives Update (KB5037768)", "Defender (KB2267602)",
                                     "2024-04 Wartungsstapelupdate (KB5036447)"}},
      {"Alle Quellen", true, "", {"BIOS", "Defender (KB2267602)"}},
      {"Alle Quellen", false, "kb5037", {"Kumulatives Update (KB5037768)"}},
      {"Alle Quellen", false, "0x80240022", {"Defender (KB2267602)"}},
      {"Dell", true, "bios", {"BIOS"}},
      {"winget", true, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + "|" + c.search);
    ui.set_choice(Role::history_source_combo, c.source);
    ui.checked[Role::history_failures_check] = c.failures;
    ui.texts[Role::history_search_entry] = c.search;
    tab.on_filter_changed();
    EXPECT_EQ(column(2), c.titles);
  }
  ui.set_choice(Role::history_source_combo, "Alle Quellen");
  ui.checked[Role::history_failures_check] = false;
  ui.texts[Role::history_search_entry] = "";
  tab.on_header_click(2);  // the title, from A
  EXPECT_EQ(column(2).front(), "2024-04 Wartungsstapelupdate (KB5036447)");
  EXPECT_EQ(ui.history_sort, (std::pair<int, bool>{2, true}));
  tab.on_header_click(2);
  EXPECT_EQ(column(2).front(), "Windows-Temp-Ordner");
  tab.on_header_click(0);  // the date, newest first
  EXPECT_EQ(column(2).front(), "Kumulatives Update (KB5037768)");
  tab.on_header_click(0);
  EXPECT_EQ(column(2).front(), "2024-04 Wartungsstapelupdate (KB5036447)");
}

TEST_F(HistoryTab, TheExportWritesWhatTheListShowsFromTheDocumentsFolder) {
  make();
  show_tab();
  ui.checked[Role::history_failures_check] = true;
  ui.history_tabs.back().on_filter_changed();
  ui.save_answer = "C:\\Users\\anna\\Documents\\v.csv";
  ui.history_tabs.back().buttons[5].command();
  ASSERT_EQ(ui.save_requests.size(), 1u);
  EXPECT_EQ(ui.save_requests[0].initial_folder, "C:\\Users\\anna\\Documents");
  EXPECT_EQ(ui.save_requests[0].initial_file, "Corvane-Verlauf-2026-03-07.csv");
  const std::string& csv = settings.written.at("C:\\Users\\anna\\Documents\\v.csv");
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(csv.find("\"BIOS\""), std::string::npos);
  EXPECT_EQ(csv.find("\"Git\""), std::string::npos) << "only the rows shown";
  settings.write_error = "Zugriff verweigert";
  ui.history_tabs.back().buttons[5].command();
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("Zugriff verweigert"), std::string::npos);
}

TEST_F(HistoryTab, DetailsOpenTheSupportLinkOnlyAsAnHttpsAddress) {
  make();
  show_tab();
  EXPECT_FALSE(ui.enabled[Role::history_details_btn]);
  select(0);  // the cumulative update with its support page
  EXPECT_TRUE(ui.enabled[Role::history_details_btn]);
  ui.history_tabs.back().on_open();
  ASSERT_EQ(ui.titled_questions.size(), 1u);
  EXPECT_NE(ui.titled_questions[0].find("Titel: Kumulatives Update (KB5037768)"), std::string::npos);
  EXPECT_EQ(ui.urls, (std::vector<std::string>{"https://support.microsoft.com/help/5037768"}));
  select(3);  // the failure with a hostile address: shown, never opened
  ui.history_tabs.back().on_open();
  ASSERT_EQ(ui.infos.size(), 1u);
  EXPECT_NE(ui.infos[0].find("Ursache:"), std::string::npos) << ui.infos[0];
  EXPECT_EQ(ui.urls.size(), 1u);
}

TEST_F(HistoryTab, UninstallAsksMakesARestorePointRecordsAndOffersToHide) {
  restore_point_setting = true;
  history.uninstall_result.way = engine::UninstallWay::dism;
  history.uninstall_result.ok = true;
  history.uninstall_result.reboot_required = true;
  history.uninstall_result.message = "KB5037768 wurde mit DISM entfernt; ein Neustart schliesst es ab.";
  history.hide_result.message = "Update 5037768 ausgeblendet";
  make();
  show_tab();
  select(1);  // Dell's failure: nothing to take back
  EXPECT_FALSE(ui.enabled[Role::history_uninstall_btn]);
  select(0);
  EXPECT_TRUE(ui.enabled[Role::history_uninstall_btn]);
  ui.history_tabs.back().buttons[2].command();
  ASSERT_FALSE(ui.questions.empty());
  EXPECT_NE(ui.questions[0].find("KB5037768"), std::string::npos);
  EXPECT_EQ(restore_points, (std::vector<std::string>{"Corvane - vor Deinstallation"}));
  EXPECT_TRUE(app->busy());
  run_workers();
  ASSERT_EQ(history.uninstalls.size(), 1u);
  EXPECT_EQ(history.uninstalls[0].kb, "5037768");
  EXPECT_EQ(history.uninstalls[0].update_id, "id-5037768");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].operation, "Deinstallation");
  EXPECT_EQ(recorded[0].result, "reboot");
  EXPECT_TRUE(ui.is_visible(Role::reboot_banner));
  ASSERT_EQ(ui.questions.size(), 2u);
  EXPECT_NE(ui.questions[1].find("ausblenden"), std::string::npos);
  EXPECT_EQ(history.hide_calls, (std::vector<std::string>{"5037768|1"}));
  EXPECT_FALSE(app->busy());
}

TEST_F(HistoryTab, ARefusedOrFailedUninstall) {
  history.uninstall_result.way = engine::UninstallWay::agent;
  history.uninstall_result.ok = false;
  history.uninstall_result.code = "0x80070005";
  history.uninstall_result.message = "Windows Update konnte KB5037768 nicht entfernen (Code 0x80070005).";
  make();
  show_tab();
  select(0);
  ui.history_tabs.back().buttons[2].command();
  run_workers();
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(recorded.at(0).result, "failed");
  EXPECT_EQ(recorded.at(0).code, "0x80070005");
  EXPECT_EQ(ui.questions.size(), 1u) << "no offer to hide what stayed";
  EXPECT_TRUE(history.hide_calls.empty());
  // A servicing stack update is refused before any question, restore point or removal.
  restore_point_setting = true;
  select(5);
  ui.history_tabs.back().buttons[2].command();
  EXPECT_EQ(ui.questions.size(), 1u);
  EXPECT_TRUE(restore_points.empty());
  EXPECT_EQ(history.uninstalls.size(), 1u);
  ASSERT_EQ(ui.errors.size(), 2u);
  EXPECT_NE(ui.errors[1].find("Wartungsstapelupdate"), std::string::npos) << ui.errors[1];
  EXPECT_NE(ui.errors[1].find("Ursache:"), std::string::npos) << ui.errors[1];
}

TEST_F(HistoryTab, HidingFromTheWindowsRowAndShowingAgain) {
  make();
  app->_build_update_tab(TabKey::windows, {{"Titel", 420, gui::Anchor::w}, {"KB", 90, gui::Anchor::w},
                                           {"MB", 90, gui::Anchor::e}},
                         [] {}, [] {}, Role::windows_list);
  ui.check_list(Role::windows_list)->set_items({{"5034441", {"Eins", "5034441", "1"}}, {"5034442", {"Pflicht", "5034442", "1"}}});
  history.hide_result.outcome = engine::HideOutcome::done;
  history.hide_result.message = "Update 5034441 ausgeblendet";
  app->_hide_windows_update("5034441");
  run_workers();
  EXPECT_EQ(history.hide_calls, (std::vector<std::string>{"5034441|1"}));
  EXPECT_EQ(ui.check_list(Role::windows_list)->item_text("5034441", 0), "") << "gone from the list";
  EXPECT_EQ(ui.check_list(Role::windows_list)->item_text("5034442", 0), "Pflicht");

  history.hide_result.outcome = engine::HideOutcome::refused;
  history.hide_result.mandatory = true;
  history.hide_result.hresult = "0x80240036";
  history.hide_result.message = "Update 5034442 ist ein Pflichtupdate ...";
  app->_hide_windows_update("5034442");
  run_workers();
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("Pflichtupdate"), std::string::npos);
  EXPECT_EQ(ui.check_list(Role::windows_list)->item_text("5034442", 0), "Pflicht");

  app->_hide_windows_update("DELL:A01");
  EXPECT_EQ(history.hide_calls.size(), 2u) << "a Dell row is not the agent's";

  // The hidden updates' view and "Wieder einblenden".
  history.hidden = {{"5034441", "Eins", 1.0, "", false}};
  history.hide_result = {};
  history.hide_result.message = "Update 5034441 wieder eingeblendet.";
  show_tab();
  ui.history_tabs.back().buttons[3].command();
  EXPECT_EQ(ui.texts[Role::history_hidden_btn], "Verlauf anzeigen");
  run_workers();
  ASSERT_EQ(ui.history_rows.size(), 1u);
  EXPECT_EQ(ui.history_rows[0][4], "ausgeblendet");
  EXPECT_FALSE(ui.enabled[Role::history_uninstall_btn]);
  select(0);
  EXPECT_TRUE(ui.enabled[Role::history_unhide_btn]);
  history.hidden.clear();
  ui.history_tabs.back().buttons[4].command();
  run_workers();
  EXPECT_EQ(history.hide_calls.back(), "5034441|0");
  EXPECT_TRUE(ui.history_rows.empty());
  // After an online scan the hidden ones are looked for, and shown again, through Microsoft Update.
  app->_windows_last_scan_online = true;
  history.hidden = {{"890830", "Nur online", 1.0, "", false}};
  ui.history_tabs.back().buttons[3].command();
  ui.history_tabs.back().buttons[3].command();
  run_workers();
  select(0);
  ui.history_tabs.back().buttons[4].command();
  run_workers();
  EXPECT_EQ(history.hide_calls.back(), "890830|0|online");
  EXPECT_EQ(history.hidden_online.back(), true);
  app->_windows_last_scan_online = false;
  ui.history_tabs.back().buttons[3].command();
  EXPECT_EQ(ui.texts[Role::history_hidden_btn], "Ausgeblendete Updates anzeigen");
  EXPECT_EQ(ui.history_rows.size(), 6u);
}

TEST_F(HistoryTab, TheLastScanLineAndTheRowsOutcomesUntilTheNextScan) {
  gui::AppServices s = settings.services();
  std::optional<std::string> stored;
  s.settings.get_last_scan = [&](bool windows) { return windows ? stored : std::nullopt; };
  s.settings.save_last_scan = [&](bool windows, const std::string& utc) {
    if (windows) stored = utc;
  };
  app = std::make_unique<gui::App>(ui, s);
  app->_show_last_scan(true);
  EXPECT_EQ(ui.text(Role::windows_last_scan_label), "Zuletzt gesucht: noch nie");
  stored = "kaputt";
  app->_show_last_scan(true);
  EXPECT_EQ(ui.text(Role::windows_last_scan_label), "Zuletzt gesucht: noch nie");
  stored = "2024-05-14T08:03:11Z";
  app->_show_last_scan(true);
  EXPECT_EQ(ui.text(Role::windows_last_scan_label),
            "Zuletzt gesucht: " + engine::history_local_time("2024-05-14T08:03:11Z"));
  app->_show_last_scan(true, true);
  ASSERT_TRUE(stored && engine::history_epoch(*stored));
  EXPECT_NE(*stored, "2024-05-14T08:03:11Z");
  app->_show_last_scan(false);
  EXPECT_EQ(ui.text(Role::winget_last_scan_label), "Zuletzt gesucht: noch nie") << "each tab its own";

  app->_build_update_tab(TabKey::windows, {{"Titel", 420, gui::Anchor::w}, {"KB", 90, gui::Anchor::w}},
                         [] {}, [] {}, Role::windows_list);
  auto& list = *ui.check_list(Role::windows_list);
  list.set_items({{"5034441", {"Eins", "5034441"}}, {"5034442", {"Zwei", "5034442"}}});
  app->_show_row_outcome(Role::windows_list, "5034441", "failed", "0x80240022");
  EXPECT_EQ(list.item_text("5034441", 0), "Eins \xE2\x80\x93 [fehlgeschlagen mit Code 0x80240022]");
  app->_show_row_outcome(Role::windows_list, "5034441", "reboot", "");
  EXPECT_EQ(list.item_text("5034441", 0), "Eins \xE2\x80\x93 [Neustart noetig]") << "replaced, not added";
  app->_show_row_outcome(Role::windows_list, "5034442", "ok", "");
  EXPECT_EQ(list.item_text("5034442", 0), "Zwei \xE2\x80\x93 [installiert]");
  app->_show_row_outcome(Role::windows_list, "gone", "ok", "");
  list.set_items({{"5034441", {"Eins", "5034441"}}});
  EXPECT_EQ(list.item_text("5034441", 0), "Eins") << "the next scan shows the rows plain";
}

}  // namespace
