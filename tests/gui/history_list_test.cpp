// The history tab's timeline: both histories in one order, the filters, the column sort and the CSV
// that German Excel opens as a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/history_list.h"

namespace {

using engine::HistoryRecord;

HistoryRecord rec(std::string time, std::string source, std::string title, std::string result,
                  std::string code = {}) {
  HistoryRecord r;
  r.time = std::move(time);
  r.source = std::move(source);
  r.title = std::move(title);
  r.result = std::move(result);
  r.code = std::move(code);
  return r;
}

std::vector<std::string> titles(const std::vector<gui::HistoryRow>& rows,
                                const std::vector<std::size_t>& order) {
  std::vector<std::string> out;
  for (auto i : order) out.push_back(rows[i].record.title);
  return out;
}

std::vector<gui::HistoryRow> fixture() {
  // The own file is oldest first; the agent gives its entries newest first.
  return gui::build_history_rows(
      {rec("2024-05-01T10:00:00Z", "winget", "Zebra App", "ok"),
       rec("2024-05-03T10:00:00Z", "dell", "BIOS", "failed", "1"),
       rec("2024-05-05T10:00:00Z", "cleanup", "Temp", "ok")},
      {rec("2024-05-04T10:00:00Z", "agent", "Kumulatives Update KB5034441", "failed", "0x80240022"),
       rec("2024-05-02T10:00:00Z", "agent", "Defender", "ok")});
}

TEST(HistoryList, OneTimelineNewestFirstFilteredAndSorted) {
  const auto rows = fixture();
  using C = gui::HistoryColumn;
  struct Case {
    const char* name;
    gui::HistoryFilter filter;
    C column;
    bool ascending;
    std::vector<std::string> expected;
  } cases[] = {
      {"all, newest first", {}, C::date, false,
       {"Temp", "Kumulatives Update KB5034441", "BIOS", "Defender", "Zebra App"}},
      {"oldest first", {}, C::date, true,
       {"Zebra App", "Defender", "BIOS", "Kumulatives Update KB5034441", "Temp"}},
      {"only failures", {"", true, ""}, C::date, false, {"Kumulatives Update KB5034441", "BIOS"}},
      {"one source", {"agent", false, ""}, C::date, false,
       {"Kumulatives Update KB5034441", "Defender"}},
      {"search in the code, any case", {"", false, "0X8024"}, C::date, false,
       {"Kumulatives Update KB5034441"}},
      {"by title", {}, C::title, true,
       {"BIOS", "Defender", "Kumulatives Update KB5034441", "Temp", "Zebra App"}},
      {"by title descending", {"", true, ""}, C::title, false,
       {"Kumulatives Update KB5034441", "BIOS"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titles(rows, gui::history_view(rows, c.filter, c.column, c.ascending)), c.expected)
        << c.name;
  }
}

TEST(HistoryList, RowsShowVersionsKbsFreedBytesAndCodes) {
  HistoryRecord w = rec("2024-05-01T10:00:00Z", "winget", "App", "ok");
  w.from_version = "1.2";
  w.to_version = "1.3";
  HistoryRecord kb = rec("2024-05-01T10:00:00Z", "windows", "CU", "failed", "0x80240022");
  kb.id = "5034441";
  HistoryRecord clean = rec("2024-05-01T10:00:00Z", "cleanup", "Temp", "ok");
  clean.bytes_freed = 3 * 1024 * 1024;
  EXPECT_EQ(gui::make_history_row(w).version, "1.2 \xE2\x86\x92 1.3");
  const auto kb_row = gui::make_history_row(kb);
  EXPECT_EQ(kb_row.version, "KB5034441");
  EXPECT_EQ(kb_row.result, "fehlgeschlagen mit Code 0x80240022");
  EXPECT_TRUE(kb_row.failed);
  EXPECT_NE(gui::make_history_row(clean).version.find("frei"), std::string::npos);
  // The details carry the program's explanation of a known code.
  EXPECT_NE(gui::history_details(kb_row).find("Ursache:"), std::string::npos)
      << gui::history_details(kb_row);
}

TEST(HistoryList, TheCsvIsWhatGermanExcelReadsAsATable) {
  std::vector<gui::HistoryRow> rows = {gui::make_history_row(
      rec("2024-05-01T10:00:00Z", "winget", "Tool \"Pro\"; 2024\nneu", "ok"))};
  rows.push_back(gui::make_history_row(rec("2024-05-01T10:00:00Z", "winget", "=HYPERLINK(1)", "ok")));
  const std::string csv = gui::history_csv(rows, {0, 1});
  ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF") << "the BOM tells Excel it is UTF-8";
  EXPECT_EQ(csv.substr(3, csv.find("\r\n") - 3),
            "\"Datum\";\"Quelle\";\"Titel\";\"Version/KB\";\"Ergebnis\";\"Code\";\"Meldung\"");
  EXPECT_NE(csv.find(";\"Tool \"\"Pro\"\"; 2024\nneu\";"), std::string::npos) << csv;
  EXPECT_NE(csv.find(";\"'=HYPERLINK(1)\";"), std::string::npos) << "no formula from a title";
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

}  // namespace
