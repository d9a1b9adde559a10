// What gives way when the window is small or large, and where cell texts break.
#include <gtest/gtest.h>

#include "gui/layout.h"

namespace {

using gui::layout::distribute;
using gui::layout::Item;
using gui::layout::wrap;

TEST(Distribute, NaturalSizesSurplusAndShortfall) {
  // The main window's column: header, page (stretches, needs five rows), log (shrinks first).
  const std::vector<Item> window = {{64, 64, 0, 9}, {200, 200, 1, 5}, {170, 60, 0, 0}};
  struct Case {
    int total;
    std::vector<int> sizes;
  } cases[] = {
      {434, {64, 200, 170}},  // exactly natural
      {700, {64, 466, 170}},  // the page takes every gained pixel
      {400, {64, 200, 136}},  // the log gives way first
      {324, {64, 200, 60}},   // the log at its minimum
      {300, {64, 176, 60}},   // then the page, down to its own minimum
      {100, {64, 200, 60}},   // below every minimum: nothing squeezed further
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    std::vector<Item> items = window;
    if (c.total == 300) items[1].min = 150;
    EXPECT_EQ(distribute(items, c.total), c.sizes);
  }
}

TEST(Distribute, WeightsCapsAndRounding) {
  // Weights share the surplus; a capped item hands the rest on; rounding loses no pixel.
  EXPECT_EQ(distribute({{10, 10, 1}, {10, 10, 2}}, 50), (std::vector<int>{20, 30}));
  EXPECT_EQ(distribute({{10, 10, 1, 0, 15}, {10, 10, 1}}, 50), (std::vector<int>{15, 35}));
  EXPECT_EQ(distribute({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, 10), (std::vector<int>{3, 3, 4}));
  EXPECT_EQ(distribute({{10, 10, 0}, {20, 20, 0}}, 100), (std::vector<int>{10, 20}));
  EXPECT_TRUE(distribute({}, 100).empty());
}

// A font where every character is 10 units wide.
int tens(std::wstring_view s) { return static_cast<int>(s.size()) * 10; }

TEST(Wrap, BreaksAtCommasAndBlanksBeforeInsideWords) {
  struct Case {
    std::wstring text;
    int width;
    std::vector<std::wstring> lines;
  } cases[] = {
      // Two KB numbers: the break follows the comma, never inside a number.
      {L"5049615,5049617", 100, {L"5049615,", L"5049617"}},
      {L"5049615, 5049617", 100, {L"5049615,", L"5049617"}},
      {L"KB5049615, KB5049617, KB5049618", 230, {L"KB5049615, KB5049617,", L"KB5049618"}},
      // Words go whole onto the next line; blanks at the break vanish.
      {L"Dell BIOS-Update   1.18.0", 160, {L"Dell BIOS-Update", L"1.18.0"}},
      {L"Microsoft 365 Apps", 1000, {L"Microsoft 365 Apps"}},
      // Only a word wider than the whole line breaks inside.
      {L"abcdefghijkl", 50, {L"abcde", L"fghij", L"kl"}},
      {L"ab abcdefghijkl", 50, {L"ab", L"abcde", L"fghij", L"kl"}},
      // Paths break after their slashes.
      {L"C:/Users/anna/AppData", 120, {L"C:/Users/", L"anna/AppData"}},
      // Line breaks stay; empty text is one empty line.
      {L"eins\r\nzwei", 1000, {L"eins", L"zwei"}},
      {L"", 100, {L""}},
      // A width below one character still makes progress.
      {L"abc", 5, {L"a", L"b", L"c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(wrap(c.text, c.width, tens), c.lines);
  }
}

// The main window's tree: a column of fixed rows and one that stretches, with a row inside it of
// a fixed column and a stretching page; leaves record the rectangle they were handed.
TEST(Stack, PlacesTheWindowsTreeAndSkipsHiddenParts) {
  using gui::layout::Axis;
  using gui::layout::Box;
  using gui::layout::Leaf;
  using gui::layout::Stack;
  struct Recorder {
    std::vector<Box> got;
    Leaf leaf(Item along, bool* shown = nullptr) {
      const std::size_t slot = got.size();
      got.emplace_back();
      return Leaf([along](Axis, int) { return along; }, [this, slot](const Box& b) { got[slot] = b; },
                  shown ? std::function<bool()>([shown] { return *shown; }) : nullptr);
    }
  } r;
  bool banner_shown = false;
  Leaf header = r.leaf({64, 64});
  Leaf banner = r.leaf({40, 40}, &banner_shown);
  Leaf tabs = r.leaf({170, 170});
  Leaf pages = r.leaf({0, 0, 1});
  Leaf log = r.leaf({120, 120});
  Leaf gap = Leaf::gap(10);
  Stack body(Axis::horizontal);
  body.add(gap).add(tabs).add(pages).add(gap);
  Leaf body_leaf([&](Axis, int) { return Item{0, 0, 1}; }, [&](const Box& b) { body.set_bounds(b); });
  Stack column(Axis::vertical);
  column.add(header).add(banner).add(body_leaf).add(log);

  column.set_bounds({0, 0, 800, 600});
  EXPECT_EQ(r.got[0], (Box{0, 0, 800, 64}));
  EXPECT_EQ(r.got[1], Box{}) << "a hidden banner gets no rectangle";
  EXPECT_EQ(r.got[2], (Box{10, 64, 180, 480}));
  EXPECT_EQ(r.got[3], (Box{180, 64, 790, 480}));
  EXPECT_EQ(r.got[4], (Box{0, 480, 800, 600}));

  banner_shown = true;
  column.set_bounds({0, 0, 800, 600});
  EXPECT_EQ(r.got[1], (Box{0, 64, 800, 104}));
  EXPECT_EQ(r.got[3], (Box{180, 104, 790, 480})) << "the page gives the banner its room";
  EXPECT_EQ(r.got[4], (Box{0, 480, 800, 600})) << "the log keeps its place";

  // The column's own measure, for a parent that asks: fixed parts add up, one stretches.
  const Item whole = column.size_along(Axis::vertical, 800);
  EXPECT_EQ(whole.natural, 64 + 40 + 120);
  EXPECT_EQ(whole.min, 64 + 40 + 120);
  EXPECT_EQ(whole.stretch, 1);
}

}  // namespace
