// The activity log's area under the divider: "Protokoll" with "Protokoll exportieren" on its line,
// and the log itself in a thin frame, as many lines high as the window gives it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "gui/layout.h"
#include "gui/win32/log_view.h"

namespace gui::win32 {

class LogAreaView {
 public:
  struct Args {
    HWND parent = nullptr;
    std::function<UINT()> dpi;
    std::function<int()> lines;  // how many lines the log is to show
    std::function<void()> on_export;
    std::function<void(const std::exception&)> report;
  };
  explicit LogAreaView(Args args);
  LogAreaView(const LogAreaView&) = delete;
  LogAreaView& operator=(const LogAreaView&) = delete;

  LogView& log() const { return *log_; }
  HWND export_button() const { return export_; }
  int line_height() const;
  void apply_theme();
  // "Protokoll" and the frame around the log, drawn by the parent (which owns the pixels between
  // its children): a window for the word would buy nothing, the log's own accessible name says it.
  void paint(HDC dc, HPEN pen) const;
  RECT frame() const { return frame_; }
  RECT label() const { return label_; }
  gui::layout::Node& node() { return node_; }

 private:
  int height() const;
  int row_height() const;
  void place(const gui::layout::Box& b);
  int S(int px) const;

  Args args_;
  HWND export_ = nullptr;
  RECT label_{};
  std::unique_ptr<LogView> log_;
  RECT frame_{};
  gui::layout::Leaf node_;
};

}  // namespace gui::win32
