// Moving child windows as a layout places them: a window already where it belongs is not touched
// (no move, no repaint), and the moves of one layout among the children of one parent are made
// together (DeferWindowPos), so the parent is redrawn once instead of once per child.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

namespace gui::win32 {

// While one lives, place_window() defers the moves of `parent`'s direct children to its end.
class DeferredMoves {
 public:
  explicit DeferredMoves(HWND parent);
  ~DeferredMoves();
  DeferredMoves(const DeferredMoves&) = delete;
  DeferredMoves& operator=(const DeferredMoves&) = delete;

 private:
  friend bool place_window(HWND, int, int, int, int);
  HWND parent_;
  HDWP batch_ = nullptr;
  std::vector<std::pair<HWND, RECT>> moved_;  // with where each was before
  DeferredMoves* outer_;
};

// Moves and sizes a child (client coordinates of its parent, negative sizes as 0) when its
// rectangle differs; a moved child is drawn anew whole, since its old pixels are not copied.
// Returns whether it moved.
bool place_window(HWND child, int x, int y, int w, int h);

// The rectangle of a child in its parent's client coordinates.
RECT child_rect(HWND child);

// Gives a drop-down combo box `width` and the height `dropped` its list opens to, unless it has
// them; returns the height of its closed field, which the system works out from its font.
int size_combo(HWND combo, int width, int dropped);
// Moves a child to (x, y), its size kept, unless it is there.
void move_child(HWND child, int x, int y);

// Shows or hides a child (without activating it) when it is not so already: showing a shown
// window again costs a round of position messages.
void show_child(HWND child, bool shown);

}  // namespace gui::win32
