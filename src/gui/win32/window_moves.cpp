#include "gui/win32/window_moves.h"

namespace gui::win32 {
namespace {

// The innermost scope of the UI thread; layouts run on it only.
thread_local DeferredMoves* current = nullptr;

// What a move leaves to draw: the window at its new place, with the windows inside it (they may
// have been placed while it still had its old size), and the parent where it was. Wine does not
// redraw all of that by itself after a batch of moves.
void redraw_moved(HWND h, const RECT& before) {
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  InvalidateRect(GetParent(h), &before, TRUE);
}

}  // namespace

DeferredMoves::DeferredMoves(HWND parent) : parent_(parent), outer_(current) { current = this; }

DeferredMoves::~DeferredMoves() {
  current = outer_;
  if (batch_) EndDeferWindowPos(batch_);
  for (const auto& [h, before] : moved_) redraw_moved(h, before);
}

RECT child_rect(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

namespace {

// The size a drop-down combo box was last given: its window shows the closed field only, and what
// the system reports of its opened list differs between Windows and Wine. An integer property, so
// that nothing is left to free when the combo box goes.
constexpr wchar_t COMBO_SIZE_PROP[] = L"Corvane.ComboSize";

HANDLE packed(int w, int h) {
  return reinterpret_cast<HANDLE>((static_cast<INT_PTR>(w) << 20) | (h & 0xFFFFF));
}

bool combo_has_height(HWND child, int w, int h) {
  return h > 0 && GetPropW(child, COMBO_SIZE_PROP) == packed(w, h);
}

bool has_size(HWND child, const RECT& now, int w, int h) {
  return now.right - now.left == w &&
         (now.bottom - now.top == h || combo_has_height(child, w, h));
}

}  // namespace

int size_combo(HWND combo, int width, int dropped) {
  if (!has_size(combo, child_rect(combo), width, dropped)) {
    SetWindowPos(combo, nullptr, 0, 0, width, dropped, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    SetPropW(combo, COMBO_SIZE_PROP, packed(width, dropped));
  }
  RECT closed{};
  GetWindowRect(combo, &closed);
  return closed.bottom - closed.top;
}

void move_child(HWND child, int x, int y) {
  const RECT now = child_rect(child);
  if (now.left == x && now.top == y) return;
  SetWindowPos(child, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void show_child(HWND child, bool shown) {
  if (!child || ((GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0) == shown) return;
  ShowWindow(child, shown ? SW_SHOWNA : SW_HIDE);
}

bool place_window(HWND child, int x, int y, int w, int h) {
  if (!child) return false;
  w = w < 0 ? 0 : w;
  h = h < 0 ? 0 : h;
  const RECT now = child_rect(child);
  if (now.left == x && now.top == y && has_size(child, now, w, h)) return false;
  constexpr UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;
  for (DeferredMoves* batch = current; batch; batch = batch->outer_) {
    if (batch->parent_ != GetParent(child)) continue;
    if (!batch->batch_) batch->batch_ = BeginDeferWindowPos(8);
    if (batch->batch_) batch->batch_ = DeferWindowPos(batch->batch_, child, nullptr, x, y, w, h, flags);
    if (batch->batch_) {
      batch->moved_.emplace_back(child, now);
      return true;
    }
    break;  // the system could not grow the batch: this one at once
  }
  SetWindowPos(child, nullptr, x, y, w, h, flags);
  redraw_moved(child, now);
  return true;
}

}  // namespace gui::win32
