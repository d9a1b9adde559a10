// The activity log: a read-only text that keeps the newest LOG_VIEW_MAX_LINES lines and paints only
// the rows in view, so that appending and painting cost the same with ten lines or with the most
// it keeps. Older lines give way to one note at the top that says where they still are (the
// export keeps the whole session). Lines wrap at the view's width; it scrolls by rows, follows the
// end on every append, selects with the mouse, copies with Ctrl+C and answers screen readers as a
// read-only text.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gui::win32 {

// Lines the view keeps, the note about older ones not counted: a window left open for weeks in
// the tray would otherwise grow with every installation.
inline constexpr std::size_t LOG_VIEW_MAX_LINES = 20000;
// The first line once older lines have given way.
inline constexpr std::string_view LOG_VIEW_TRIMMED_NOTE =
    "\xE2\x80\xA6 Aeltere Zeilen werden hier nicht mehr angezeigt: das exportierte Protokoll "
    "(\"Protokoll exportieren\") enthaelt sie mit Datum und Uhrzeit.";

class LogView {
 public:
  // `name` is what a screen reader announces; `report` receives what a handler throws.
  LogView(HWND parent, std::wstring name, std::function<void(const std::exception&)> report);
  ~LogView();
  LogView(const LogView&) = delete;
  LogView& operator=(const LogView&) = delete;

  HWND hwnd() const { return hwnd_; }

  // Appends `text` as it is (its line ends: LF, CR LF or a lone CR) and scrolls to the end.
  void append(std::string_view text);
  // Everything appended, byte for byte.
  const std::string& text() const { return text_; }
  void set_colors(COLORREF background, COLORREF foreground);
  COLORREF background() const { return bg_; }
  COLORREF foreground() const { return fg_; }

  // Lines as shown: a final line break opens no empty line at the end.
  std::size_t line_count() const;
  // The text of one shown line; empty past the end.
  std::string line(std::size_t index) const;
  // True once older lines have given way to the note, which is then the first line.
  bool trimmed() const { return trimmed_; }
  // Where the view stands: the line at its top and the wrapped row of that line.
  std::size_t top_line() const {
    settle();
    return top_.line;
  }
  int top_row() const {
    settle();
    return top_.row;
  }
  bool at_end() const;
  int visible_rows() const;
  // The selection as the clipboard gets it (CR LF line ends); empty when nothing is selected.
  std::wstring selected_text() const;
  void select_all();
  bool copy() const;
  // The text a screen reader reads as the value: all of it, or its last lines when it is long.
  std::wstring accessible_value() const;
  const std::wstring& accessible_name() const { return name_; }

 private:
  // A place in the text: a line (in lines_) and a UTF-16 offset within it, or a wrapped row.
  struct Pos {
    std::size_t line = 0;
    int offset = 0;
  };
  struct RowPos {
    std::size_t line = 0;
    int row = 0;
  };
  struct Line {
    std::size_t start = 0, length = 0;  // bytes in text_, the line end not counted
  };
  using Rows = std::vector<std::pair<int, int>>;  // [begin, end) of each row, UTF-16 units

  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void paint(HDC target);
  UINT dpi() const;
  HFONT font() const;
  int margin() const;
  int row_height() const;
  int wrap_width() const;
  std::wstring display_line(std::size_t line) const;  // controls shown as spaces, same length
  std::wstring line_text(std::size_t line) const;
  Rows wrap(HDC dc, const std::wstring& s) const;
  int rows_of(HDC dc, std::size_t line) const;
  RowPos end_position(HDC dc) const;
  void scroll_rows(int delta);
  void scroll_to(RowPos p);
  void scroll_to_end();
  // Appends only mark the view to follow the end; the next paint or use of the view moves it, so
  // that a flood of batches costs one move per paint rather than one per batch.
  void settle() const;
  // Drops the oldest lines past LOG_VIEW_MAX_LINES, the note put in their place.
  void trim();
  void update_scrollbar(RowPos end);
  Pos hit(POINT client) const;
  void set_caret(Pos p, bool extend);
  void drag_to(POINT client);
  void open_menu(POINT screen);
  static bool before(const Pos& a, const Pos& b) {
    return a.line < b.line || (a.line == b.line && a.offset < b.offset);
  }

  HWND hwnd_ = nullptr;
  std::wstring name_;
  std::function<void(const std::exception&)> report_;
  std::string text_;
  std::vector<Line> lines_{Line{}};  // the last one is open: text after the last line end
  bool after_cr_ = false;            // the text ends in CR: an LF next closes no further line
  bool trimmed_ = false;             // lines_[0] is the note about the lines given up
  mutable RowPos top_;
  Pos anchor_, caret_;
  mutable bool follow_ = false;  // appended to since the view last moved to the end
  mutable bool pinned_ = true;   // the view shows the end and keeps showing it when resized
  mutable int row_h_ = 0;
  mutable UINT row_h_dpi_ = 0;
  bool dragging_ = false;
  int wheel_rest_ = 0;
  COLORREF bg_ = RGB(255, 255, 255), fg_ = RGB(0, 0, 0);
};

// The accessible object of a log view's window, with one reference for the caller.
IAccessible* new_log_view_accessible(HWND view);

}  // namespace gui::win32
