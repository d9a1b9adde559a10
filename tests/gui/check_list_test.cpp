// CheckListFrame's rules: what is checked, what counts, when the owner is told, the wheel.
#include <gtest/gtest.h>

#include "gui/check_list.h"

namespace {

using gui::Anchor;
using gui::CheckListFrame;
using Ids = std::vector<std::string>;

struct Counting {
  int selection_calls = 0;
  std::vector<std::string> menu_ids;
  std::vector<int> header_clicks;
  CheckListFrame make() {
    return CheckListFrame({{"Name", 420, Anchor::w}, {"Version", 130, Anchor::e}},
                          {{"Deaktivieren", [this](const std::string& id) { menu_ids.push_back(id); }}},
                          [this](int c) { header_clicks.push_back(c); },
                          [this] { ++selection_calls; });
  }
};

TEST(CheckList, FillingChecksEveryRowAndTellsTheOwnerOnce) {
  Counting c;
  auto list = c.make();
  EXPECT_TRUE(list.is_empty());
  list.set_items({{"b", {"B", "1.0"}}, {"a", {"A"}}, {"c", {"C", "2", "zu viel"}}});
  EXPECT_EQ(list.selected_ids(), (Ids{"b", "a", "c"}));
  EXPECT_EQ(c.selection_calls, 1);
  EXPECT_FALSE(list.is_empty());
  // Missing texts leave their cells empty; texts beyond the columns are dropped.
  EXPECT_EQ(list.rows()[1].texts, (Ids{"A", ""}));
  EXPECT_EQ(list.rows()[2].texts, (Ids{"C", "2"}));

  list.set_items({});
  EXPECT_TRUE(list.is_empty());
  EXPECT_TRUE(list.selected_ids().empty());
  EXPECT_EQ(c.selection_calls, 2);

  list.set_items({{"x", {"X"}}});
  list.clear();
  EXPECT_TRUE(list.is_empty());
  EXPECT_EQ(c.selection_calls, 3);  // clear does not call back
}

TEST(CheckList, SelectionOperationsAndTheirCallbacks) {
  Counting c;
  auto list = c.make();
  list.set_items({{"a", {}}, {"b", {}}, {"c", {}}});
  list.select_all(false);
  EXPECT_TRUE(list.selected_ids().empty());
  list.select_all(true);
  EXPECT_EQ(list.selected_ids(), (Ids{"a", "b", "c"}));
  list.set_selected_ids({"c", "gone", "a"});
  EXPECT_EQ(list.selected_ids(), (Ids{"a", "c"}));
  list.toggle_row(1);
  EXPECT_EQ(list.selected_ids(), (Ids{"a", "b", "c"}));
  list.toggle_row(99);  // no such row: nothing, not even a callback
  EXPECT_EQ(c.selection_calls, 1 + 3 + 1);
}

TEST(CheckList, ARepeatedIdKeepsItsPlaceAndTheLaterRowsState) {
  Counting c;
  auto list = c.make();
  list.set_items({{"a", {"erstes a"}}, {"b", {"b"}}, {"a", {"zweites a"}}});
  EXPECT_EQ(list.rows().size(), 3u);  // both rows shown
  EXPECT_EQ(list.selected_ids(), (Ids{"a", "b"}));
  list.toggle_row(0);  // the earlier row no longer counts
  EXPECT_EQ(list.selected_ids(), (Ids{"a", "b"}));
  list.toggle_row(2);
  EXPECT_EQ(list.selected_ids(), (Ids{"b"}));
  list.set_selected_ids({"a"});
  EXPECT_EQ(list.selected_ids(), (Ids{"a"}));
}

TEST(CheckList, ContextMenuAndHeaderClicks) {
  Counting c;
  auto list = c.make();
  list.set_items({{"a", {}}, {"b", {}}});
  list.context_menu_chosen(0);  // nothing remembered yet
  EXPECT_TRUE(c.menu_ids.empty());
  list.context_menu_opened(1);
  list.context_menu_chosen(0);
  list.context_menu_chosen(5);
  EXPECT_EQ(c.menu_ids, (Ids{"b"}));
  list.header_clicked(1);
  list.header_clicked(2);
  EXPECT_EQ(c.header_clicks, (std::vector<int>{1}));
  list.set_header_text(1, "Neu");
  list.set_header_text(7, "nirgends");
  EXPECT_EQ(list.columns()[1].title, "Neu");
  EXPECT_EQ(list.columns()[0].title, "Name");

  CheckListFrame plain({{"Ordner", 420, Anchor::w}});
  EXPECT_FALSE(plain.has_context_menu());
  EXPECT_FALSE(plain.has_header_click());
  plain.header_clicked(0);
}

// Highlighting is apart from ticking: a click on the texts, Ctrl and Shift as in Explorer, and a
// right click on a row outside the highlighted ones highlights that row alone.
TEST(CheckList, HighlightingFollowsClicksWithCtrlAndShiftAndLeavesTheTicks) {
  struct Step {
    std::size_t row;
    gui::Highlight how;
    Ids highlighted;
  };
  const Step steps[] = {
      {1, gui::Highlight::only, {"b"}},
      {3, gui::Highlight::toggle, {"b", "d"}},
      {1, gui::Highlight::toggle, {"d"}},
      {0, gui::Highlight::extend, {"a", "b"}},  // from the last row toggled, 1
      {3, gui::Highlight::extend, {"b", "c", "d"}},
      {2, gui::Highlight::only, {"c"}},
      {9, gui::Highlight::only, {"c"}},  // no such row
  };
  Counting c;
  auto list = c.make();
  list.set_items({{"a", {"A"}}, {"b", {"B"}}, {"c", {"C"}}, {"d", {"D"}}});
  for (const Step& s : steps) {
    SCOPED_TRACE(s.row);
    list.highlight_row(s.row, s.how);
    EXPECT_EQ(list.highlighted_ids(), s.highlighted);
  }
  EXPECT_EQ(list.selected_ids(), (Ids{"a", "b", "c", "d"}));
  EXPECT_EQ(c.selection_calls, 1);

  list.set_highlighted_ids({"a", "c"});
  list.context_menu_opened(2);
  EXPECT_EQ(list.highlighted_ids(), (Ids{"a", "c"}));
  list.context_menu_opened(3);
  EXPECT_EQ(list.highlighted_ids(), Ids{"d"});
  list.set_items({{"a", {"A"}}});
  EXPECT_TRUE(list.highlighted_ids().empty());
}

TEST(CheckList, GroupedRowsTickTogetherAndTellTheOwnerOncePerClick) {
  Counting c;
  auto list = c.make();
  std::vector<std::string> told;
  list.set_on_group_toggle([&](const std::string& g) { told.push_back(g); });
  gui::CheckListItem d1{"d1", {"D1"}}, d2{"d2", {"D2"}}, x{"x", {"X"}};
  d1.group = d2.group = "dell";
  x.checked = false;  // starts unticked
  list.set_items({d1, x, d2});
  EXPECT_EQ(list.selected_ids(), (Ids{"d1", "d2"}));
  list.toggle_row(2);
  EXPECT_TRUE(list.selected_ids().empty());
  EXPECT_EQ(told, Ids{"dell"});
  list.toggle_row(1);
  EXPECT_EQ(told, Ids{"dell"});
  list.set_selected_ids({"d1"});
  EXPECT_EQ(list.selected_ids(), (Ids{"d1", "d2"}));

  // What the user left unticked is noted, and what is ticked again leaves the note.
  std::set<std::string> unticked = {"gone"};
  list.toggle_row(0);
  list.remember_unticked(unticked);
  EXPECT_EQ(unticked, (std::set<std::string>{"d1", "d2", "gone", "x"}));
  list.select_all(true);
  list.remember_unticked(unticked);
  EXPECT_EQ(unticked, std::set<std::string>{"gone"});
}

TEST(CheckList, WheelScrollsOnlyOverflowingRowsByWholeNotches) {
  struct Case {
    int delta, rows, view, units;
  } cases[] = {
      {120, 1000, 300, -1},  {-120, 1000, 300, 1}, {240, 1000, 300, -2}, {119, 1000, 300, 0},
      {-119, 1000, 300, 0},  {-250, 1000, 300, 2}, {-120, 300, 300, 0},  {-120, 200, 300, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckListFrame::wheel_units(c.delta, c.rows, c.view), c.units)
        << c.delta << " " << c.rows << " " << c.view;
  }
  CheckListFrame list({{"Titel", 420, Anchor::w}});
  int changes = 0;
  list.set_on_changed([&] { ++changes; });
  list.scroll_by_units(2, 1000, 300);
  EXPECT_EQ(list.scroll_offset(), 60);
  list.scroll_by_units(100, 1000, 300);
  EXPECT_EQ(list.scroll_offset(), 700);
  list.scroll_by_units(-100, 1000, 300);
  EXPECT_EQ(list.scroll_offset(), 0);
  EXPECT_EQ(changes, 3);
  list.scroll_by_units(-1, 1000, 300);
  EXPECT_EQ(changes, 3);  // already at the top
  list.scroll_by_units(3, 1000, 300);
  list.set_items({{"a", {}}});
  EXPECT_EQ(list.scroll_offset(), 0);  // filling scrolls back to the top
}

}  // namespace
