// The history tab's timeline, portable: the program's own records and Windows Update's history in
// one list, newest first, filtered by source, failures and a search text, sorted by a column, and
// written out as CSV for German Excel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/history.h"

namespace gui {

enum class HistoryColumn { date, source, title, version, result };

// One row as the list shows it, with the record behind it.
struct HistoryRow {
  engine::HistoryRecord record;
  std::int64_t epoch = 0;  // for sorting by date; 0 for a time that could not be read
  std::string date;        // local "DD.MM.YYYY HH:MM"
  std::string source;      // German
  std::string version;     // "from → to", the KB, the ID
  std::string result;      // German, with the code
  bool failed = false;
};

struct HistoryFilter {
  std::string source;  // a source key, empty for all
  bool only_failures = false;
  std::string search;  // in title, ID, versions, code and message, any letter case
};

HistoryRow make_history_row(engine::HistoryRecord record);
// Both histories as rows, newest first (ties keep the program's own records first).
std::vector<HistoryRow> build_history_rows(std::vector<engine::HistoryRecord> own,
                                           std::vector<engine::HistoryRecord> agent);
bool history_row_matches(const HistoryRow& row, const HistoryFilter& filter);
// The indexes of `rows` that pass `filter`, in the order of `column` (the date newest first unless
// `ascending`); equal values keep the timeline's order.
std::vector<std::size_t> history_view(const std::vector<HistoryRow>& rows,
                                      const HistoryFilter& filter, HistoryColumn column,
                                      bool ascending);
// The rows as CSV: UTF-8 with BOM, ";" between fields, every field in double quotes (a quote in it
// doubled), CR LF line ends, a header line; a field that a spreadsheet would take for a formula
// ("=", "+", "-", "@" first) is prefixed with an apostrophe.
std::string history_csv(const std::vector<HistoryRow>& rows, const std::vector<std::size_t>& order);
// The details as text: every field, the explanation of the code, the support address.
std::string history_details(const HistoryRow& row);

}  // namespace gui
