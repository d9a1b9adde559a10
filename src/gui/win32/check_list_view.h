// The window that draws a CheckListFrame: column titles over rows whose check column and text
// columns line up by pixel widths, wrapping texts, its own scroll bar, mouse, wheel and keyboard.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/check_list.h"

namespace gui::win32 {

class CheckListView {
 public:
  // `report` receives what a callback of the list throws.
  CheckListView(HWND parent, CheckListFrame& model,
                std::function<void(const std::exception&)> report);
  ~CheckListView();
  CheckListView(const CheckListView&) = delete;
  CheckListView& operator=(const CheckListView&) = delete;

  HWND hwnd() const { return hwnd_; }
  CheckListFrame& model() { return model_; }
  void relayout();
  // The height that shows the column titles and the first `rows` rows as they wrap now (rows of
  // one line where there are fewer).
  int min_height(int rows) const;
  // Calls `on_change` whenever min_height(rows) changes: new rows, another width.
  void watch_min_height(int rows, std::function<void()> on_change) {
    watch_ = {rows, -1, std::move(on_change)};
  }

  // For the tests: the rows' total height, the view's height, where a row lies in the client
  // area, how often a context menu has been opened.
  int rows_height() const { return rows_height_; }
  int view_height() const;
  RECT row_rect(std::size_t row) const;
  int menus_opened() const { return menus_opened_; }
  int focus_row() const { return focus_; }
  // x of each grid column, the check column first, and of the end of the last.
  std::vector<int> column_lefts() const;

 private:
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void paint(HDC dc);
  UINT dpi() const;
  int header_height() const;
  int row_at(POINT client) const;
  void update_scrollbar();
  void scroll_to(int offset);
  void ensure_visible(int row);
  void open_menu(int row, POINT screen);
  void set_focus_row(int row);
  void sync_tab_stop();

  HWND hwnd_ = nullptr;
  CheckListFrame& model_;
  std::function<void(const std::exception&)> report_;
  std::vector<int> row_tops_, row_heights_;
  int rows_height_ = 0;
  int laid_out_width_ = -1;
  struct Watch {
    int rows = 0, last = -1;
    std::function<void()> on_change;
  } watch_;
  int focus_ = -1;
  int hot_ = -1;
  int menus_opened_ = 0;
};

}  // namespace gui::win32
