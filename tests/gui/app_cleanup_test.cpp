// The cleanup tab's flow against a recording Ui and a fake cleanup engine: the first fill, the
// size scan and the selection it must not disturb, sorting, and the cleaning with its confirmation
// and log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors.h"
#include "gui/app.h"
#include "gui/fake_ui.h"

namespace {

using gui::Role;
using gui::TabKey;
using test_gui::FakeServices;
using test_gui::FakeUi;

// The ten targets as the engine's table has them.
std::vector<gui::CleanupTargetInfo> ten_targets() {
  return {{"wu_download_cache", "Windows Update Download-Cache",
           "C:\\Windows\\SoftwareDistribution\\Download"},
          {"windows_temp", "Windows-Temp-Ordner", "C:\\Windows\\Temp"},
          {"user_temp", "Benutzer-Temp-Ordner", ""},
          {"recycle_bin", "Papierkorb", ""},
          {"delivery_optimization", "Delivery-Optimization-Cache",
           "C:\\Windows\\SoftwareDistribution\\DeliveryOptimization"},
          {"wer_reports", "Windows-Fehlerberichte", ""},
          {"thumbnail_cache", "Miniaturbild-Cache", ""},
          {"chrome_cache", "Chrome-Cache", ""},
          {"edge_cache", "Edge-Cache", ""},
          {"firefox_cache", "Firefox-Cache", ""}};
}

struct FakeCleanup {
  std::mutex mutex;
  std::map<std::string, std::uint64_t> sizes;
  // What cleaning a target does; a target without entry leaves nothing behind.
  std::map<std::string, std::function<int(const gui::CleanupEngine::Log&)>> cleaners;
  std::vector<std::string> measured, cleaned;
  // get_size of these keys waits until `release` is set, so that a test can act during the scan.
  std::set<std::string> hold;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> holding{0};

  gui::CleanupEngine engine() {
    gui::CleanupEngine e;
    e.targets = [] { return ten_targets(); };
    e.get_size = [this](const std::string& key) {
      if (hold.count(key)) {
        ++holding;
        released.wait();
      }
      std::lock_guard lock(mutex);
      measured.push_back(key);
      return sizes.count(key) ? sizes.at(key) : std::uint64_t{0};
    };
    e.clean = [this](const std::string& key, const gui::CleanupEngine::Log& log) {
      std::function<int(const gui::CleanupEngine::Log&)> fn;
      {
        std::lock_guard lock(mutex);
        cleaned.push_back(key);
        if (cleaners.count(key)) fn = cleaners.at(key);
      }
      return fn ? fn(log) : 0;
    };
    return e;
  }
};

struct CleanupTab : ::testing::Test {
  FakeUi ui;
  FakeServices settings;
  FakeCleanup cleanup;
  std::unique_ptr<gui::App> app;

  gui::App& make() {
    gui::AppServices s = settings.services();
    s.cleanup = cleanup.engine();
    app = std::make_unique<gui::App>(ui, s);
    app->_build_cleanup_tab(TabKey::cleanup);
    return *app;
  }
  void run_posted() {
    while (!app->run_posted()) {
    }
  }
  // Runs the workers started so far on this thread, then what they posted.
  void run_workers() {
    auto workers = std::move(ui.workers);
    ui.workers.clear();
    for (auto& w : workers) w();
    run_posted();
  }
  gui::CheckListFrame& list() { return *ui.check_list(Role::cleanup_list); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& row : list().rows()) out.push_back(row.texts[0]);
    return out;
  }
  std::map<std::string, std::string> size_texts() {
    std::map<std::string, std::string> out;
    for (const auto& row : list().rows()) out[row.id] = row.texts[1];
    return out;
  }
  std::vector<std::string> headers() {
    return {list().columns()[0].title, list().columns()[1].title};
  }
  std::size_t row_of(const std::string& id) {
    for (std::size_t i = 0; i < list().rows().size(); ++i) {
      if (list().rows()[i].id == id) return i;
    }
    ADD_FAILURE() << "no row " << id;
    return 0;
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::string line;
    for (char c : ui.log) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
};

const std::vector<std::string> BY_TITLE = {
    "Benutzer-Temp-Ordner", "Chrome-Cache",       "Delivery-Optimization-Cache",
    "Edge-Cache",           "Firefox-Cache",      "Miniaturbild-Cache",
    "Papierkorb",           "Windows Update Download-Cache", "Windows-Fehlerberichte",
    "Windows-Temp-Ordner"};

TEST_F(CleanupTab, FirstFillSortsByTitleShowsNoSizesAndStartsTheScan) {
  make();
  ASSERT_EQ(ui.cleanup_tabs.size(), 1u);
  const auto& r = ui.cleanup_tabs[0];
  EXPECT_EQ(r.parent, TabKey::cleanup);
  std::vector<std::string> labels;
  for (const auto& b : r.left_buttons) labels.push_back(b.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Jetzt scannen", "Alle auswaehlen",
                                              "Keine auswaehlen"}));
  EXPECT_EQ(r.primary.label, "Ausgewaehlte bereinigen");
  EXPECT_EQ(r.summary_text, "Ausgewählt: … bereinigbar");
  ASSERT_EQ(r.columns.size(), 2u);
  EXPECT_EQ(r.columns[0].width_px, 420);
  EXPECT_EQ(r.columns[0].anchor, gui::Anchor::w);
  EXPECT_EQ(r.columns[1].width_px, 100);
  EXPECT_EQ(r.columns[1].anchor, gui::Anchor::e);
  EXPECT_FALSE(list().has_context_menu());

  // A blank sorts before a hyphen: "Windows Update" comes before "Windows-Fehlerberichte".
  EXPECT_EQ(titles(), BY_TITLE);
  for (const auto& [id, text] : size_texts()) EXPECT_EQ(text, "…") << id;
  EXPECT_EQ(list().selected_ids().size(), 10u);
  EXPECT_EQ(ui.text(Role::cleanup_summary_label), "Ausgewählt: 0 B bereinigbar");
  EXPECT_EQ(headers(), (std::vector<std::string>{"Ordner ▲", "Größe"}));

  // The scan runs on a worker and writes nothing to the log.
  ASSERT_EQ(ui.workers.size(), 1u);
  cleanup.sizes = {{"windows_temp", 3145728}, {"user_temp", 1536}};
  run_workers();
  EXPECT_EQ(cleanup.measured.size(), 10u);
  EXPECT_EQ(size_texts()["windows_temp"], "3.0 MB");
  EXPECT_EQ(size_texts()["user_temp"], "1.5 KB");
  EXPECT_EQ(size_texts()["recycle_bin"], "0 B");
  EXPECT_EQ(ui.text(Role::cleanup_summary_label), "Ausgewählt: 3.0 MB bereinigbar");
  EXPECT_EQ(ui.log, "");
}

// Six targets measured, four still waiting: the state in which the user deselects and sorts.
struct CleanupTabDuringScan : CleanupTab {
  std::thread worker;

  void SetUp() override {
    cleanup.sizes = {{"wu_download_cache", 5000}, {"windows_temp", 3145728},
                     {"user_temp", 1536},         {"recycle_bin", 0},
                     {"delivery_optimization", 5000}, {"wer_reports", 1048575},
                     {"thumbnail_cache", 700},    {"chrome_cache", 2048},
                     {"edge_cache", 0},           {"firefox_cache", 10}};
    // The targets are measured side by side: the last four wait.
    cleanup.hold = {"thumbnail_cache", "chrome_cache", "edge_cache", "firefox_cache"};
    make();
    ASSERT_EQ(ui.workers.size(), 1u);
    worker = std::thread(ui.workers[0]);
    ui.workers.clear();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto measured = [&] {
      std::lock_guard lock(cleanup.mutex);
      return cleanup.measured.size();
    };
    while ((cleanup.holding < 4 || measured() < 6) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(cleanup.holding, 4) << measured() << " measured";
    ASSERT_EQ(measured(), 6u);
    run_posted();
  }
  void finish_scan() {
    cleanup.release.set_value();
    worker.join();
    run_posted();
  }
  void TearDown() override {
    if (worker.joinable()) finish_scan();
  }
};

TEST_F(CleanupTabDuringScan, DeselectedRowsStayDeselectedThroughEveryRefill) {
  EXPECT_EQ(size_texts()["wer_reports"], "1024.0 KB");
  EXPECT_EQ(size_texts()["thumbnail_cache"], "…");
  list().toggle_row(row_of("recycle_bin"));
  list().toggle_row(row_of("chrome_cache"));
  list().toggle_row(row_of("windows_temp"));

  finish_scan();
  for (const auto& [id, text] : size_texts()) EXPECT_NE(text, "…") << id;
  std::vector<std::string> expected;
  for (const auto& t : ten_targets()) {
    if (t.key != "recycle_bin" && t.key != "chrome_cache" && t.key != "windows_temp") {
      expected.push_back(t.key);
    }
  }
  auto selected = list().selected_ids();
  std::sort(selected.begin(), selected.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(selected, expected);
  // 5000 + 1536 + 5000 + 1048575 + 700 + 0 + 10 bytes.
  EXPECT_EQ(ui.text(Role::cleanup_summary_label), "Ausgewählt: 1.0 MB bereinigbar");
}

TEST_F(CleanupTabDuringScan, HeaderClicksSortAndMarkTheColumn) {
  struct Click {
    int column;
    std::vector<std::string> titles;
    std::vector<std::string> headers;
  };
  const std::vector<std::string> by_title_desc(BY_TITLE.rbegin(), BY_TITLE.rend());
  const std::vector<Click> clicks = {
      {0, by_title_desc, {"Ordner ▼", "Größe"}},
      // Smallest first, equal sizes in table order, the unmeasured ones last in table order.
      {1,
       {"Papierkorb", "Benutzer-Temp-Ordner", "Windows Update Download-Cache",
        "Delivery-Optimization-Cache", "Windows-Fehlerberichte", "Windows-Temp-Ordner",
        "Miniaturbild-Cache", "Chrome-Cache", "Edge-Cache", "Firefox-Cache"},
       {"Ordner", "Größe ▲"}},
      // The unmeasured ones first, then the largest; equal sizes still in table order.
      {1,
       {"Miniaturbild-Cache", "Chrome-Cache", "Edge-Cache", "Firefox-Cache",
        "Windows-Temp-Ordner", "Windows-Fehlerberichte", "Windows Update Download-Cache",
        "Delivery-Optimization-Cache", "Benutzer-Temp-Ordner", "Papierkorb"},
       {"Ordner", "Größe ▼"}},
      // Back to the titles: ascending, whatever the direction was before.
      {0, BY_TITLE, {"Ordner ▲", "Größe"}},
  };
  list().toggle_row(row_of("edge_cache"));
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    SCOPED_TRACE("click " + std::to_string(i));
    list().header_clicked(clicks[i].column);
    EXPECT_EQ(titles(), clicks[i].titles);
    EXPECT_EQ(headers(), clicks[i].headers);
    EXPECT_EQ(list().selected_ids().size(), 9u);
    EXPECT_FALSE(list().rows()[row_of("edge_cache")].checked);
  }
}

TEST_F(CleanupTab, CleaningWithoutASelectionOnlyAsksForOne) {
  make();
  run_workers();
  list().select_all(false);
  app->_clean_selected_cleanup_targets();
  EXPECT_EQ(ui.infos,
            (std::vector<std::string>{"Bitte zuerst mindestens einen Eintrag auswaehlen."}));
  EXPECT_TRUE(ui.titled_questions.empty());
  EXPECT_TRUE(ui.workers.empty());
  EXPECT_TRUE(cleanup.cleaned.empty());
}

TEST_F(CleanupTab, ConfirmationNamesTheTargetsInTableOrderWithTheirFolders) {
  make();
  run_workers();
  // Listed by title, Papierkorb comes first; the question keeps the table's order.
  list().set_selected_ids({"recycle_bin", "windows_temp"});
  ui.answer_yes = false;
  app->_clean_selected_cleanup_targets();
  ASSERT_EQ(ui.titled_questions.size(), 1u);
  EXPECT_EQ(ui.titled_questions[0],
            "Bereinigen bestätigen|Folgendes wirklich leeren?\n\n"
            "- Windows-Temp-Ordner (C:\\Windows\\Temp)\n"
            "- Papierkorb\n\n"
            "Der Inhalt wird endgültig gelöscht. Falls nötig werden dafür kurz zugehörige "
            "Windows-Dienste angehalten und danach automatisch wieder gestartet.");
  // "Nein": nothing is cleaned.
  EXPECT_TRUE(ui.workers.empty());
  EXPECT_TRUE(ui.infos.empty());
}

TEST_F(CleanupTab, CleaningLogsEachTargetAndShowsItsNewSize) {
  cleanup.sizes = {{"user_temp", 5 * 1048576}, {"windows_temp", 2048}, {"recycle_bin", 4096}};
  make();
  run_workers();
  EXPECT_EQ(size_texts()["user_temp"], "5.0 MB");

  cleanup.cleaners["user_temp"] = [this](const gui::CleanupEngine::Log& log) {
    log("3 Eintraege noch in Benutzung, uebersprungen: a.tmp, b.tmp, c.tmp");
    cleanup.sizes["user_temp"] = 1536;
    return 3;
  };
  cleanup.cleaners["windows_temp"] = [](const gui::CleanupEngine::Log& log) -> int {
    log("Konnte nicht loeschen: x.log (Zugriff verweigert)");
    throw engine::RuntimeFailure("Der Ordner konnte nicht gelesen werden.");
  };
  cleanup.cleaners["recycle_bin"] = [this](const gui::CleanupEngine::Log&) {
    cleanup.sizes["recycle_bin"] = 0;
    return 0;
  };
  cleanup.sizes["windows_temp"] = 1024;  // a new measurement would show this
  list().set_selected_ids({"user_temp", "windows_temp", "recycle_bin"});
  app->_clean_selected_cleanup_targets();
  ASSERT_EQ(ui.workers.size(), 1u);
  cleanup.measured.clear();
  ui.workers[0]();
  ui.workers.clear();
  // Everything comes back through the queue: nothing reaches the window before it runs.
  EXPECT_EQ(ui.log, "");
  run_posted();

  EXPECT_EQ(cleanup.cleaned,
            (std::vector<std::string>{"windows_temp", "user_temp", "recycle_bin"}));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "Bereinige 'Windows-Temp-Ordner' ...",
                "Konnte nicht loeschen: x.log (Zugriff verweigert)",
                "FEHLER: Laufzeitfehler: Der Ordner konnte nicht gelesen werden.",
                "Bereinige 'Benutzer-Temp-Ordner' ...",
                "3 Eintraege noch in Benutzung, uebersprungen: a.tmp, b.tmp, c.tmp",
                "'Benutzer-Temp-Ordner' bereinigt, 3 Eintraege konnten nicht gelöscht werden "
                "(z.B. noch in Benutzung).",
                "Bereinige 'Papierkorb' ...",
                "'Papierkorb' erfolgreich bereinigt.",
            }));
  // The failed target is not measured again and keeps its old size.
  EXPECT_EQ(cleanup.measured, (std::vector<std::string>{"user_temp", "recycle_bin"}));
  EXPECT_EQ(size_texts()["windows_temp"], "2.0 KB");
  EXPECT_EQ(size_texts()["user_temp"], "1.5 KB");
  EXPECT_EQ(size_texts()["recycle_bin"], "0 B");
  // The refills keep the selection.
  auto selected = list().selected_ids();
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::string>{"recycle_bin", "user_temp", "windows_temp"}));
  EXPECT_EQ(ui.text(Role::cleanup_summary_label), "Ausgewählt: 3.5 KB bereinigbar");
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(CleanupTab, ACleaningHoldsTheBusyStateWithProgressOverItsTargets) {
  make();
  run_workers();
  cleanup.cleaners["windows_temp"] = [](const gui::CleanupEngine::Log&) -> int {
    throw engine::RuntimeFailure("kaputt");
  };
  list().set_selected_ids({"user_temp", "windows_temp", "recycle_bin", "edge_cache"});
  ui.progress.clear();
  app->_clean_selected_cleanup_targets();
  ASSERT_EQ(ui.workers.size(), 1u);
  EXPECT_EQ(ui.text(Role::status_label), "Bereinige ausgewaehlte Ordner ...");
  EXPECT_EQ(ui.progress.back(), "determinate 0");

  // While it runs no second cleaning and no scan or installation starts; the size scan still does.
  app->_clean_selected_cleanup_targets();
  EXPECT_EQ(ui.infos, (std::vector<std::string>{"Es laeuft bereits ein Vorgang - bitte warten."}));
  EXPECT_EQ(ui.titled_questions.size(), 1u);
  EXPECT_TRUE(app->_guard_busy());
  app->_scan_cleanup_sizes();
  EXPECT_EQ(ui.workers.size(), 2u);

  ui.progress.clear();
  run_workers();
  // A failed target counts as done: the bar reaches its end and the window is idle again.
  EXPECT_EQ(ui.progress, (std::vector<std::string>{"determinate 25", "determinate 50",
                                                   "determinate 75", "determinate 100",
                                                   "determinate 0"}));
  EXPECT_EQ(ui.text(Role::status_label), "Fehlgeschlagen: 1 von 4 Ordnern nicht bereinigt");
  ui.infos.clear();
  EXPECT_FALSE(app->_guard_busy());
}

TEST(CleanupEngineWiring, TheRealPortHasTheTenTargetsWithTheirFolders) {
  const gui::CleanupEngine e = gui::real_cleanup_engine();
  const auto targets = e.targets();
  const auto expected = ten_targets();
  ASSERT_EQ(targets.size(), expected.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(targets[i].key, expected[i].key);
    EXPECT_EQ(targets[i].title, expected[i].title);
    // Only the folder targets name a folder in the confirmation.
    EXPECT_EQ(targets[i].path.empty(), expected[i].path.empty()) << targets[i].key;
  }
  EXPECT_THROW(e.get_size("no_such_target"), engine::RuntimeFailure);
}

}  // namespace
