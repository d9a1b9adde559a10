// The bar at the bottom of the main window: the progress bar, the status line, the dark mode
// switch and "Hilfe" (in this order, which is also the Tab order).
#pragma once

#include <windows.h>

#include <functional>

#include "gui/layout.h"

namespace gui::win32 {

class StatusBarView {
 public:
  struct Args {
    HWND parent = nullptr;
    std::function<UINT()> dpi;
    bool dark = false;
    std::function<void(bool dark)> on_dark_mode;
    std::function<void()> on_help;
  };
  explicit StatusBarView(Args args);
  StatusBarView(const StatusBarView&) = delete;
  StatusBarView& operator=(const StatusBarView&) = delete;

  HWND hwnd() const { return bar_; }
  HWND status_label() const { return status_; }
  HWND dark_switch() const { return dark_switch_; }
  HWND help_button() const { return help_; }
  void progress_indeterminate(int step_ms);
  void progress_determinate(double percent);
  void apply_fonts();
  gui::layout::Node& node() { return node_; }

 private:
  void place(const gui::layout::Box& b);
  int S(int px) const;

  Args args_;
  HWND bar_ = nullptr, progress_ = nullptr, status_ = nullptr, dark_switch_ = nullptr,
       help_ = nullptr;
  gui::layout::Leaf node_;
};

}  // namespace gui::win32
