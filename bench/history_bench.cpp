// The history tab with a full record: 100,000 lines read from the file, turned into the timeline
// and shown (the default view and one filtered by a search), against reading the same bytes alone.
// Goal: within 200 ms.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/history.h"
#include "gui/history_list.h"
#include "platform/files.h"
#include "report.h"

int main() {
  const auto dir = std::filesystem::temp_directory_path() / "corvane-history-bench";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "history.jsonl").string();
  std::filesystem::remove(path);
  std::string bytes;
  for (int i = 0; i < 100000; ++i) {
    engine::HistoryRecord r;
    r.time = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T0" +
             std::to_string(i % 10) + ":00:00Z";
    r.source = i % 3 == 0 ? "winget" : "windows";
    r.title = "Kumulatives Update fuer Windows 11 Version 23H2 Nr. " + std::to_string(i);
    r.id = i % 3 == 0 ? "Vendor.Package" + std::to_string(i) : std::to_string(5030000 + i);
    r.result = i % 7 == 0 ? "failed" : "ok";
    if (i % 7 == 0) r.code = "0x80240022";
    r.caller = "window";
    bytes += engine::detail::history_line(r);
  }
  if (platform::write_file(path, bytes, platform::WriteMode::New)) return 1;

  const double read_only = bench::best_ms([&] {
    std::string all;
    platform::read_file(path, all, 1ull << 30, platform::LastLink::Refuse);
  }, 5);
  std::size_t shown = 0;
  const double full = bench::best_ms([&] {
    auto contents = engine::detail::read_history_from(path);
    auto rows = gui::build_history_rows(std::move(contents.records), {});
    const auto all = gui::history_view(rows, {}, gui::HistoryColumn::date, false);
    const auto found = gui::history_view(rows, {"", true, "nr. 99"}, gui::HistoryColumn::title, true);
    shown = all.size() + found.size();
  }, 5);
  std::printf("(%zu rows)\n", shown);
  bench::report("history 100,000 lines read+shown", full, "ms", read_only, "< 200 ms", full < 200);
  if (!std::getenv("KEEP")) std::filesystem::remove_all(dir);
  return 0;
}
