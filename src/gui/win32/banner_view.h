// The notice under the header ("Ein Neustart steht aus …" and its "Jetzt neu starten"): hidden
// until a notice comes, its text wrapped to at most 700 px beside the button.
#pragma once

#include <windows.h>

#include <functional>

#include "gui/layout.h"

namespace gui::win32 {

class BannerView {
 public:
  struct Args {
    HWND parent = nullptr;
    std::function<UINT()> dpi;
    std::function<void()> on_restart;
  };
  explicit BannerView(Args args);
  BannerView(const BannerView&) = delete;
  BannerView& operator=(const BannerView&) = delete;

  HWND hwnd() const { return banner_; }
  HWND label() const { return label_; }
  HWND button() const { return button_; }
  void apply_fonts();
  // Its place in the window's tree: as high as its wrapped text at the window's width.
  gui::layout::Node& node() { return node_; }

 private:
  int height_at(int width) const;
  int wrap_width(int width) const;
  void place(const gui::layout::Box& b);
  int S(int px) const;

  Args args_;
  HWND banner_ = nullptr, label_ = nullptr, button_ = nullptr;
  gui::layout::Leaf node_;
};

}  // namespace gui::win32
