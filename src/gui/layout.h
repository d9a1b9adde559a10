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

// A rectangle in the parent's pixels.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Box&) const = default;
};

enum class Axis { vertical, horizontal };

// A part of a window in the tree its parent builds once: asked how big it would be along an axis
// at a given size across it, then handed its rectangle. Nothing here knows a window handle.
class Node {
 public:
  virtual ~Node() = default;
  // A node that is not shown takes no room and gets no rectangle.
  virtual bool shown() const { return true; }
  virtual Item size_along(Axis axis, int across) const = 0;
  virtual void set_bounds(const Box& bounds) = 0;
};

// Children one after the other along `axis`, each across the whole stack; their sizes shared out
// by distribute(). Below the children's minimums the last ones lie beyond the end.
class Stack final : public Node {
 public:
  explicit Stack(Axis axis) : axis_(axis) {}
  Stack& add(Node& child) {
    children_.push_back(&child);
    return *this;
  }
  Item size_along(Axis axis, int across) const override;
  void set_bounds(const Box& bounds) override;

 private:
  Axis axis_;
  std::vector<Node*> children_;
};

// A node whose size and placing are given as functions: the adapter between a view and the tree.
class Leaf final : public Node {
 public:
  using Measure = std::function<Item(Axis axis, int across)>;
  using Place = std::function<void(const Box&)>;
  Leaf(Measure measure, Place place, std::function<bool()> shown = {})
      : measure_(std::move(measure)), place_(std::move(place)), shown_(std::move(shown)) {}
  // Fixed along both axes' main direction: `size` along the stack, any size across; no placing.
  static Leaf gap(int size);
  bool shown() const override { return !shown_ || shown_(); }
  Item size_along(Axis axis, int across) const override { return measure_(axis, across); }
  void set_bounds(const Box& bounds) override {
    if (place_) place_(bounds);
  }

 private:
  Measure measure_;
  Place place_;
  std::function<bool()> shown_;
};

}  // namespace gui::layout
