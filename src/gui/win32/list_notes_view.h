// The lines under an update list about what its last scan could not list: a source that failed
// ("Dell: Suche fehlgeschlagen – …"), one left out, packages only the vendor's tool installs. Shown
// in the notice colours of the banner, wrapped, one paragraph per line; hidden while there is none.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace gui::win32 {

class ListNotesView {
 public:
  explicit ListNotesView(HWND page);
  ListNotesView(const ListNotesView&) = delete;
  ListNotesView& operator=(const ListNotesView&) = delete;

  HWND hwnd() const { return hwnd_; }
  HWND label() const { return label_; }
  void set_lines(const std::vector<std::string>& lines);
  bool empty() const { return text_.empty(); }
  const std::wstring& text() const { return text_; }
  // The height the lines take at `width`, at most `max_height` (the list keeps the rest); 0 while
  // there is no line.
  int height_for(int width, int max_height, UINT dpi) const;
  // Places the view at the bottom of `area` and returns the height it took (0 when hidden).
  int place_at_bottom(const RECT& area, int max_height, UINT dpi);
  void apply_theme(UINT dpi);

 private:
  HWND hwnd_ = nullptr;   // the notice-coloured box
  HWND label_ = nullptr;  // its text, inside the box's padding
  std::wstring text_;
};

}  // namespace gui::win32
