// Sizes along one axis and lines of wrapped text, worked out apart from any window so that every
// view shares one rule for what gives way when space runs short, and tests can check it natively.
#pragma once

#include <climits>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gui::layout {

struct Item {
  int natural = 0;   // the size it asks for
  int min = 0;       // the size it can shrink to when space is short (at most `natural`)
  int stretch = 0;   // its share of the space beyond every natural size (0: none)
  int shrink_order = 0;  // who gives way first: lower orders shrink to their minimum before higher
  int max = INT_MAX;     // where stretching stops
};

// The sizes of `items` in `total`: each at its natural size; surplus to the stretching items by
// their weights (a capped one passes its rest on to the others); a shortfall taken from the items
// in their shrink order, none below its minimum. Below the sum of the minimums every item keeps
// its minimum and the sum exceeds `total`: the caller's last items are cut off, not squeezed.
std::vector<int> distribute(const std::vector<Item>& items, int total);

// Lines of `text` no wider than `width` as `measure` counts it. Lines break after a comma,
// semicolon or slash and at blanks (which are dropped at the break); only a word wider than the
// whole width is broken inside, by characters. Line breaks in the text are kept.
std::vector<std::wstring> wrap(std::wstring_view text, int width,
                               const std::function<int(std::wstring_view)>& measure);

}  // namespace gui::layout
