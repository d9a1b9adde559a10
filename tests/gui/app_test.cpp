// App's window services, theme, tray and posting, against a recording Ui.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "gui/app.h"
#include "gui/help_text.h"
#include "gui/constants.h"
#include "gui/fake_ui.h"
#include "support/contrast.h"

namespace {

using gui::ColorProp;
using gui::Role;
using gui::TabKey;
using test_gui::FakeServices;
using test_gui::FakeUi;

// Drives a gui::App against a recording FakeUi and FakeServices, so each test calls an App method
// and then reads what reached the window or the system. Most tests start with make(), which builds
// the App and calls _on_built() by hand; run_posted() needs that App to exist. Posted work stays
// in App's queue until the test drains it, which lets a test look at the state before and after.
// The members are destroyed in reverse order, so the App goes before the Ui it was built on.
// Further tests check the pure helpers for geometry, placing, colours and help text without the
// fixture.
struct AppFixture : ::testing::Test {
  FakeUi ui;
  FakeServices settings;
  std::unique_ptr<gui::App> app;

  gui::App& make() {
    app = std::make_unique<gui::App>(ui, settings.services());
    app->_on_built();
    return *app;
  }
  // App::run_posted() may return false with work still queued, so this repeats until it reports an
  // empty queue. It stands in for the window's message loop handling one wake after another.
  void run_posted() {
    while (!app->run_posted()) {
    }
  }
};

// The refusal must leave the running job's status text and progress bar as they are, so both are
// checked again after the guard has shown its message.
TEST_F(AppFixture, BusyGuardRefusesWithoutTouchingStatusOrProgress) {
  auto& a = make();
  EXPECT_FALSE(a._guard_busy());
  EXPECT_TRUE(ui.infos.empty());

  a._set_busy(true, "Pruefe Programm-Updates ...");
  // The fake records each progress change as text, so comparing the whole vector also proves that
  // entering the busy state sent just one change.
  EXPECT_EQ(ui.progress, (std::vector<std::string>{"indeterminate 12"}));
  EXPECT_EQ(ui.text(Role::status_label), "Pruefe Programm-Updates ...");

  EXPECT_TRUE(a._guard_busy());
  EXPECT_EQ(ui.infos, (std::vector<std::string>{"Es laeuft bereits ein Vorgang - bitte warten."}));
  EXPECT_EQ(ui.text(Role::status_label), "Pruefe Programm-Updates ...");
  EXPECT_EQ(ui.progress.size(), 1u);

  // Leaving the busy state without a text keeps the last one standing.
  a._set_busy(false);
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(ui.progress.back(), "determinate 0");
  EXPECT_EQ(ui.text(Role::status_label), "Pruefe Programm-Updates ...");
  a._set_busy(false, "Fertig.");
  EXPECT_EQ(ui.text(Role::status_label), "Fertig.");
}

// Calls the notice three times on one App: with the default button, without it, and with it again.
// The last call matters because the button has to come back after having been hidden.
TEST_F(AppFixture, RebootNoticeShowsBannerAndButtonAsAsked) {
  auto& a = make();
  EXPECT_FALSE(ui.is_visible(Role::reboot_banner));

  a._show_reboot_notice("Neustart erforderlich.");
  EXPECT_EQ(ui.text(Role::reboot_label), "Hinweis: Neustart erforderlich.");
  EXPECT_TRUE(ui.is_visible(Role::reboot_banner));
  EXPECT_TRUE(ui.is_visible(Role::reboot_btn));

  a._show_reboot_notice("Upgrade laeuft.", false);
  EXPECT_EQ(ui.text(Role::reboot_label), "Hinweis: Upgrade laeuft.");
  EXPECT_TRUE(ui.is_visible(Role::reboot_banner));
  EXPECT_FALSE(ui.is_visible(Role::reboot_btn));

  a._show_reboot_notice("Wieder mit Knopf.", true);
  EXPECT_TRUE(ui.is_visible(Role::reboot_btn));

  // The banner is shown once; later notices only change what is in it.
  const auto shows = std::count(ui.window_calls.begin(), ui.window_calls.end(),
                                "show " + std::to_string(int(Role::reboot_banner)));
  EXPECT_EQ(shows, 1);
}

// A stored geometry counts only if the whole string is WxH followed by two signed offsets;
// anything else gives the default 980x720. A leading space, a trailing line break or a doubled
// sign such as "+-8" is enough to refuse it, while "1200x800-10-20" is taken unchanged.
TEST(AppGeometry, OnlyTheFullFormIsTaken) {
  struct Case {
    // Nothing stored (nullopt) and an empty stored string are separate cases, and both must lead
    // to the default size.
    std::optional<std::string> stored;
    std::string expected;
  } cases[] = {
      {"1200x800+100+50", "1200x800+100+50"},
      {"1200x800-10+-0", "980x720"},
      {"1200x800-10-20", "1200x800-10-20"},
      {"1200x800", "980x720"},
      {"1936x1048+-8+-8", "980x720"},
      {" 1200x800+1+1", "980x720"},
      {"1200x800+1+1\n", "980x720"},
      {"axb+1+1", "980x720"},
      {"", "980x720"},
      {std::nullopt, "980x720"},
  };
  for (const auto& c : cases) {
    FakeUi ui;
    FakeServices s;
    s.geometry = c.stored;
    gui::App app(ui, s.services());
    EXPECT_EQ(app._startup_geometry(), c.expected) << c.stored.value_or("(none)");
  }
  // Parsing splits the same text into numbers, and the sign belongs to the offset: "-10+50"
  // becomes the point (-10, 50).
  const auto g = gui::parse_geometry("1200x800-10+50");
  EXPECT_EQ(g.width, 1200);
  EXPECT_EQ(g.height, 800);
  ASSERT_TRUE(g.position);
  EXPECT_EQ(*g.position, (gui::Point{-10, 50}));
  // The parser also takes a size alone, unlike the check on the stored value, and leaves the
  // position unset. The default "980x720" has this form.
  EXPECT_FALSE(gui::parse_geometry("980x720").position);
}

TEST_F(AppFixture, ExportRefusesAnEmptyLogWithoutADialog) {
  auto& a = make();
  // The lines pile up in one log over the three passes, so the later passes also prove that
  // several blank lines together still count as empty.
  for (const std::string line : {"", "\n", "  \t\r "}) {
    a._log(line);
    // Messages of the pass before are dropped here, so the comparison below sees only this pass's
    // refusal.
    ui.infos.clear();
    a._export_log();
    EXPECT_EQ(ui.infos, (std::vector<std::string>{"Das Protokoll ist leer."}));
    EXPECT_TRUE(ui.save_requests.empty());
  }
}

// A window left open for weeks: the export keeps the newest lines up to its bound, says how many
// older ones it gave up, and never loses one of the newest.
TEST_F(AppFixture, TheExportOfALongSessionGivesUpItsOldestLinesAndSaysSo) {
  auto& a = make();
  const std::string filler(1000, 'x');
  // Each line is 1000 filler bytes plus at least one digit and a line break, so 1002 bytes or
  // more. Dividing the bound by 1001 and adding 50 therefore gives more text than the bound
  // allows, and some lines have to go.
  const std::size_t lines = gui::EXPORT_LOG_MAX_BYTES / 1001 + 50;
  // The running number in front of the filler identifies each line, and since it starts at 0, the
  // number of lines given up equals the number of the first line kept.
  for (std::size_t i = 0; i < lines; ++i) a.post_log(std::to_string(i) + filler);
  while (!a.run_posted()) {
  }
  const std::string text = a.export_log_text();
  // The extra 200 bytes leave room for the note about dropped lines, which comes on top of the
  // kept text.
  EXPECT_LE(text.size(), gui::EXPORT_LOG_MAX_BYTES + 200);
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_EQ(first.rfind("(", 0), 0u) << first;
  EXPECT_NE(first.find(" aeltere Zeilen dieser Sitzung sind nicht mehr enthalten.)"),
            std::string::npos);
  // The note starts with "(" and the count, so the parse begins at the second character and stops
  // at the blank after the digits.
  const std::size_t dropped = std::stoul(first.substr(1));
  EXPECT_GT(dropped, 0u);
  // The first line kept is the one after the last given up; the newest is there.
  const std::size_t second = text.find('\n') + 1;
  EXPECT_EQ(text.substr(second, text.find('x', second) - second), std::to_string(dropped));
  EXPECT_NE(text.find(std::to_string(lines - 1) + filler + "\n"), std::string::npos);
}

// The two empty lines logged last must vanish from the file, while the line break after the last
// real line stays. The LF of the log becomes CRLF on the way out.
TEST_F(AppFixture, ExportWritesTrimmedUtf8WithCrLfAndOneFinalLineBreak) {
  auto& a = make();
  a._log("Suche nach Programm-Updates ...");
  a._log("Größe: 12 MB – fertig");
  a._log("");
  a._log("");
  ui.save_answer = "C:\\Users\\x\\Corvane_Protokoll_2026-03-07.txt";
  a._export_log();

  ASSERT_EQ(ui.save_requests.size(), 1u);
  const auto& r = ui.save_requests[0];
  EXPECT_EQ(r.title, "Protokoll exportieren");
  EXPECT_EQ(r.initial_file, "Corvane_Protokoll_2026-03-07.txt");
  EXPECT_EQ(r.default_extension, ".txt");
  ASSERT_EQ(r.file_types.size(), 2u);
  EXPECT_EQ(r.file_types[0].name, "Textdatei");
  EXPECT_EQ(r.file_types[0].pattern, "*.txt");
  EXPECT_EQ(r.file_types[1].name, "Alle Dateien");
  EXPECT_EQ(r.file_types[1].pattern, "*.*");

  // The expected text is spelled as UTF-8 bytes, so it doesn't depend on the encoding of the
  // source. The literal is split after \x9F because a hex escape takes all hex digits that follow,
  // and the "e" of the word would become part of it.
  EXPECT_EQ(settings.written.at(*ui.save_answer),
            "Suche nach Programm-Updates ...\r\nGr\xC3\xB6\xC3\x9F" "e: 12 MB \xE2\x80\x93 fertig\r\n");
  EXPECT_EQ(ui.infos, (std::vector<std::string>{"Protokoll gespeichert unter:\n" + *ui.save_answer}));

  // The text as a Windows edit control holds it, and stray CRs, end the same way.
  EXPECT_EQ(gui::_export_text("a\r\nb\rc\n\r\n \r\n"), "a\r\nb\r\nc\r\n");
}

// A cancelled dialog must end silently, with no file, message or error. A failed write must show
// the reason and must not report success as well.
TEST_F(AppFixture, ExportCancelledOrFailed) {
  auto& a = make();
  a._log("eine Zeile");
  ui.save_answer = std::nullopt;
  a._export_log();
  EXPECT_TRUE(settings.written.empty());
  EXPECT_TRUE(ui.infos.empty());
  EXPECT_TRUE(ui.errors.empty());

  ui.save_answer = "X:\\gesperrt.txt";
  // This is set after make(), so the App's services have to look at the fake when they are called,
  // not when they were handed over.
  settings.write_error = "Zugriff verweigert";
  a._export_log();
  EXPECT_EQ(ui.errors,
            (std::vector<std::string>{"Protokoll konnte nicht gespeichert werden:\nZugriff verweigert"}));
  EXPECT_TRUE(ui.infos.empty());
  EXPECT_EQ(ui.log, "eine Zeile\n");  // an export never changes the log
}

TEST_F(AppFixture, ThemeRoundTripRestoresExactlyTheLightColours) {
  // Has to come before make(), because _on_built() colours only widgets that exist at that moment.
  ui.existing.insert(Role::manual_updates_listbox);
  auto& a = make();
  // A copy, not a reference: the toggles below overwrite ui.colors, and the whole map is compared
  // with this state at the end.
  const auto light = ui.colors;
  EXPECT_EQ(light.at({Role::status_label, ColorProp::foreground}), "#555555");
  EXPECT_EQ(light.at({Role::output, ColorProp::background}), "white");
  EXPECT_EQ(light.at({Role::output, ColorProp::foreground}), "black");
  EXPECT_EQ(light.at({Role::statusbar_frame, ColorProp::background}), "#e8edf1");
  EXPECT_EQ(ui.lists.at(Role::windows_list)->canvas_bg(), "white");
  // Widgets that are not built are skipped, not invented.
  EXPECT_EQ(light.count({Role::settings_canvas, ColorProp::background}), 0u);

  // A tab other than the first is selected and the banner is shown before the switch, so that the
  // recolouring meets a state that differs from the one at the start.
  a._select_tab(TabKey::cleanup);
  a._show_reboot_notice("x");
  a._toggle_dark_mode(true);
  EXPECT_EQ(ui.theme, gui::UI_THEME_DARK);
  // Each toggle stores the new mode exactly once; the start itself stores nothing, or this vector
  // would have a further entry.
  EXPECT_EQ(settings.dark_saves, (std::vector<bool>{true}));
  EXPECT_EQ(ui.colors.at({Role::statusbar_frame, ColorProp::background}), "#333333");
  EXPECT_EQ(ui.colors.at({Role::status_label, ColorProp::foreground}), "#e6e6e6");
  EXPECT_EQ(ui.colors.at({Role::output, ColorProp::background}), "#282828");
  EXPECT_EQ(ui.colors.at({Role::manual_updates_listbox, ColorProp::foreground}), "#e6e6e6");
  EXPECT_EQ(ui.colors.at({Role::tabs_col, ColorProp::background}), "#2a2a2a");
  EXPECT_EQ(ui.colors.at({Role::reboot_banner, ColorProp::background}), "#4d4326");
  EXPECT_EQ(ui.colors.at({Role::reboot_label, ColorProp::foreground}), "#f0d878");
  EXPECT_EQ(ui.lists.at(Role::winget_list)->canvas_bg(), "#282828");
  // The selected tab keeps its highlight, in the dark colours.
  EXPECT_EQ(ui.tab_styles.at(TabKey::cleanup).background, "#3d3d3d");
  EXPECT_TRUE(ui.tab_styles.at(TabKey::cleanup).bold);
  EXPECT_EQ(ui.tab_styles.at(TabKey::windows).background, "#2a2a2a");
  EXPECT_EQ(ui.tab_styles.at(TabKey::windows).foreground, "#e6e6e6");
  EXPECT_EQ(a.current_tab(), TabKey::cleanup);

  a._toggle_dark_mode(false);
  EXPECT_EQ(ui.theme, gui::UI_THEME_LIGHT);
  // Comparing whole maps catches a colour that wasn't set back and also one that only the dark
  // pass added.
  EXPECT_EQ(ui.colors, light);
  EXPECT_EQ(ui.lists.at(Role::windows_list)->canvas_bg(), "white");
  EXPECT_EQ(ui.tab_styles.at(TabKey::cleanup).background, "#d3e6f2");
  EXPECT_EQ(ui.tab_styles.at(TabKey::cleanup).foreground, "black");
  EXPECT_EQ(ui.tab_styles.at(TabKey::settings).background, "#eef1f3");
  EXPECT_FALSE(ui.tab_styles.at(TabKey::settings).bold);
  EXPECT_EQ(settings.dark_saves, (std::vector<bool>{true, false}));
}

// _on_built() is deliberately not called here. The colour pass then finds no widget at all and
// must do nothing instead of failing.
TEST(AppTheme, StartsInTheStoredModeAndIsSafeBeforeAnythingIsBuilt) {
  FakeUi ui;
  ui.existing.clear();
  FakeServices s;
  s.dark = true;
  gui::App app(ui, s.services());
  EXPECT_TRUE(app.dark_mode());
  app._apply_manual_theme_colors();
  EXPECT_TRUE(ui.colors.empty());
  EXPECT_TRUE(ui.tab_styles.empty());  // no tab selected yet: no labels touched
}

TEST_F(AppFixture, SelectingATabRaisesItsPageAndRecoloursEveryLabel) {
  auto& a = make();
  EXPECT_EQ(ui.raised, TabKey::windows);
  a._select_tab(TabKey::settings);
  EXPECT_EQ(ui.raised, TabKey::settings);
  // Every label is checked, not just the new one, since the label of the tab left behind has to
  // lose its bold type and its highlight.
  for (TabKey k : gui::TAB_ORDER) {
    const auto& st = ui.tab_styles.at(k);
    EXPECT_EQ(st.bold, k == TabKey::settings);
    EXPECT_EQ(st.background, k == TabKey::settings ? "#d3e6f2" : "#eef1f3");
    EXPECT_EQ(st.foreground, "black");
  }
}

// A Ui that builds each tab but the first when it is first needed, as the real window does.
struct OnDemandUi : FakeUi {
  bool builds_tabs_on_demand() const override { return true; }
};

// Runs two Apps through the same steps, one with all tabs built at the start and one building them
// on selection, and compares what their fakes recorded. State set before a tab exists, such as the
// busy state or the theme, has to be applied again when that tab is built.
TEST(AppTabsOnDemand, ATabBuiltWhenFirstSelectedEndsAsIfBuiltAtTheStart) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    FakeServices eager_settings, lazy_settings;
    eager_settings.dark = lazy_settings.dark = dark;
    FakeUi eager;
    OnDemandUi lazy;
    // The cast gives both list entries the same type; a braced list of FakeUi* and OnDemandUi* has
    // no common type to deduce.
    for (FakeUi* ui : {&eager, static_cast<FakeUi*>(&lazy)}) {
      ui->existing.insert(Role::manual_updates_listbox);
    }
    gui::App a(eager, eager_settings.services());
    gui::App b(lazy, lazy_settings.services());
    a._on_built();
    b._on_built();
    // At the start only the Windows tab is there.
    ASSERT_EQ(lazy.update_tabs.size(), 1u);
    EXPECT_EQ(lazy.update_tabs[0].list_attr, Role::windows_list);
    // The listbox is marked as existing, yet it has no colour so far: colouring skips the widgets
    // of a tab that isn't built.
    EXPECT_EQ(lazy.colors.count({Role::manual_updates_listbox, ColorProp::background}), 0u);
    for (TabKey k : {TabKey::winget, TabKey::cleanup, TabKey::history, TabKey::settings}) {
      EXPECT_FALSE(b._tab_built(k)) << gui::tab_label(k);
    }
    // A scan running while the program tab is built: its buttons come disabled.
    b._set_busy(true, "Suche laeuft …");
    a._set_busy(true, "Suche laeuft …");
    for (TabKey k : {TabKey::winget, TabKey::cleanup, TabKey::history, TabKey::settings}) {
      b._select_tab(k);
      a._select_tab(k);
      EXPECT_TRUE(b._tab_built(k)) << gui::tab_label(k);
    }
    // Two requests in total: the Windows tab from the start and the program tab from its
    // selection. The other three pages don't go through this builder.
    EXPECT_EQ(lazy.update_tabs.size(), 2u) << "each tab is built once";
    EXPECT_EQ(lazy.colors, eager.colors);
    EXPECT_EQ(lazy.enabled, eager.enabled);
    // Equal maps alone would also pass if both Apps had left the button enabled, so the value
    // itself is checked too.
    EXPECT_EQ(lazy.enabled.at(Role::winget_scan_btn), false);
    EXPECT_EQ(lazy.texts, eager.texts);
    EXPECT_EQ(lazy.lists.at(Role::winget_list)->canvas_bg(),
              eager.lists.at(Role::winget_list)->canvas_bg());
  }
}

TEST(AppTabsOnDemand, EveryRoleOfATabPageNamesItsTab) {
  EXPECT_EQ(gui::tab_of_role(Role::status_label), std::nullopt);
  EXPECT_EQ(gui::tab_of_role(Role::windows_list), TabKey::windows);
  EXPECT_EQ(gui::tab_of_role(Role::winget_last_scan_label), TabKey::winget);
  EXPECT_EQ(gui::tab_of_role(Role::cleanup_summary_label), TabKey::cleanup);
  EXPECT_EQ(gui::tab_of_role(Role::history_search_entry), TabKey::history);
  EXPECT_EQ(gui::tab_of_role(Role::settings_install_policy_note), TabKey::settings);
  // What each tab's build makes (the eager fake records it) is on that tab.
  FakeUi ui;
  FakeServices settings;
  gui::App app(ui, settings.services());
  app._on_built();
  for (const auto& [role, list] : ui.lists) {
    EXPECT_TRUE(gui::tab_of_role(role).has_value()) << static_cast<int>(role);
  }
  for (Role role : ui.existing) {
    // Relies on the order of the Role enum: the window's own roles come first and end with
    // reboot_btn. A new role for the window itself has to be placed before that one, or this loop
    // will ask it for a tab.
    if (role <= Role::reboot_btn) continue;  // the window's own
    EXPECT_TRUE(gui::tab_of_role(role).has_value()) << static_cast<int>(role);
  }
}

// Every text colour of the plain widgets against the background its widget gets in the same mode,
// and the tab labels on both of their backgrounds.
TEST(ThemeTable, EveryTextReadsAtLeastFourAndAHalfToOneInBothModes) {
  const auto& table = gui::manual_theme_colors();
  for (const bool dark : {false, true}) {
    auto pick = [dark](const gui::ThemeColor& c) { return dark ? c.dark : c.light; };
    for (const auto& fg : table) {
      if (fg.prop != gui::ColorProp::foreground) continue;
      // Finds the background entry of the same role, because a text colour can be judged only
      // against the surface it is drawn on.
      const auto bg = std::find_if(table.begin(), table.end(), [&](const gui::ThemeColor& c) {
        return c.role == fg.role && c.prop == gui::ColorProp::background;
      });
      // Must stop the test, since the iterator is dereferenced below. It also makes a text colour
      // without a background entry of its own an error in the table.
      ASSERT_NE(bg, table.end()) << "a text colour without its background, role "
                                 << static_cast<int>(fg.role);
      EXPECT_GE(test_support::contrast_ratio(pick(fg), pick(*bg)), 4.5)
          << pick(fg) << " on " << pick(*bg) << (dark ? " (dunkel)" : " (hell)");
    }
  }
  // The colours of the tab labels reach the Ui as tab styles, not through the widget colours, so
  // their pairs are written out here.
  for (const auto& [fg, bg] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"black", gui::TAB_SIDEBAR_BG}, {"black", gui::TAB_ACTIVE_BG},
           {gui::TEXT_FG_DARK, gui::TAB_SIDEBAR_BG_DARK}, {gui::TEXT_FG_DARK, gui::TAB_ACTIVE_BG_DARK},
           {"white", gui::HALVORN_BLUE}}) {
    EXPECT_GE(test_support::contrast_ratio(fg, bg), 4.5) << fg << " on " << bg;
  }
}

TEST_F(AppFixture, MinimisingTwiceGivesOneTrayIcon) {
  auto& a = make();
  // The window isn't iconified yet, so the call must not add an icon.
  a._on_minimize();  // an unmap that is not a minimise (a widget hidden)
  EXPECT_EQ(ui.tray_icons, 0);

  ui.iconified = true;
  a._on_minimize();
  a._on_minimize();
  EXPECT_EQ(ui.tray_icons, 1);
  EXPECT_TRUE(ui.withdrawn);
  const auto& r = ui.tray_adds.at(0);
  EXPECT_EQ(r.name, "Corvane");
  EXPECT_EQ(r.tooltip, "Corvane – noch nicht nach Updates gesucht");
  EXPECT_EQ(r.fallback_fill, "#004265");
  // Stops the test if the menu is shorter, because the entries are read by index below and one
  // command is run.
  ASSERT_EQ(r.menu.size(), 3u);
  EXPECT_EQ(r.menu[0].label, "Öffnen");
  EXPECT_EQ(r.menu[1].label, "Jetzt suchen");
  EXPECT_EQ(r.menu[2].label, "Beenden");

  // "Öffnen" only schedules the restore; the icon goes when the window is shown again.
  r.menu[0].command();
  EXPECT_FALSE(std::count(ui.window_calls.begin(), ui.window_calls.end(), "restore"));
  run_posted();
  EXPECT_EQ(ui.window_calls.back(), "restore");
  // The test plays the window's map event itself. The second call further down must find no icon
  // left to remove, so the count stays at 0.
  a._on_map();
  EXPECT_EQ(ui.tray_icons, 0);
  EXPECT_FALSE(a.has_tray_icon());
  a._on_map();
  EXPECT_EQ(ui.tray_icons, 0);
}

TEST_F(AppFixture, TrayQuitStoresTheGeometryAndCloses) {
  auto& a = make();
  ui.iconified = true;
  a._on_minimize();
  // As with the restore entry, the menu command only posts its work: the window still exists right
  // after the call and is destroyed when the queue runs.
  ui.tray_adds.at(0).menu[2].command();
  EXPECT_FALSE(ui.destroyed);
  run_posted();
  EXPECT_TRUE(ui.destroyed);
  EXPECT_EQ(ui.tray_icons, 0);
  EXPECT_EQ(settings.geometry_saves, (std::vector<std::string>{"1000x700+40+30"}));
}

// Withdrawing the window before an icon exists would leave the user no way back to it, so a failed
// icon has to keep it merely minimised.
TEST_F(AppFixture, WithoutATrayIconTheWindowStaysReachable) {
  auto& a = make();
  ui.tray_fails = true;
  ui.iconified = true;
  a._on_minimize();
  EXPECT_FALSE(ui.withdrawn);
  EXPECT_FALSE(a.has_tray_icon());
}

TEST_F(AppFixture, ClosingStoresTheGeometryEvenWhenStoringFails) {
  auto& a = make();
  a._on_close();
  EXPECT_EQ(settings.geometry_saves, (std::vector<std::string>{"1000x700+40+30"}));
  EXPECT_TRUE(ui.destroyed);

  FakeUi ui2;
  gui::AppServices s = settings.services();
  // Only this copy of the services throws. The error from storing must not leave _on_close() and
  // must not keep the window from being destroyed.
  s.save_geometry = [](const std::string&) { throw std::runtime_error("Registry"); };
  gui::App b(ui2, s);
  b._on_close();
  EXPECT_TRUE(ui2.destroyed);
}

TEST(AppPlacing, CentredAndClampedToTheWorkArea) {
  // A Rect holds left, top, right and bottom, not a size, as the parents in the cases show: {100,
  // 100, 1100, 800} is 1000 wide and 700 high.
  const gui::Rect work{0, 0, 1920, 1040};
  struct Case {
    const char* what;
    // The dialog starts at the parent's edge plus half the difference in size, rounded down. For
    // the first case x is 100 + (1000 - 401) / 2 = 399. In the third, (100 - 201) / 2 is -50.5 and
    // must become -51, giving 149; plain integer division would cut it to -50.
    gui::Rect parent;
    gui::Size dialog;
    // The dialog is pushed back inside this area. In "too far right", x would be 1850 and becomes
    // 1920 - 400 = 1520. The limit at the left and top wins over the one at the right and bottom,
    // so a dialog larger than the area starts at its upper left corner. Without an area the
    // 1920x1080 screen takes its place.
    std::optional<gui::Rect> area;
    // The title bar's height is taken off the lower limit in addition to the dialog's own: 1040 -
    // 300 - 30 = 710. A height of 0 is replaced by 32, which gives 708.
    int title;
    gui::Point expected;
  } cases[] = {
      {"centred", {100, 100, 1100, 800}, {401, 301}, work, 31, {399, 299}},
      {"odd halves round down", {0, 0, 11, 11}, {0, 0}, work, 31, {5, 5}},
      {"negative halves round down", {200, 200, 300, 300}, {201, 101}, work, 31, {149, 199}},
      {"too far right", {1700, 100, 2400, 800}, {400, 300}, work, 31, {1520, 300}},
      {"too low keeps the title bar", {100, 900, 1100, 1600}, {400, 300}, work, 30, {400, 710}},
      {"taller than the work area", {100, 100, 1100, 800}, {400, 1200}, work, 30, {400, 0}},
      {"wider than the work area", {100, 100, 1100, 800}, {2000, 300}, work, 30, {0, 300}},
      {"no title bar counts 32", {100, 900, 1100, 1600}, {400, 300}, work, 0, {400, 708}},
      {"no work area: the screen", {100, 900, 1100, 1600}, {400, 300}, std::nullopt, 30, {400, 750}},
      {"work area not at 0", {-500, -500, 0, 0}, {200, 100}, gui::Rect{0, 40, 1920, 1080}, 30,
       {0, 40}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gui::center_over_parent(c.parent, c.dialog, c.area, {1920, 1080}, c.title),
              c.expected)
        << c.what;
  }
  // The help window is centred the same way but may leave the screen.
  EXPECT_EQ(gui::help_position({1700, 900, 2400, 1600}, {400, 301}), (gui::Point{1850, 1099}));
  // Here the halves are rounded down too, (100 - 201) / 2 = -50.5 to -51, but the negative result
  // stays because no limit is applied.
  EXPECT_EQ(gui::help_position({0, 0, 100, 100}, {201, 201}), (gui::Point{-51, -51}));
}

TEST_F(AppFixture, CenterOverParentMovesTheDialog) {
  struct FakeDialog : gui::Dialog {
    // Starts at a point the placing can't produce here, so a dialog that was never moved can't
    // pass for one placed at the top.
    gui::Point moved{-1, -1};
    gui::Size size() const override { return {400, 2000}; }
    int title_bar_height() const override { return 30; }
    void move_to(gui::Point p) override { moved = p; }
  } dlg;
  auto& a = make();
  a._center_over_parent(dlg);
  // The fake's window lies at 40, 30 and measures 1000x700, so x is 40 + (1000 - 400) / 2 = 340.
  // The dialog is 2000 high, far more than the window, so its y would be negative and is held at
  // 0.
  EXPECT_EQ(dlg.moved, (gui::Point{340, 0}));
}

TEST_F(AppFixture, RestartAsksFirstAndShowsAFailure) {
  auto& a = make();
  ui.answer_yes = false;
  a._restart_computer();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            "Der Computer wird jetzt neu gestartet. Alle offenen Programme werden geschlossen, "
            "nicht gespeicherte Arbeit geht verloren.\n\nJetzt neu starten?");
  EXPECT_EQ(settings.restarts, 0);

  ui.answer_yes = true;
  a._restart_computer();
  EXPECT_EQ(settings.restarts, 1);
  EXPECT_TRUE(ui.errors.empty());

  // Replaces the fake's restart after the App was built; the failure has to end in an error
  // message instead of leaving _restart_computer().
  settings.restart = [] { throw engine::RuntimeFailure("shutdown: Zugriff verweigert"); };
  a._restart_computer();
  EXPECT_EQ(ui.errors, (std::vector<std::string>{
                           "Neustart konnte nicht ausgeloest werden:\nshutdown: Zugriff verweigert"}));
}

TEST_F(AppFixture, PostedCallsAndLogLinesRunInOrderWithLinesBatched) {
  auto& a = make();
  std::vector<std::string> order;
  a.post_log("eins");
  a.post_log("zwei");
  // The call copies the log at the moment it runs. It must see both lines posted before it and not
  // "drei", so waiting lines have to be written out before a call is made.
  a.post([&] { order.push_back("call:" + ui.log); });
  a.post_log("drei");
  EXPECT_EQ(ui.wakes, 1);  // one message for all of it
  run_posted();
  EXPECT_EQ(order, (std::vector<std::string>{"call:eins\nzwei\n"}));
  EXPECT_EQ(ui.log, "eins\nzwei\ndrei\n");
  // One append holds "eins" and "zwei", the other "drei": the call between them splits the batch.
  EXPECT_EQ(ui.appends.size(), 2u);

  // A flood from a worker thread arrives complete, in order, in few appends.
  ui.appends.clear();
  ui.log.clear();
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) a.post_log("Zeile " + std::to_string(i));
  });
  // Joined before draining, so the whole flood is queued and only this thread touches the fake's
  // log.
  worker.join();
  run_posted();
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "Zeile " + std::to_string(i) + "\n";
  EXPECT_EQ(ui.log, expected);
  // 20000 / 100 allows 200 appends, which means at least 100 lines in each on average.
  EXPECT_LE(ui.appends.size(), 20000u / 100);
  EXPECT_GE(ui.wakes, 2);
}

// A posted call that opens a modal dialog runs the dialog's message loop, which is where everything
// posted after it has to run until the user closes the dialog.
TEST_F(AppFixture, PostedWorkGoesOnWhileAPostedCallWaitsInAModalLoop) {
  auto& a = make();
  std::vector<std::string> order;
  int wakes_inside = 0;
  a.post([&] {
    order.push_back("dialog open");
    // Read before the inner post, so a wake counted here can't come from that post. It has to be
    // the one asked for on behalf of the work still queued behind this call.
    wakes_inside = ui.wakes;
    // What a worker posts while the dialog is open.
    a.post([&] { order.push_back("posted meanwhile"); });
    // The dialog's own loop hands the window its messages; the wake among them runs the queue.
    while (!a.run_posted()) {
    }
    order.push_back("dialog closed");
  });
  // Queued behind the dialog call, so it must run first in the inner loop, ahead of what is posted
  // while the dialog is open. This needs a run_posted() that can be entered again from inside a
  // posted call.
  a.post([&] { order.push_back("queued before"); });
  const int wakes_before = ui.wakes;
  run_posted();
  EXPECT_EQ(order, (std::vector<std::string>{"dialog open", "queued before", "posted meanwhile",
                                             "dialog closed"}));
  EXPECT_GT(wakes_inside, wakes_before) << "the rest of the queue asked for its own wake";
}

TEST_F(AppFixture, FailuresAtTheBoundariesAreLoggedAndShown) {
  auto& a = make();
  a.post([] { throw engine::TimeoutFailure("Zeitueberschreitung nach 30s"); });
  // Proves that the exception from the call before doesn't stop the queue.
  a.post([&] { a._log("danach"); });
  run_posted();
  // The log line gets a prefix for the kind of failure, while the error box shows the bare
  // message.
  EXPECT_EQ(ui.log, "Zeitueberschreitung: Zeitueberschreitung nach 30s\ndanach\n");
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"Zeitueberschreitung nach 30s"}));

  ui.log.clear();
  ui.errors.clear();
  ui.workers.clear();
  a.start_worker([] { throw engine::RuntimeFailure("winget fehlt"); });
  ASSERT_EQ(ui.workers.size(), 1u);
  // The fake only collects workers, so the test runs this one on a real thread. An exception that
  // left the thread's function would end the process, so the App has to catch it inside the worker
  // and post the report.
  std::thread t(ui.workers[0]);
  t.join();
  EXPECT_TRUE(ui.log.empty());  // nothing touches the window from the worker itself
  run_posted();
  EXPECT_EQ(ui.log, "Laufzeitfehler: winget fehlt\n");
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"winget fehlt"}));

  // An int isn't derived from std::exception, so only a catch for every type can turn it into an
  // error message. It adds a second error to the one from the worker.
  a.guarded([] { throw 7; });
  EXPECT_EQ(ui.errors.size(), 2u);
}

TEST_F(AppFixture, BothUpdateTabsGetTheirToolbarsAndLists) {
  make();
  ASSERT_EQ(ui.update_tabs.size(), 2u);
  // Lists the left buttons in order and then the primary one, marked with "| ", so that one
  // comparison covers texts, order and grouping.
  auto labels = [](const gui::UpdateTabRequest& r) {
    std::vector<std::string> l;
    for (const auto& b : r.left_buttons) l.push_back(b.label);
    l.push_back("| " + r.primary.label);
    return l;
  };
  const auto& w = ui.update_tabs[0];
  EXPECT_EQ(w.parent, TabKey::windows);
  EXPECT_EQ(labels(w), (std::vector<std::string>{"Suchen", "Suchen online", "Abbrechen",
                                                 "Alle auswaehlen", "Keine auswaehlen",
                                                 "Ausschliessen", "| Ausgewaehlte installieren"}));
  EXPECT_EQ(w.list_attr, Role::windows_list);
  ASSERT_EQ(w.columns.size(), 3u);
  EXPECT_EQ(w.columns[0].title, "Titel");
  EXPECT_EQ(w.columns[1].width_px, 90);
  EXPECT_EQ(w.columns[2].anchor, gui::Anchor::e);
  ASSERT_EQ(w.context_menu.size(), 2u);
  EXPECT_EQ(w.context_menu[0].label, "Ausschliessen");
  EXPECT_EQ(w.context_menu[1].label, "Ausblenden");

  const auto& p = ui.update_tabs[1];
  EXPECT_EQ(p.parent, TabKey::winget);
  EXPECT_EQ(labels(p), (std::vector<std::string>{"Suchen", "Abbrechen", "Alle auswaehlen",
                                                 "Keine auswaehlen", "Ausschliessen",
                                                 "| Ausgewaehlte installieren"}));
  EXPECT_EQ(p.columns[0].title, "Name");
  EXPECT_EQ(p.columns[2].title, "Verfuegbar");
  ASSERT_EQ(p.context_menu.size(), 4u);
  EXPECT_EQ(p.context_menu[0].label, "Ausschliessen");
  EXPECT_EQ(p.context_menu[1].label, "ID kopieren");
  EXPECT_EQ(p.context_menu[2].label, "Version anheften");
  EXPECT_EQ(p.context_menu[3].label, "Anheftung loesen");

  // "Abbrechen" starts disabled on both tabs.
  EXPECT_FALSE(ui.enabled.at(Role::windows_cancel_btn));
  EXPECT_FALSE(ui.enabled.at(Role::winget_cancel_btn));

  // The selection buttons work on the list, an empty one included.
  auto& list = *ui.lists.at(Role::winget_list);
  // The index follows the order checked above: 2 selects all and 3 selects none. On an empty list
  // the command has to do nothing.
  p.left_buttons[3].command();  // "Keine auswaehlen" on an empty list
  list.set_items({{"A", {"a"}}, {"B", {"b"}}});
  p.left_buttons[3].command();
  EXPECT_TRUE(list.selected_ids().empty());
  p.left_buttons[2].command();
  EXPECT_EQ(list.selected_ids(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(AppFixture, ToolbarWithoutOptionalButtons) {
  auto& a = make();
  // Adds a third update tab with the optional parts left out: no online search, cancel or exclude
  // button appears, the search and both selection buttons remain, and the extra button comes last.
  a._build_update_tab(TabKey::cleanup, {{"Ordner", 420, gui::Anchor::w}}, [] {}, [] {},
                      Role::cleanup_list, {}, {}, std::nullopt, {{"Extra", [] {}}});
  std::vector<std::string> l;
  for (const auto& b : ui.update_tabs.back().left_buttons) l.push_back(b.label);
  EXPECT_EQ(l, (std::vector<std::string>{"Suchen", "Alle auswaehlen", "Keine auswaehlen", "Extra"}));
}

TEST_F(AppFixture, HelpWindowContentsAndPlace) {
  auto& a = make();
  a._show_help();
  ASSERT_EQ(ui.help_dialogs.size(), 1u);
  const auto& d = ui.help_dialogs[0];
  EXPECT_EQ(d.title, "Hilfe");
  EXPECT_EQ(d.heading, "Corvane");
  EXPECT_EQ(d.version_line, "Version: 1.98");
  EXPECT_EQ(d.check_button, "Nach Updates suchen");
  EXPECT_EQ(d.description,
            "Prueft ausstehende Windows-Updates (ueber die Windows-Update-Agent-API) sowie "
            "Programm-Updates, zeigt sie zur Auswahl an und installiert nur die ausgewaehlten "
            "Eintraege.");
  // How hiding, excluding and uninstalling differ, one paragraph each.
  const auto ways = std::find_if(d.sections.begin(), d.sections.end(), [](const gui::HelpSection& s) {
    return s.heading == "Ausschliessen, Ausblenden, Deinstallieren";
  });
  // Stops the test when the section is missing, because the loop below reads through this
  // iterator.
  ASSERT_NE(ways, d.sections.end());
  for (const char* part : {"Ausschliessen (Einstellungen)", "automatischen Installation von Windows",
                           "Wartungsstapelupdates", "\"Version anheften\"", "\"Anheftung loesen\""}) {
    EXPECT_NE(ways->text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(d.created_by, "Erstellt von");
  EXPECT_EQ(d.close_button, "Schliessen");
  // The help itself: the table's sections, the tabs first, then the topics a user asks about.
  std::vector<std::string> headings;
  for (const auto& section : d.sections) {
    headings.push_back(section.heading);
    EXPECT_FALSE(section.text.empty()) << section.heading;
  }
  // Each tab needs a help section whose heading equals its label, so renaming or adding a tab
  // means changing the help as well.
  for (TabKey k : gui::TAB_ORDER) {
    EXPECT_NE(std::find(headings.begin(), headings.end(), std::string(gui::tab_label(k))),
              headings.end())
        << gui::tab_label(k);
  }
  for (const char* topic : {"\"Suchen\" und \"Suchen online\"", "Ausschliessen",
                            "Protokolle und Verlauf", "Tastatur"}) {
    EXPECT_NE(std::find(headings.begin(), headings.end(), topic), headings.end()) << topic;
  }
  const std::string all = gui::help_text(d.sections);
  // The upper shortcut is built from the number of tabs, so the help text has to keep up when that
  // number changes.
  for (const std::string& must : std::vector<std::string>{"C:\\ProgramData\\Corvane\\history.jsonl",
                                 "C:\\ProgramData\\Corvane\\Logs", "\"Protokoll exportieren\"",
                                 "Strg+1 bis Strg+" + std::to_string(gui::TAB_ORDER.size()), "F1"}) {
    EXPECT_NE(all.find(must), std::string::npos) << must;
  }
  // Heading and text each take a line, with one blank line between sections and none after the
  // last.
  EXPECT_EQ(gui::help_text({{"A", "eins"}, {"B", "zwei"}}), "A\neins\n\nB\nzwei\n");
  // Centred on the fake's window: 40 + (1000 - 401) / 2 rounds down to 339, and 30 + (700 - 300) /
  // 2 is 230.
  EXPECT_EQ(d.place(gui::Size{401, 300}), (gui::Point{339, 230}));
  // The logo is the program's own resource and a link to the home page.
  ASSERT_TRUE(d.on_logo);
  d.on_logo();
  EXPECT_EQ(ui.urls, (std::vector<std::string>{std::string(gui::HOMEPAGE_URL)}));
}

}  // namespace
