// CheckListFrame: the list with one check box per row that the update tabs and the cleanup tab
// show. This is its state and behaviour; gui/win32 draws it and feeds it the user's input.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gui {

enum class Anchor { w, e };

struct CheckListColumn {
  std::string title;
  int width_px;  // at 96 DPI
  Anchor anchor;
};

struct CheckListMenuEntry {
  std::string label;
  std::function<void(const std::string& item_id)> callback;
  // Whether the entry is offered for the row of this id; none: for every row.
  std::function<bool(const std::string& item_id)> shown = {};
};

struct CheckListItem {
  std::string id;
  std::vector<std::string> texts;
  // Shown unticked and never tickable; ticking it calls the locked-row handler instead.
  bool locked = false;
  // Whether the row starts ticked (a locked row never is).
  bool checked = true;
  // Rows of one non-empty group are ticked and unticked together: what they stand for can only
  // be installed as a whole.
  std::string group;
  // Held back by its owner (a pinned package): tickable by hand, but "Alle auswaehlen" leaves it
  // as it is, and its box counts for nothing the list remembers of the user's choices.
  bool held = false;
};

// How a click or a key changes the highlighted rows: that row alone (a plain click, the arrow
// keys), that row added or taken away (Ctrl), or every row from the last one to this (Shift).
enum class Highlight { only, toggle, extend };

struct CheckListRow {
  std::string id;
  std::vector<std::string> texts;  // exactly one per column
  bool checked = true;
  bool locked = false;
  std::string group;
  // Highlighted (selected) rather than ticked: what the actions on single rows work on.
  bool highlighted = false;
  bool held = false;
};

class CheckListFrame {
 public:
  CheckListFrame(std::vector<CheckListColumn> columns,
                 std::vector<CheckListMenuEntry> context_menu = {},
                 std::function<void(int column)> on_header_click = {},
                 std::function<void()> on_selection_changed = {});

  void set_items(const std::vector<CheckListItem>& items);
  // The rows of `id` leave the list; the others keep their ticks.
  void remove_item(const std::string& id);
  // The text of one cell in every row of `id` (an outcome after the installation, say).
  void set_item_text(const std::string& id, int column_index, const std::string& text);
  // The text of one cell of the first row of `id`; empty when there is none.
  std::string item_text(const std::string& id, int column_index) const;
  void clear();
  std::vector<std::string> selected_ids() const;
  void select_all(bool value);
  void set_selected_ids(const std::vector<std::string>& ids);
  // Notes the rows shown now in `unticked`: the unticked ones join it, the ticked ones leave it
  // (locked rows count for neither), so that a later list can tick them as the user left them.
  void remember_unticked(std::set<std::string>& unticked) const;
  // The highlighted rows' ids, in list order.
  std::vector<std::string> highlighted_ids() const;
  void set_highlighted_ids(const std::vector<std::string>& ids);
  bool is_empty() const { return order_.empty(); }
  void set_header_text(int column_index, const std::string& text);
  void set_canvas_bg(const std::string& color);
  // One line shown in place of the rows while there are none: why the list is empty.
  void set_empty_text(const std::string& text);
  const std::string& empty_text() const { return empty_text_; }

  const std::vector<CheckListColumn>& columns() const { return columns_; }
  const std::vector<CheckListRow>& rows() const { return rows_; }
  const std::string& canvas_bg() const { return canvas_bg_; }
  bool has_context_menu() const { return !menu_.empty(); }
  const std::vector<CheckListMenuEntry>& context_menu() const { return menu_; }
  bool has_header_click() const { return static_cast<bool>(on_header_click_); }
  // 0 or more; where the view stands, in pixels from the top of the rows.
  int scroll_offset() const { return scroll_offset_; }

  // --- the user's input, from the view ---
  void toggle_row(std::size_t row);
  void highlight_row(std::size_t row, Highlight how);
  void header_clicked(int column);
  // A right click on a row: remembers its id, and highlights it alone unless it already is; the
  // view then opens the menu.
  void context_menu_opened(std::size_t row);
  // An entry chosen from the menu opened last; nothing when no row was remembered or the entry is
  // not offered for it.
  void context_menu_chosen(std::size_t entry);
  // The indexes of the entries offered for the row the menu was opened on, in order.
  std::vector<std::size_t> context_menu_shown() const;
  const std::optional<std::string>& context_menu_id() const { return menu_id_; }

  // The wheel over this list: scroll units to move (negative = up), 0 when the rows fit.
  static int wheel_units(int delta, int rows_height, int view_height);
  // Scrolls by `units` tenths of the view, kept inside the rows.
  void scroll_by_units(int units, int rows_height, int view_height);
  void scroll_to(int offset, int rows_height, int view_height);

  // Told after every change that the view must show (rows, states, titles, colour, scrolling).
  void set_on_changed(std::function<void()> fn) { on_changed_ = std::move(fn); }
  // Told after every change of the ticks (for the lists whose owner gave no callback when built).
  void set_on_selection_changed(std::function<void()> fn) {
    on_selection_changed_ = std::move(fn);
  }
  // Told the id of a locked row the user tried to tick, so that the owner can say why.
  void set_on_locked_toggle(std::function<void(const std::string& id)> fn) {
    on_locked_toggle_ = std::move(fn);
  }
  // Told the group of a grouped row the user ticked or unticked, after the whole group changed.
  void set_on_group_toggle(std::function<void(const std::string& group)> fn) {
    on_group_toggle_ = std::move(fn);
  }

 private:
  void changed();
  void selection_changed();

  std::vector<CheckListColumn> columns_;
  std::vector<CheckListMenuEntry> menu_;
  std::function<void(int)> on_header_click_;
  std::function<void()> on_selection_changed_;
  std::function<void()> on_changed_;
  std::function<void(const std::string&)> on_locked_toggle_;
  std::function<void(const std::string&)> on_group_toggle_;

  std::vector<CheckListRow> rows_;
  std::string empty_text_;
  // id -> the row whose check box counts for it; `order_` the ids as first added.
  std::map<std::string, std::size_t> counting_row_;
  std::vector<std::string> order_;
  std::optional<std::string> menu_id_;
  std::optional<std::size_t> highlight_anchor_;
  std::string canvas_bg_ = "white";
  int scroll_offset_ = 0;
};

}  // namespace gui
