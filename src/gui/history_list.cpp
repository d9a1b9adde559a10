#include "gui/history_list.h"

#include <algorithm>
#include <numeric>

#include "engine/cleanup.h"
#include "engine/explanations.h"

namespace gui {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without a lowered copy of every field: the search runs over each row at every key press.
bool contains_folded(std::string_view haystack, std::string_view needle_lower) {
  if (needle_lower.empty()) return true;
  if (needle_lower.size() > haystack.size()) return false;
  const char first = needle_lower[0];
  for (std::size_t i = 0; i + needle_lower.size() <= haystack.size(); ++i) {
    if (fold(haystack[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle_lower.size() && fold(haystack[i + k]) == needle_lower[k]) ++k;
    if (k == needle_lower.size()) return true;
  }
  return false;
}

engine::CodeSource code_source(std::string_view source) {
  if (source == engine::HISTORY_SOURCE_WINGET) return engine::CodeSource::Winget;
  if (source == engine::HISTORY_SOURCE_DELL) return engine::CodeSource::Dell;
  if (source == engine::HISTORY_SOURCE_LENOVO) return engine::CodeSource::Lenovo;
  if (source == engine::HISTORY_SOURCE_SELF_UPDATE) return engine::CodeSource::Installer;
  return engine::CodeSource::WindowsUpdate;
}

std::string csv_field(std::string_view text) {
  std::string out = "\"";
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) {
    out += '\'';
  }
  for (char c : text) {
    if (c == '"') out += "\"\"";
    else if (c == '\r') continue;
    else out += c;
  }
  out += '"';
  return out;
}

const std::string& column_text(const HistoryRow& row, HistoryColumn column) {
  switch (column) {
    case HistoryColumn::source: return row.source;
    case HistoryColumn::title: return row.record.title;
    case HistoryColumn::version: return row.version;
    case HistoryColumn::result: return row.result;
    case HistoryColumn::date: break;
  }
  return row.date;
}

}  // namespace

HistoryRow make_history_row(engine::HistoryRecord record) {
  HistoryRow row;
  row.epoch = engine::history_epoch(record.time).value_or(0);
  row.date = engine::history_local_time(record.time);
  row.source = engine::history_source_label(record.source);
  if (!record.from_version.empty() || !record.to_version.empty()) {
    row.version = (record.from_version.empty() ? "?" : record.from_version) + " \xE2\x86\x92 " +
                  (record.to_version.empty() ? "?" : record.to_version);
  } else if (!record.id.empty()) {
    const bool kb_numbers = record.id.find_first_not_of("0123456789,") == std::string::npos;
    row.version = kb_numbers ? "KB" + record.id : record.id;
  }
  if (record.source == engine::HISTORY_SOURCE_CLEANUP && record.bytes_freed > 0) {
    row.version = engine::format_bytes(record.bytes_freed) + " frei";
  }
  row.result = engine::history_result_label(record.result, record.code);
  if (record.operation == "Deinstallation") {
    // "installiert" would say the opposite of what happened.
    if (record.result == engine::HISTORY_RESULT_OK) row.result = "entfernt";
    else if (record.result == engine::HISTORY_RESULT_REBOOT) row.result = "entfernt, Neustart noetig";
    else row.result = "Deinstallation " + row.result;
  }
  row.failed = engine::history_result_is_failure(record.result);
  row.record = std::move(record);
  return row;
}

std::vector<HistoryRow> build_history_rows(std::vector<engine::HistoryRecord> own,
                                           std::vector<engine::HistoryRecord> agent) {
  // The file is oldest first: taken from its end, the newest comes first. Sorted as indexes by
  // the time alone, then each row made once in its place: a row is a dozen strings, and moving
  // them through every merge pass would cost more than all the rest.
  std::vector<engine::HistoryRecord*> all;
  all.reserve(own.size() + agent.size());
  for (auto it = own.rbegin(); it != own.rend(); ++it) all.push_back(&*it);
  for (auto& r : agent) all.push_back(&r);
  std::vector<std::pair<std::int64_t, std::size_t>> order(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    order[i] = {engine::history_epoch(all[i]->time).value_or(0), i};
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<HistoryRow> rows;
  rows.reserve(all.size());
  for (const auto& [epoch, i] : order) rows.push_back(make_history_row(std::move(*all[i])));
  return rows;
}

bool history_row_matches(const HistoryRow& row, const HistoryFilter& filter) {
  if (!filter.source.empty() && row.record.source != filter.source) return false;
  if (filter.only_failures && !row.failed) return false;
  if (filter.search.empty()) return true;
  const std::string needle = lower(filter.search);
  const auto& r = row.record;
  return contains_folded(r.title, needle) || contains_folded(r.id, needle) ||
         contains_folded(row.version, needle) || contains_folded(r.code, needle) ||
         contains_folded(r.message, needle) || contains_folded(row.source, needle) ||
         contains_folded(row.result, needle);
}

std::vector<std::size_t> history_view(const std::vector<HistoryRow>& rows,
                                      const HistoryFilter& filter, HistoryColumn column,
                                      bool ascending) {
  std::vector<std::size_t> order;
  order.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (history_row_matches(rows[i], filter)) order.push_back(i);
  }
  if (column == HistoryColumn::date) {
    if (ascending) {
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return rows[a].epoch < rows[b].epoch;
      });
    }
    return order;
  }
  std::vector<std::string> keys(rows.size());
  for (std::size_t i : order) keys[i] = lower(column_text(rows[i], column));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
  });
  return order;
}

std::string history_csv(const std::vector<HistoryRow>& rows, const std::vector<std::size_t>& order) {
  std::string out = "\xEF\xBB\xBF";
  out += "\"Datum\";\"Quelle\";\"Titel\";\"Version/KB\";\"Ergebnis\";\"Code\";\"Meldung\"\r\n";
  for (std::size_t i : order) {
    const HistoryRow& row = rows[i];
    out += csv_field(row.date) + ";" + csv_field(row.source) + ";" + csv_field(row.record.title) +
           ";" + csv_field(row.version) + ";" + csv_field(row.result) + ";" +
           csv_field(row.record.code) + ";" + csv_field(row.record.message) + "\r\n";
  }
  return out;
}

std::string history_details(const HistoryRow& row) {
  const auto& r = row.record;
  std::string out;
  auto line = [&](std::string_view label, const std::string& value) {
    if (!value.empty()) out += std::string(label) + ": " + value + "\n";
  };
  line("Datum", row.date);
  line("Quelle", row.source);
  line("Titel", r.title);
  line("Vorgang", r.operation);
  line("KB/ID", r.id);
  line("Update-ID", r.update_id);
  line("Von Version", r.from_version);
  line("Auf Version", r.to_version);
  if (r.bytes_freed > 0) line("Freigegeben", engine::format_bytes(r.bytes_freed));
  line("Ergebnis", row.result);
  line("Code", r.code);
  line("Meldung", r.message);
  line("Ausgeloest von", r.caller == engine::HISTORY_CALLER_INSTALL ? "unbeaufsichtigte Installation"
                         : r.caller == engine::HISTORY_CALLER_WINDOW ? "Programmfenster"
                                                                     : r.caller);
  if (!r.code.empty()) {
    out += engine::explanation_paragraph(engine::explain_code(code_source(r.source), r.code));
    if (!out.empty() && out.back() != '\n') out += "\n";
  }
  line("Support", r.support_url);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace gui
