#include "gui/layout.h"

#include <algorithm>
#include <numeric>

namespace gui::layout {

std::vector<int> distribute(const std::vector<Item>& items, int total) {
  std::vector<int> sizes;
  sizes.reserve(items.size());
  long long sum = 0;
  for (const auto& it : items) {
    sizes.push_back(std::max(0, it.natural));
    sum += sizes.back();
  }
  if (sum > total) {
    // Shrink by order; within one order, in the items' own order.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return items[a].shrink_order < items[b].shrink_order;
    });
    long long excess = sum - total;
    for (std::size_t i : order) {
      if (excess <= 0) break;
      const int floor = std::clamp(items[i].min, 0, sizes[i]);
      const long long give = std::min<long long>(excess, sizes[i] - floor);
      sizes[i] -= static_cast<int>(give);
      excess -= give;
    }
    return sizes;
  }
  long long surplus = total - sum;
  // Rounds: each hands the surplus out by weight among those still below their cap.
  while (surplus > 0) {
    long long weights = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].stretch > 0 && sizes[i] < items[i].max) weights += items[i].stretch;
    }
    if (weights == 0) break;
    long long handed = 0;
    std::size_t last = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].stretch <= 0 || sizes[i] >= items[i].max) continue;
      const long long share = surplus * items[i].stretch / weights;
      const long long room = static_cast<long long>(items[i].max) - sizes[i];
      const long long give = std::min(share, room);
      sizes[i] += static_cast<int>(give);
      handed += give;
      last = i;
    }
    // What rounding left over goes to the last stretching item with room.
    if (handed == 0 && last < items.size()) {
      for (std::size_t i = items.size(); i-- > 0;) {
        if (items[i].stretch > 0 && sizes[i] < items[i].max) {
          const long long room = static_cast<long long>(items[i].max) - sizes[i];
          const long long give = std::min(surplus, room);
          sizes[i] += static_cast<int>(give);
          handed = give;
          break;
        }
      }
    }
    if (handed == 0) break;
    surplus -= handed;
  }
  return sizes;
}

namespace {

bool breaks_after(wchar_t c) { return c == L',' || c == L';' || c == L'/'; }
bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One paragraph (no line breaks inside).
void wrap_paragraph(std::wstring_view text, int width,
                    const std::function<int(std::wstring_view)>& measure,
                    std::vector<std::wstring>& out) {
  // Pieces: runs that end after a break character or before blanks; blanks are their own pieces.
  std::vector<std::wstring_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool blank = is_blank(text[i]);
    if (blank) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      std::size_t j = i;
      while (j < text.size() && is_blank(text[j])) ++j;
      pieces.push_back(text.substr(i, j - i));
      start = j;
      i = j - 1;
    } else if (breaks_after(text[i])) {
      pieces.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));

  std::wstring line;
  auto flush = [&] {
    while (!line.empty() && is_blank(line.back())) line.pop_back();
    out.push_back(line);
    line.clear();
  };
  for (std::wstring_view piece : pieces) {
    const bool blank = is_blank(piece.front());
    if (blank && line.empty()) continue;  // no line starts with the blanks of a break
    std::wstring candidate = line + std::wstring(piece);
    if (measure(candidate) <= width) {
      line = std::move(candidate);
      continue;
    }
    if (blank) {  // the break falls on these blanks
      flush();
      continue;
    }
    if (!line.empty()) flush();
    // The piece alone: broken by characters only when it is wider than a whole line.
    std::size_t from = 0;
    while (from < piece.size()) {
      std::size_t n = piece.size() - from;
      while (n > 1 && measure(piece.substr(from, n)) > width) --n;
      if (from + n < piece.size()) {
        out.emplace_back(piece.substr(from, n));
      } else {
        line.assign(piece.substr(from, n));
      }
      from += n;
    }
  }
  if (!line.empty() || out.empty()) flush();
}

}  // namespace

std::vector<std::wstring> wrap(std::wstring_view text, int width,
                               const std::function<int(std::wstring_view)>& measure) {
  std::vector<std::wstring> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find(L'\n', start);
    std::wstring_view para = text.substr(start, nl == std::wstring_view::npos ? text.npos : nl - start);
    if (!para.empty() && para.back() == L'\r') para.remove_suffix(1);
    if (para.empty()) {
      out.emplace_back();
    } else {
      wrap_paragraph(para, width, measure, out);
    }
    if (nl == std::wstring_view::npos) break;
    start = nl + 1;
  }
  return out;
}

Item Stack::size_along(Axis axis, int across) const {
  Item total;
  long long natural = 0, min = 0, max = 0;
  for (const Node* c : children_) {
    if (!c->shown()) continue;
    const Item it = c->size_along(axis, across);
    if (axis == axis_) {
      natural += it.natural;
      min += it.min;
      max += it.max == INT_MAX ? INT_MAX : it.max;
      total.stretch = std::max(total.stretch, it.stretch);
    } else {
      // Across the stack: as wide as its widest child.
      natural = std::max<long long>(natural, it.natural);
      min = std::max<long long>(min, it.min);
      total.stretch = std::max(total.stretch, it.stretch);
    }
  }
  total.natural = static_cast<int>(std::min<long long>(natural, INT_MAX));
  total.min = static_cast<int>(std::min<long long>(min, INT_MAX));
  if (axis == axis_) total.max = static_cast<int>(std::min<long long>(max, INT_MAX));
  return total;
}

void Stack::set_bounds(const Box& b) {
  const bool vertical = axis_ == Axis::vertical;
  const int across = vertical ? b.width() : b.height();
  std::vector<Node*> shown;
  std::vector<Item> items;
  for (Node* c : children_) {
    if (!c->shown()) continue;
    shown.push_back(c);
    items.push_back(c->size_along(axis_, across));
  }
  const std::vector<int> sizes = distribute(items, vertical ? b.height() : b.width());
  int at = vertical ? b.top : b.left;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Box child = vertical ? Box{b.left, at, b.right, at + sizes[i]}
                               : Box{at, b.top, at + sizes[i], b.bottom};
    shown[i]->set_bounds(child);
    at += sizes[i];
  }
}

Leaf Leaf::gap(int size) {
  return Leaf([size](Axis, int) { return Item{size, size}; }, {});
}

}  // namespace gui::layout
