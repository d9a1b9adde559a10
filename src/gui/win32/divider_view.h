// The line between the page and the log, which the mouse drags: up gives the log more lines, down
// fewer. It has no window of its own: the main window paints it and passes its mouse messages.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "gui/layout.h"

namespace gui::win32 {

class DividerView {
 public:
  struct Args {
    HWND parent = nullptr;
    std::function<UINT()> dpi;
    std::function<int()> line_height;  // of one log line
    std::function<int()> lines_shown;  // as the log shows them when a drag starts
    int min_lines = 3, max_lines = 40;
    // While dragging: the log is to have `lines` now.
    std::function<void(int lines)> on_lines;
    std::function<void()> on_drag_end;
  };
  explicit DividerView(Args args);

  // The parent's mouse and cursor messages: the answer when the divider used the message.
  std::optional<LRESULT> handle(UINT msg, WPARAM wp, LPARAM lp);
  void paint(HDC dc, HPEN pen) const;
  int y() const { return y_; }
  // The pixels the line covers in the parent.
  RECT line() const { return {left_, y_, right_, y_ + 1}; }
  // Its place in the window's tree: a strip `gap` high whose lower edge is the line.
  gui::layout::Node& node() { return node_; }

 private:
  bool over(POINT client) const;
  int S(int px) const;

  Args args_;
  int y_ = 0, left_ = 0, right_ = 0;
  struct Drag {
    int start_y = 0, start_lines = 0;
  };
  std::optional<Drag> drag_;
  gui::layout::Leaf node_;
};

}  // namespace gui::win32
