#include "gui/check_list.h"

#include <algorithm>
#include <set>

namespace gui {

CheckListFrame::CheckListFrame(std::vector<CheckListColumn> columns,
                               std::vector<CheckListMenuEntry> context_menu,
                               std::function<void(int column)> on_header_click,
                               std::function<void()> on_selection_changed)
    : columns_(std::move(columns)),
      menu_(std::move(context_menu)),
      on_header_click_(std::move(on_header_click)),
      on_selection_changed_(std::move(on_selection_changed)) {}

void CheckListFrame::changed() {
  if (on_changed_) on_changed_();
}

void CheckListFrame::selection_changed() {
  changed();
  if (on_selection_changed_) on_selection_changed_();
}

void CheckListFrame::clear() {
  rows_.clear();
  counting_row_.clear();
  order_.clear();
  highlight_anchor_.reset();
  scroll_offset_ = 0;
  changed();
}

void CheckListFrame::set_items(const std::vector<CheckListItem>& items) {
  clear();
  for (const auto& item : items) {
    CheckListRow row{item.id, item.texts, item.checked && !item.locked, item.locked, item.group};
    row.held = item.held;
    row.texts.resize(columns_.size());
    rows_.push_back(std::move(row));
    // A repeated id keeps its first place; the later row's check box is the one that counts.
    auto [it, inserted] = counting_row_.insert_or_assign(item.id, rows_.size() - 1);
    if (inserted) order_.push_back(item.id);
  }
  selection_changed();
}

void CheckListFrame::remove_item(const std::string& id) {
  std::vector<CheckListItem> items;
  std::vector<bool> ticks;
  for (const auto& row : rows_) {
    if (row.id == id) continue;
    CheckListItem item{row.id, row.texts, row.locked};
    item.group = row.group;
    item.held = row.held;
    items.push_back(std::move(item));
    ticks.push_back(row.checked);
  }
  set_items(items);
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].checked = ticks[i];
  selection_changed();
}

void CheckListFrame::set_item_text(const std::string& id, int column_index,
                                   const std::string& text) {
  if (column_index < 0 || column_index >= static_cast<int>(columns_.size())) return;
  for (auto& row : rows_) {
    if (row.id == id) row.texts[static_cast<std::size_t>(column_index)] = text;
  }
  changed();
}

std::string CheckListFrame::item_text(const std::string& id, int column_index) const {
  if (column_index < 0 || column_index >= static_cast<int>(columns_.size())) return {};
  for (const auto& row : rows_) {
    if (row.id == id) return row.texts[static_cast<std::size_t>(column_index)];
  }
  return {};
}

std::vector<std::string> CheckListFrame::selected_ids() const {
  std::vector<std::string> ids;
  for (const auto& id : order_) {
    if (rows_[counting_row_.at(id)].checked) ids.push_back(id);
  }
  return ids;
}

void CheckListFrame::select_all(bool value) {
  for (auto& row : rows_) {
    // A held row is ticked by hand only; unticking all unticks it too.
    if (value && row.held) continue;
    row.checked = value && !row.locked;
  }
  selection_changed();
}

void CheckListFrame::set_selected_ids(const std::vector<std::string>& ids) {
  const std::set<std::string> wanted(ids.begin(), ids.end());
  // A group is ticked as a whole when any of its rows is asked for.
  std::set<std::string> groups;
  for (const auto& row : rows_) {
    if (!row.group.empty() && !row.locked && wanted.count(row.id)) groups.insert(row.group);
  }
  for (auto& row : rows_) {
    row.checked = !row.locked && (wanted.count(row.id) != 0 ||
                                  (!row.group.empty() && groups.count(row.group) != 0));
  }
  selection_changed();
}

void CheckListFrame::remember_unticked(std::set<std::string>& unticked) const {
  for (const auto& [id, index] : counting_row_) {
    const CheckListRow& row = rows_[index];
    if (row.locked || row.held) continue;
    if (row.checked) {
      unticked.erase(id);
    } else {
      unticked.insert(id);
    }
  }
}

std::vector<std::string> CheckListFrame::highlighted_ids() const {
  std::vector<std::string> ids;
  for (const auto& row : rows_) {
    if (row.highlighted && std::find(ids.begin(), ids.end(), row.id) == ids.end()) {
      ids.push_back(row.id);
    }
  }
  return ids;
}

void CheckListFrame::set_highlighted_ids(const std::vector<std::string>& ids) {
  const std::set<std::string> wanted(ids.begin(), ids.end());
  for (auto& row : rows_) row.highlighted = wanted.count(row.id) != 0;
  highlight_anchor_.reset();
  changed();
}

void CheckListFrame::highlight_row(std::size_t row, Highlight how) {
  if (row >= rows_.size()) return;
  switch (how) {
    case Highlight::only:
      for (auto& r : rows_) r.highlighted = false;
      rows_[row].highlighted = true;
      highlight_anchor_ = row;
      break;
    case Highlight::toggle:
      rows_[row].highlighted = !rows_[row].highlighted;
      highlight_anchor_ = row;
      break;
    case Highlight::extend: {
      const std::size_t from = highlight_anchor_.value_or(row);
      const std::size_t lo = std::min(from, row), hi = std::max(from, row);
      for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].highlighted = i >= lo && i <= hi;
      break;
    }
  }
  changed();
}

void CheckListFrame::set_header_text(int column_index, const std::string& text) {
  if (column_index < 0 || column_index >= static_cast<int>(columns_.size())) return;
  columns_[column_index].title = text;
  changed();
}

void CheckListFrame::set_canvas_bg(const std::string& color) {
  canvas_bg_ = color;
  changed();
}

void CheckListFrame::set_empty_text(const std::string& text) {
  if (text == empty_text_) return;
  empty_text_ = text;
  changed();
}

void CheckListFrame::toggle_row(std::size_t row) {
  if (row >= rows_.size()) return;
  if (rows_[row].locked) {
    if (on_locked_toggle_) on_locked_toggle_(rows_[row].id);
    return;
  }
  const bool value = !rows_[row].checked;
  const std::string group = rows_[row].group;
  if (group.empty()) {
    rows_[row].checked = value;
  } else {
    for (auto& r : rows_) {
      if (r.group == group && !r.locked) r.checked = value;
    }
  }
  selection_changed();
  if (!group.empty() && on_group_toggle_) on_group_toggle_(group);
}

void CheckListFrame::header_clicked(int column) {
  if (on_header_click_ && column >= 0 && column < static_cast<int>(columns_.size())) {
    on_header_click_(column);
  }
}

void CheckListFrame::context_menu_opened(std::size_t row) {
  if (row >= rows_.size()) return;
  menu_id_ = rows_[row].id;
  if (!rows_[row].highlighted) highlight_row(row, Highlight::only);
}

void CheckListFrame::context_menu_chosen(std::size_t entry) {
  if (!menu_id_ || entry >= menu_.size() || !menu_[entry].callback) return;
  const std::string id = *menu_id_;
  if (menu_[entry].shown && !menu_[entry].shown(id)) return;
  menu_[entry].callback(id);
}

std::vector<std::size_t> CheckListFrame::context_menu_shown() const {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    if (!menu_[i].shown || (menu_id_ && menu_[i].shown(*menu_id_))) shown.push_back(i);
  }
  return shown;
}

int CheckListFrame::wheel_units(int delta, int rows_height, int view_height) {
  if (rows_height <= view_height) return 0;
  return -(delta / 120);  // integer division truncates towards zero
}

void CheckListFrame::scroll_to(int offset, int rows_height, int view_height) {
  const int limit = std::max(0, rows_height - view_height);
  const int clamped = std::clamp(offset, 0, limit);
  if (clamped == scroll_offset_) return;
  scroll_offset_ = clamped;
  changed();
}

void CheckListFrame::scroll_by_units(int units, int rows_height, int view_height) {
  const int unit = std::max(1, view_height / 10);
  scroll_to(scroll_offset_ + units * unit, rows_height, view_height);
}

}  // namespace gui
