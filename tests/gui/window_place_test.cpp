// A stored window position is used only where its title bar can still be grabbed on some screen.
#include <gtest/gtest.h>

#include "gui/window_place.h"

namespace {

using gui::Rect;

struct PlaceCase {
  const char* name;
  Rect window;
  std::vector<Rect> work_areas;
  Rect nearest;
  Rect expected;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// A 1920 × 1080 screen with its task bar at the bottom, and a second one to its right that is
// 1280 × 1024, set a little higher.
const Rect LEFT{0, 0, 1920, 1040};
const Rect RIGHT{1920, -200, 3200, 824};
const gui::Size TITLE{gui::REACHABLE_TITLE_WIDTH, gui::REACHABLE_TITLE_HEIGHT};

const PlaceCase kPlaceCases[] = {
    {"inside_one_screen", {100, 100, 1100, 800}, {LEFT}, LEFT, {100, 100, 1100, 800}},
    {"across_two_screens", {1500, 50, 2500, 750}, {LEFT, RIGHT}, LEFT, {1500, 50, 2500, 750}},
    // Exactly 100 × 40 of the title bar left on the screen is enough; one pixel less is not.
    {"just_enough_at_the_right_edge", {1820, 100, 2820, 800}, {LEFT}, LEFT, {1820, 100, 2820, 800}},
    {"one_pixel_short_at_the_right_edge", {1821, 100, 2821, 800}, {LEFT}, LEFT, {920, 100, 1920, 800}},
    {"just_enough_at_the_bottom", {100, 1000, 1100, 1700}, {LEFT}, LEFT, {100, 1000, 1100, 1700}},
    {"title_under_the_task_bar", {100, 1001, 1100, 1701}, {LEFT}, LEFT, {100, 340, 1100, 1040}},
    {"title_above_the_screen", {100, -30, 1100, 670}, {LEFT}, LEFT, {100, 0, 1100, 700}},
    {"left_of_every_screen", {-1500, 100, -500, 800}, {LEFT}, LEFT, {0, 100, 1000, 800}},
    // The monitor it was on is gone: onto the nearest one, the size kept.
    {"on_a_removed_monitor", {2200, 100, 3200, 800}, {LEFT}, LEFT, {920, 100, 1920, 800}},
    // Only the body is on a screen, the title bar is in the gap above the higher one.
    {"title_in_the_gap_above_a_screen", {50, -150, 1050, 550}, {LEFT, RIGHT}, LEFT, {50, 0, 1050, 700}},
    {"on_the_higher_screen_above_the_other", {2000, -180, 3000, 520}, {LEFT, RIGHT}, RIGHT,
     {2000, -180, 3000, 520}},
    // Larger than the nearest screen: cut to its work area.
    {"larger_than_the_screen", {5000, 5000, 7500, 6500}, {LEFT}, LEFT, {0, 0, 1920, 1040}},
    {"wider_only", {-3000, 200, 0, 900}, {LEFT}, LEFT, {0, 200, 1920, 900}},
    // No monitor could be asked: left as it is.
    {"no_monitor_known", {5000, 5000, 6000, 5700}, {}, {}, {5000, 5000, 6000, 5700}},
};

class ReachableWindow : public testing::TestWithParam<PlaceCase> {};

TEST_P(ReachableWindow, MovesOnlyWhatCannotBeGrabbed) {
  const PlaceCase& c = GetParam();
  const Rect placed = gui::reachable_window_rect(c.window, c.work_areas, c.nearest, TITLE);
  EXPECT_EQ(placed, c.expected) << placed.left << "," << placed.top << "," << placed.right << ","
                                << placed.bottom;
}

INSTANTIATE_TEST_SUITE_P(WindowPlace, ReachableWindow, testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
