// The settings tab against a recording Ui, settings kept in memory and a fake Task Scheduler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "engine/explanations.h"
#include "gui/app.h"
#include "gui/fake_ui.h"

namespace {

using gui::Role;
using gui::TabKey;
using test_gui::FakeServices;
using test_gui::FakeUi;
using List = std::vector<std::string>;

// A Task Scheduler that keeps one task and answers as it is told.
struct FakeScheduler {
  // Stands for the task itself: a successful create sets it, a successful remove clears it, and a
  // query returns it. A failed call leaves it as it was.
  bool exists = false;
  // Every call is noted before its outcome is decided, so refused calls appear here too. The
  // numbers are not padded: 07:00 is noted as "create 7:0".
  std::vector<std::string> calls;
  // While one of these holds a text, the matching call fails with exactly that text, whether or
  // not the task exists.
  std::optional<std::string> create_error, remove_error;

  // The lambdas capture this object by address, so it has to outlive any App that uses the port.
  // Assigning a fresh FakeScheduler to the same object resets the state behind ports already
  // handed out.
  gui::SettingsTabEngine port() {
    gui::SettingsTabEngine e;
    e.create_scheduled_task = [this](int hour, int minute) -> std::pair<bool, std::string> {
      calls.push_back("create " + std::to_string(hour) + ":" + std::to_string(minute));
      if (create_error) return {false, *create_error};
      exists = true;
      char time[8];
      std::snprintf(time, sizeof time, "%02d:%02d", hour, minute);
      return {true, std::string("Taegliche Pruefung um ") + time + " Uhr eingeplant."};
    };
    e.remove_scheduled_task = [this]() -> std::pair<bool, std::string> {
      calls.push_back("remove");
      if (remove_error) return {false, *remove_error};
      // Reached only without an injected error: removing a task that is not there fails as well,
      // with a text of its own.
      if (!exists) return {false, "FEHLER: Das System kann die angegebene Datei nicht finden."};
      exists = false;
      return {true, "Geplante Pruefung entfernt."};
    };
    e.is_scheduled_task_enabled = [this] {
      calls.push_back("query");
      return exists;
    };
    return e;
  }
};

struct SettingsTab : ::testing::Test {
  // The members are destroyed in reverse order, so app, declared last, goes before the Ui, the
  // settings and the scheduler it works with.
  FakeUi ui;
  FakeServices services;
  FakeScheduler scheduler;
  gui::SettingsPort settings = gui::memory_settings();
  std::unique_ptr<gui::App> app;

  // Builds an App on the given Ui and replaces the one before. Settings and scheduler stay the
  // same, so a second call acts as a restart of the program. Functions of the settings port that a
  // test wants to replace must be replaced before this call, because the App receives its own copy
  // of the port.
  gui::App& make(FakeUi& on) {
    gui::AppServices s = services.services();
    s.settings = settings;  // a copy that shares the stored values
    s.settings_tab = scheduler.port();
    app = std::make_unique<gui::App>(on, s);
    app->_on_built();
    // The tab as the user sees it: shown, its Task Scheduler questions answered.
    app->_select_tab(TabKey::settings);
    run_workers(on);
    return *app;
  }
  gui::App& make() { return make(ui); }
  // The workers started so far, each to its end, then what they posted.
  void run_workers(FakeUi& on) {
    // The worker is taken out of the queue before it runs, because it or what it posts may start
    // further workers and so change the vector. The outer loop picks those up too and ends only
    // when the queue is empty.
    while (!on.workers.empty()) {
      auto fn = std::move(on.workers.front());
      on.workers.erase(on.workers.begin());
      fn();
      while (!app->run_posted()) {
      }
    }
  }

  // Looks in the first settings tab this Ui was asked to build; at(0) throws if there was none. A
  // missing role throws as well, so a test stops there instead of going on with a wrong element.
  const gui::Ui::SettingsTabRequest::Element& element(Role role, const FakeUi& on) const {
    for (const auto& e : on.settings_tabs.at(0).elements) {
      if (e.role == role) return e;
    }
    throw std::logic_error("no element with this role");
  }
  const gui::Ui::SettingsTabRequest::Element& element(Role role) const {
    return element(role, ui);
  }
  // The button of the row (or the n-th button of the hour row).
  void press(Role role, std::size_t button = 0) {
    // Only the fixture's own ui is searched. Tests that build the App on another FakeUi have to
    // find the button there themselves. The command runs through guarded, as an exception in it is
    // expected to end as an error box and not in the test.
    const auto& command = element(role).buttons.at(button).command;
    app->guarded(command);
  }
  void type(Role entry, const std::string& text) { ui.texts[entry] = text; }
};

// One row for each exclusion list, so that the same steps can run over all three. The button that
// adds belongs to the entry's element, the one that removes to the list box's element.
struct ListCase {
  const char* name;
  Role listbox, entry;
  std::function<List(const gui::SettingsPort&)> stored;
  const char* value;  // one that the list takes
};

const std::vector<ListCase>& list_cases() {
  // The values are written as they are stored, so typed and stored text can be compared directly:
  // a KB number without its letters, a package ID with the dot it needs, and a source name, which
  // needs none.
  static const std::vector<ListCase> cases = {
      {"KBs", Role::settings_windows_exclude_listbox, Role::settings_windows_exclude_entry,
       [](const gui::SettingsPort& s) { return s.get_excluded_windows_kbs(); }, "5034441"},
      {"packages", Role::settings_exclude_listbox, Role::settings_exclude_entry,
       [](const gui::SettingsPort& s) { return s.get_excluded_winget_ids(); }, "Wert.Paket"},
      {"sources", Role::settings_source_listbox, Role::settings_source_entry,
       [](const gui::SettingsPort& s) { return s.get_excluded_winget_sources(); }, "Wert"},
  };
  return cases;
}

TEST_F(SettingsTab, EachListAddsTheTrimmedTextToItsOwnStoredValueOnly) {
  make();
  // The lists fill up one after the other in the same store. Those before i already hold their
  // value, so only the later ones can be checked for still being empty.
  for (std::size_t i = 0; i < list_cases().size(); ++i) {
    const ListCase& c = list_cases()[i];
    SCOPED_TRACE(c.name);
    type(c.entry, std::string("  ") + c.value + " \t");
    press(c.entry);
    EXPECT_EQ(c.stored(settings), List{c.value});
    EXPECT_EQ(ui.list_items[c.listbox], List{c.value});
    EXPECT_EQ(ui.text(c.entry), "");
    for (std::size_t j = i + 1; j < list_cases().size(); ++j) {
      EXPECT_TRUE(list_cases()[j].stored(settings).empty()) << list_cases()[j].name;
    }
  }
}

TEST_F(SettingsTab, AKbIsStoredAsTheScanKeyWithoutLettersOrBlanks) {
  make();
  struct Case {
    const char* typed;
    List stored;
    const char* entry_after;
  };
  // Each case continues from the list the one before left, so their order matters. The result is
  // sorted as text, not by number: "890830" comes after "5034441" because 8 follows 5, and
  // "5034441" comes before "5034441,5034442" as its beginning. The odd spaces are a no-break space
  // in front and an em space behind, both in UTF-8.
  const Case cases[] = {
      {"  KB5034441  ", {"5034441"}, ""},
      {"5034441", {"5034441"}, ""},                        // the same key again: unchanged
      {"\xc2\xa0" "kb890830\xe2\x80\x83", {"5034441", "890830"}, ""},  // any case, odd spaces
      {" \t ", {"5034441", "890830"}, " \t "},              // nothing left: nothing happens
      {"Kb 2267602", {"2267602", "5034441", "890830"}, ""},   // blanks between letters and digits
      {"5034441,5034442", {"2267602", "5034441", "5034441,5034442", "890830"}, ""},  // joined KBs
      {"0f3b1c2d-aaaa-4bbb-8ccc-0123456789ab",
       {"0f3b1c2d-aaaa-4bbb-8ccc-0123456789ab", "2267602", "5034441", "5034441,5034442", "890830"},
       ""},  // an update ID
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type(Role::settings_windows_exclude_entry, c.typed);
    press(Role::settings_windows_exclude_entry);
    EXPECT_EQ(settings.get_excluded_windows_kbs(), c.stored);
    EXPECT_EQ(ui.text(Role::settings_windows_exclude_entry), c.entry_after);
  }
}

// A text that cannot be what the list holds is refused with the hint and stays in the field to
// be corrected; what the last scans found is taken as it is.
TEST_F(SettingsTab, AnEntryThatCannotBeAnIdIsRefusedWithTheHint) {
  struct Case {
    const char* name;
    Role entry;
    const char* typed;
    const char* refused;  // the start of the box; nullptr: taken
  } cases[] = {
      {"a package name", Role::settings_exclude_entry, "Zoom Workplace",
       "'Zoom Workplace' ist keine Paket-ID und wird daher nicht uebernommen: Paket-IDs enthalten "
       "keine Leerzeichen und meist einen Punkt (z.B. Zoom.Zoom).\n\n'Zoom Workplace' hat die "
       "Paket-ID 'Zoom.Zoom'.\n\nDie ID eines gefundenen Programms kopiert 'ID kopieren' im "
       "Kontextmenue der Liste 'Programm-Updates'; 'Ausschliessen' dort traegt sie direkt ein."},
      {"a word without a dot", Role::settings_exclude_entry, "Zoom", "'Zoom' ist keine Paket-ID"},
      {"an ID with a blank", Role::settings_exclude_entry, "Zoom .Zoom",
       "'Zoom .Zoom' ist keine Paket-ID"},
      {"an ID", Role::settings_exclude_entry, "Vendor.Tool", nullptr},
      {"a store ID the last scan found", Role::settings_exclude_entry, "9nblggh4nns1", nullptr},
      {"no KB number", Role::settings_windows_exclude_entry, "KB",
       "'KB' ist keine KB-Nummer und kein Update der letzten Suche und wird daher nicht "
       "uebernommen.\n\nBitte die KB-Nummer eingeben (z.B. KB5034441 oder 5034441). Ein Update "
       "ohne KB-Nummer (etwa ein Treiber) laesst sich in der Liste 'Windows-Updates' ueber "
       "'Ausschliessen' ausschliessen."},
      {"letters after KB", Role::settings_windows_exclude_entry, "KBX1", "'KBX1' ist keine"},
      {"a name", Role::settings_windows_exclude_entry, "Kumulatives Update", "'Kumulatives"},
      {"a key the last scan found", Role::settings_windows_exclude_entry, "0f3b-driver", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUi on;
    // A new store for each case, so that the list read below holds nothing but what this case
    // added.
    settings = gui::memory_settings();
    auto& a = make(on);
    // Stands in for the results of a scan and has to be set before the button is pressed. The
    // first pair lets the refusal of "Zoom Workplace" name the right ID; the second lets
    // "9nblggh4nns1" pass without a dot, although it is typed in lower case.
    a._winget_seen = {{"Zoom.Zoom", "Zoom Workplace"}, {"9NBLGGH4NNS1", "Store-App"}};
    a._windows_kb_titles = {{"0f3b-driver", "Intel - System"}};
    on.texts[c.entry] = c.typed;
    // The tab was built on the local Ui, which press() does not look at, so the add button is
    // searched for here.
    for (const auto& e : on.settings_tabs.at(0).elements) {
      if (e.role == c.entry) a.guarded(e.buttons.at(0).command);
    }
    const List stored = c.entry == Role::settings_exclude_entry
                            ? settings.get_excluded_winget_ids()
                            : settings.get_excluded_windows_kbs();
    if (!c.refused) {
      EXPECT_TRUE(on.infos.empty());
      // The text is kept as typed: the store ID stays in lower case and does not take on the
      // spelling of the scan.
      EXPECT_EQ(stored, List{c.typed});
      continue;
    }
    ASSERT_EQ(on.infos.size(), 1u);
    // rfind with position 0 finds the text only at the very start, so a case may give just the
    // beginning of the message.
    EXPECT_EQ(on.infos[0].rfind(c.refused, 0), 0u) << on.infos[0];
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(on.text(c.entry), c.typed);
  }
}

// The KB list names each update by its title where a scan of this session found it; removing
// a line removes its key.
TEST_F(SettingsTab, TheKbListShowsTheTitlesTheScansKnew) {
  settings.save_excluded_windows_kbs({"5034441", "890830"});
  auto& a = make();
  // The titles arrive after the tab was built, so the list has to be refreshed before its lines
  // can show them.
  a._windows_kb_titles = {{"890830", "Tool zum Entfernen"}};
  a._refresh_settings_windows_exclude_list();
  EXPECT_EQ(ui.list_items[Role::settings_windows_exclude_listbox],
            (List{"5034441", "890830 - Tool zum Entfernen"}));
  ui.list_selected[Role::settings_windows_exclude_listbox] = 1;
  press(Role::settings_windows_exclude_listbox);
  EXPECT_EQ(settings.get_excluded_windows_kbs(), List{"5034441"});
  EXPECT_EQ(ui.list_items[Role::settings_windows_exclude_listbox], List{"5034441"});
}

TEST_F(SettingsTab, IdsThatDifferOnlyInCaseAreBothKeptAndTheListShowsThemSorted) {
  make();
  for (const char* id : {"mozilla.firefox", "Zoom.Zoom", "Mozilla.Firefox", "7zip.7zip"}) {
    type(Role::settings_exclude_entry, id);
    press(Role::settings_exclude_entry);
    EXPECT_EQ(ui.text(Role::settings_exclude_entry), "");
  }
  // The order goes by character code: digits, then capitals, then small letters. That puts
  // "Zoom.Zoom" before "mozilla.firefox" and keeps the two spellings of Firefox apart.
  const List sorted = {"7zip.7zip", "Mozilla.Firefox", "Zoom.Zoom", "mozilla.firefox"};
  EXPECT_EQ(settings.get_excluded_winget_ids(), sorted);
  EXPECT_EQ(ui.list_items[Role::settings_exclude_listbox], sorted);
}

TEST_F(SettingsTab, RemovingTakesTheSelectedLineAndNothingWithoutASelection) {
  settings.save_excluded_winget_sources({"msstore", "winget"});
  int saves = 0;
  // The original function is copied before it is replaced, so the wrapper calls the real one and
  // not itself. The copy also serves further down to change the store without being counted.
  auto save = settings.save_excluded_winget_sources;
  settings.save_excluded_winget_sources = [&saves, save](const List& l) {
    ++saves;
    save(l);
  };
  make();
  EXPECT_EQ(ui.list_items[Role::settings_source_listbox], (List{"msstore", "winget"}));

  press(Role::settings_source_listbox);  // nothing selected
  EXPECT_EQ(settings.get_excluded_winget_sources(), (List{"msstore", "winget"}));
  // The count shows that nothing was written at all; an unchanged list alone would also result
  // from saving the same values again.
  EXPECT_EQ(saves, 0);

  // The store gained an element the list box does not show yet (another tab saved it): the line's
  // text decides what goes, not its position in the store.
  save({"afirst", "msstore", "winget"});
  ui.list_selected[Role::settings_source_listbox] = 0;
  press(Role::settings_source_listbox);
  EXPECT_EQ(settings.get_excluded_winget_sources(), (List{"afirst", "winget"}));
  EXPECT_EQ(ui.list_items[Role::settings_source_listbox], (List{"afirst", "winget"}));
  // With the selection gone, pressing the button once more removes nothing.
  EXPECT_EQ(ui.list_selection(Role::settings_source_listbox), std::nullopt);
}

TEST_F(SettingsTab, TheRestorePointSwitchIsStoredAtEveryClickAndSurvivesARestart) {
  make();
  EXPECT_FALSE(ui.is_checked(Role::settings_restore_point_switch));
  const auto& click = element(Role::settings_restore_point_switch).command;
  ui.checked[Role::settings_restore_point_switch] = true;  // the switch flips before the command
  click();
  EXPECT_TRUE(settings.get_create_restore_point());
  {
    FakeUi second;
    // The new App starts with a new Ui, so the tick can only come from the shared settings.
    make(second);
    EXPECT_TRUE(second.is_checked(Role::settings_restore_point_switch));
    // Unticked there, and started once more.
    second.checked[Role::settings_restore_point_switch] = false;
    element(Role::settings_restore_point_switch, second).command();
    FakeUi third;
    make(third);
    EXPECT_FALSE(third.is_checked(Role::settings_restore_point_switch));
    // The App still works on third, which ends with this block, so it has to go first.
    app.reset();
  }
}

TEST_F(SettingsTab, ASwitchStateThatCannotBeStoredIsReportedAndTakenBack) {
  // Replaced before make(), since the App copies the port. The value in the store stays false,
  // which is what the switch has to show again after the failed click.
  settings.save_create_restore_point = [](bool) {
    throw std::runtime_error("Zugriff verweigert");
  };
  auto& a = make();
  ui.checked[Role::settings_restore_point_switch] = true;
  a.guarded(element(Role::settings_restore_point_switch).command);
  EXPECT_FALSE(ui.is_checked(Role::settings_restore_point_switch));
  EXPECT_EQ(ui.errors, List{"Zugriff verweigert"});
}

TEST_F(SettingsTab, AnUnreadableListIsReportedAndTheRestOfTheTabIsBuilt) {
  settings.save_excluded_winget_ids({"Git.Git"});
  // Reading the first list throws while the tab is being built. The checks below cover parts that
  // do not depend on it: the package list and the status of the task.
  settings.get_excluded_windows_kbs = []() -> List {
    throw std::runtime_error("Registrierung nicht lesbar");
  };
  make();
  EXPECT_EQ(ui.errors, List{"Registrierung nicht lesbar"});
  EXPECT_EQ(ui.list_items[Role::settings_exclude_listbox], List{"Git.Git"});
  EXPECT_EQ(ui.text(Role::settings_schedule_status), "Nicht eingerichtet.");
}

TEST_F(SettingsTab, TheHourOffersTwentyFourValuesAndStartsAtNineEveryTime) {
  scheduler.exists = true;  // a task at another hour changes nothing
  make();
  List hours;
  // The hours are two-digit texts from "00" to "23", so a choice has to be set in the same form,
  // as "07" and not "7".
  for (int h = 0; h < 24; ++h) hours.push_back((h < 10 ? "0" : "") + std::to_string(h));
  EXPECT_EQ(ui.choices[Role::settings_hour_combo], hours);
  EXPECT_EQ(ui.choice(Role::settings_hour_combo), "09");
  // A task is set up at 07 so that the next start has an hour it could have remembered; it shows
  // 09 nevertheless.
  ui.set_choice(Role::settings_hour_combo, "07");
  press(Role::settings_hour_combo, 0);
  FakeUi second;
  make(second);
  EXPECT_EQ(second.choice(Role::settings_hour_combo), "09");
}

TEST_F(SettingsTab, TheStatusShowsWhetherTheTaskExists) {
  scheduler.exists = true;
  make();
  EXPECT_EQ(ui.text(Role::settings_schedule_status), "Aktiv.");
  FakeUi second;
  scheduler.exists = false;
  make(second);
  EXPECT_EQ(second.text(Role::settings_schedule_status), "Nicht eingerichtet.");

  // Without a Task Scheduler wired in (other tabs' tests) the tab still builds.
  FakeUi third;
  // This App gets no settings_tab functions, and no worker is run for it: the status has to stand
  // as soon as the tab is selected.
  gui::AppServices s = services.services();
  gui::App bare(third, s);
  bare._on_built();
  bare._select_tab(TabKey::settings);
  EXPECT_EQ(third.text(Role::settings_schedule_status), "Nicht eingerichtet.");
}

TEST_F(SettingsTab, TheTaskIsAskedOnAWorkerOnlyOnceTheTabIsShownAndSaysSoMeanwhile) {
  scheduler.exists = true;
  // Put together by hand, because make() selects the tab and runs the workers at once, which would
  // hide the states checked here.
  gui::AppServices s = services.services();
  s.settings = settings;
  s.settings_tab = scheduler.port();
  app = std::make_unique<gui::App>(ui, s);
  app->_on_built();
  // Built and showing another tab: nothing asked, no schtasks run at the window's start.
  EXPECT_TRUE(scheduler.calls.empty());
  EXPECT_EQ(ui.text(Role::settings_schedule_status), "wird geprueft \u2026");
  app->_select_tab(TabKey::winget);
  EXPECT_TRUE(scheduler.calls.empty());
  // Shown: asked on a worker, never on the user-interface thread.
  app->_select_tab(TabKey::settings);
  EXPECT_TRUE(scheduler.calls.empty());
  EXPECT_EQ(ui.text(Role::settings_schedule_status), "wird geprueft \u2026");
  run_workers(ui);
  EXPECT_EQ(scheduler.calls, List{"query"});
  EXPECT_EQ(ui.text(Role::settings_schedule_status), "Aktiv.");
  // Shown again: the answer stands, nothing asked anew.
  app->_select_tab(TabKey::windows);
  app->_select_tab(TabKey::settings);
  EXPECT_TRUE(ui.workers.empty());

  // Two questions in flight (a change while the first is asked): the later one's answer stays,
  // whichever comes back first.
  scheduler.calls.clear();
  // A query reads scheduler.exists when its worker runs, not when it is queued. The flag is
  // therefore set right before each run: the second worker answers "no task", then the first one
  // answers "task exists". That late answer belongs to the older question and must not replace the
  // newer one.
  app->_refresh_schedule_status();
  scheduler.exists = false;
  app->_refresh_schedule_status();
  ASSERT_EQ(ui.workers.size(), 2u);
  auto first = std::move(ui.workers[0]);
  auto second = std::move(ui.workers[1]);
  // Moving the functions out leaves two empty ones behind, which a later run of the workers must
  // not call.
  ui.workers.clear();
  second();
  while (!app->run_posted()) {
  }
  scheduler.exists = true;
  first();
  while (!app->run_posted()) {
  }
  EXPECT_EQ(ui.text(Role::settings_schedule_status), "Nicht eingerichtet.");

  // A query that throws: the status says no task, the failure is reported.
  ui.errors.clear();
  gui::AppServices t = services.services();
  t.settings = settings;
  t.settings_tab = scheduler.port();
  t.settings_tab.is_scheduled_task_enabled = []() -> bool { throw std::runtime_error("schtasks fehlt"); };
  FakeUi other;
  app = std::make_unique<gui::App>(other, t);
  app->_on_built();
  app->_select_tab(TabKey::settings);
  run_workers(other);
  EXPECT_EQ(other.text(Role::settings_schedule_status), "Nicht eingerichtet.");
  EXPECT_EQ(other.errors, List{"schtasks fehlt"});
}

TEST_F(SettingsTab, EnablingAndDisablingLogTheMessageAndShowFailuresInABox) {
  // The expected texts are put together from the engine's own explanation, so they follow its
  // wording. The assertion below stops the test if the code is unknown, before any case uses the
  // explanation.
  const auto not_running = engine::explain_code(engine::CodeSource::ScheduledTask, "0x80041315");
  ASSERT_TRUE(not_running);
  // The log takes the scheduler's message alone, while the box puts a sentence in front of it. An
  // empty error means that no box may appear. The status follows the task itself, so a removal
  // that times out still leaves "Aktiv.".
  struct Case {
    const char* name;
    bool exists_before;
    std::optional<std::string> create_error, remove_error;
    std::size_t button;  // 0 enable, 1 disable
    std::string hour;
    std::string call, log, error, status;
  };
  const Case cases[] = {
      {"enable at 07", false, {}, {}, 0, "07", "create 7:0",
       "Taegliche Pruefung um 07:00 Uhr eingeplant.\n", "", "Aktiv."},
      {"enable at 00 replaces a task", true, {}, {}, 0, "00", "create 0:0",
       "Taegliche Pruefung um 00:00 Uhr eingeplant.\n", "", "Aktiv."},
      {"enable refused", false, "Zugriff verweigert.", {}, 0, "23", "create 23:0",
       "Zugriff verweigert.\n", "Konnte Aufgabe nicht einrichten:\nZugriff verweigert.",
       "Nicht eingerichtet."},
      {"disable", true, {}, {}, 1, "09", "remove", "Geplante Pruefung entfernt.\n", "",
       "Nicht eingerichtet."},
      {"disable without a task", false, {}, {}, 1, "09", "remove",
       "FEHLER: Das System kann die angegebene Datei nicht finden.\n",
       "Konnte Aufgabe nicht entfernen:\n"
       "FEHLER: Das System kann die angegebene Datei nicht finden.",
       "Nicht eingerichtet."},
      {"disable times out", true, {}, "Zeitueberschreitung nach 30s", 1, "09", "remove",
       "Zeitueberschreitung nach 30s\n",
       "Konnte Aufgabe nicht entfernen:\nZeitueberschreitung nach 30s", "Aktiv."},
      // A code of the Task Scheduler is explained after its text.
      {"enable while the service is off", false, "FEHLER: 0x80041315", {}, 0, "08", "create 8:0",
       "FEHLER: 0x80041315" + engine::explanation_log_suffix(not_running) + "\n",
       "Konnte Aufgabe nicht einrichten:\nFEHLER: 0x80041315" +
           engine::explanation_paragraph(not_running),
       "Nicht eingerichtet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Ui starts anew because element() always reads the first tab built on it; otherwise the
    // second case would press buttons that belong to the App of the first.
    ui = FakeUi{};
    scheduler = FakeScheduler{};
    scheduler.exists = c.exists_before;
    scheduler.create_error = c.create_error;
    scheduler.remove_error = c.remove_error;
    make();
    // Building the tab has already asked for the status once. That query is dropped here, so only
    // the calls caused by the button remain.
    scheduler.calls.clear();
    ui.log.clear();
    ui.set_choice(Role::settings_hour_combo, c.hour);
    press(Role::settings_hour_combo, c.button);
    run_workers(ui);
    // The operation, then the status asked anew.
    EXPECT_EQ(scheduler.calls, (List{c.call, "query"}));
    EXPECT_EQ(ui.log, c.log);
    EXPECT_EQ(ui.errors, c.error.empty() ? List{} : List{c.error});
    EXPECT_EQ(ui.text(Role::settings_schedule_status), c.status);
    // The App goes before the next round overwrites the Ui it works on.
    app.reset();
  }
}

}  // namespace

// The machine policy's entries: shown after the user's own, greyed and marked, never removed here,
// never written into the user's list.
struct ManagedCase {
  const char* name;
  Role listbox;
  // Replaces the getter with one that returns a fixed list, so it has to run before the App copies
  // the port. The user's own entries go through the normal save function into the store.
  std::function<void(gui::SettingsPort&, List)> manage;
  std::function<void(gui::SettingsPort&, List)> own;
};

const std::vector<ManagedCase>& managed_cases() {
  static const std::vector<ManagedCase> cases = {
      {"KBs", Role::settings_windows_exclude_listbox,
       [](gui::SettingsPort& s, List l) { s.get_managed_windows_kbs = [l] { return l; }; },
       [](gui::SettingsPort& s, List l) { s.save_excluded_windows_kbs(l); }},
      {"packages", Role::settings_exclude_listbox,
       [](gui::SettingsPort& s, List l) { s.get_managed_winget_ids = [l] { return l; }; },
       [](gui::SettingsPort& s, List l) { s.save_excluded_winget_ids(l); }},
      {"sources", Role::settings_source_listbox,
       [](gui::SettingsPort& s, List l) { s.get_managed_winget_sources = [l] { return l; }; },
       [](gui::SettingsPort& s, List l) { s.save_excluded_winget_sources(l); }},
  };
  return cases;
}

TEST_F(SettingsTab, ManagedEntriesAreShownGreyedAndMarkedAfterTheUsersOwn) {
  for (const ManagedCase& c : managed_cases()) {
    SCOPED_TRACE(c.name);
    settings = gui::memory_settings();
    c.own(settings, {"eigen", "beides"});
    c.manage(settings, {"beides", "verwaltet"});
    FakeUi on;
    make(on);
    // An entry both set is shown once, as managed: removing the user's copy would change nothing.
    EXPECT_EQ(on.list_items[c.listbox],
              (List{"eigen", "beides (durch Richtlinie)", "verwaltet (durch Richtlinie)"}));
    // The flags run parallel to the lines: only "eigen" can be removed, and "beides" counts as
    // managed although the user listed it too.
    EXPECT_EQ(on.list_greyed[c.listbox], (std::vector<bool>{false, true, true}));
  }
}

TEST_F(SettingsTab, RemovingAManagedEntryIsRefusedWithAMessageAndChangesNothing) {
  for (const ManagedCase& c : managed_cases()) {
    SCOPED_TRACE(c.name);
    // Each case starts with a new port, which also drops the managed getter set by the case
    // before. After the loop, settings is therefore the port of the last case, the sources.
    settings = gui::memory_settings();
    c.own(settings, {"eigen"});
    c.manage(settings, {"verwaltet"});
    FakeUi on;
    make(on);
    on.list_selected[c.listbox] = 1;
    for (const auto& e : on.settings_tabs.at(0).elements) {
      if (e.role == c.listbox) app->guarded(e.buttons.at(0).command);
    }
    ASSERT_EQ(on.infos.size(), 1u);
    EXPECT_EQ(on.infos[0], "Dieser Eintrag ist durch eine Richtlinie des Administrators vorgegeben "
                           "und kann hier nicht entfernt werden.");
    EXPECT_EQ(on.list_items[c.listbox], (List{"eigen", "verwaltet (durch Richtlinie)"}));
    // The user's own entry still goes.
    on.list_selected[c.listbox] = 0;
    for (const auto& e : on.settings_tabs.at(0).elements) {
      if (e.role == c.listbox) app->guarded(e.buttons.at(0).command);
    }
    EXPECT_EQ(on.list_items[c.listbox], (List{"verwaltet (durch Richtlinie)"}));
    // Still the one message from the refused attempt: removing the user's own entry adds no second
    // one.
    EXPECT_EQ(on.infos.size(), 1u);
  }
  // Nothing managed ever reached the user's lists.
  EXPECT_TRUE(settings.get_excluded_winget_sources().empty());
}

TEST_F(SettingsTab, AUserEntryThatOnlyLooksManagedIsRemovedAsUsual) {
  // The entry ends in the same words that mark managed lines. Whether a line is managed therefore
  // cannot be decided by its text.
  settings.save_excluded_winget_ids({"Paket (durch Richtlinie)"});
  make();
  ui.list_selected[Role::settings_exclude_listbox] = 0;
  press(Role::settings_exclude_listbox);
  EXPECT_TRUE(settings.get_excluded_winget_ids().empty());
  EXPECT_TRUE(ui.infos.empty());
}

TEST_F(SettingsTab, AManagedHourLocksTheDropDownAndMakesTheTaskAtThatHour) {
  settings.get_managed_silent_check_hour = [] { return std::optional<int>(6); };
  make();
  EXPECT_EQ(ui.choice(Role::settings_hour_combo), "06");
  // at() throws if the App never set the state of the drop-down, so a lock that was left out fails
  // here too.
  EXPECT_FALSE(ui.enabled.at(Role::settings_hour_combo));
  // Even a value forced into the drop-down does not count: the policy's hour does.
  ui.set_choice(Role::settings_hour_combo, "22");
  press(Role::settings_hour_combo, 0);
  // Searched for instead of compared as a whole, because the calls also contain the status query
  // made while the tab was shown.
  EXPECT_NE(std::find(scheduler.calls.begin(), scheduler.calls.end(), "create 6:0"),
            scheduler.calls.end());
  EXPECT_EQ(ui.choice(Role::settings_hour_combo), "06");
}

TEST_F(SettingsTab, AnUnreadableOrOutOfRangeManagedHourLeavesTheChoiceToTheUser) {
  // The values 24 and -1 lie just outside the valid hours 0 to 23; the third function fails
  // instead of returning one. All three must act as if no hour were managed.
  const std::vector<std::function<std::optional<int>()>> hours = {
      [] { return std::optional<int>(24); }, [] { return std::optional<int>(-1); },
      []() -> std::optional<int> { throw std::runtime_error("kaputt"); }};
  for (const auto& hour : hours) {
    settings = gui::memory_settings();
    settings.get_managed_silent_check_hour = hour;
    scheduler.calls.clear();
    FakeUi on;
    make(on);
    EXPECT_EQ(on.choice(Role::settings_hour_combo), "09");
    // No entry means the App never changed the state of the drop-down, neither locking nor
    // unlocking it.
    EXPECT_EQ(on.enabled.count(Role::settings_hour_combo), 0u);
  }
}
