// The one rule both JSON report lines (the daily check's and the unattended run's) fit their
// limit by: the steps of giving way in their order, each only while the line is too long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/report_json.h"

namespace {

using engine::detail::GiveWay;
using Counts = std::vector<std::size_t>;

// A line of three lists whose entries take ten bytes each, and of the texts of list 2's entries.
struct Line {
  std::vector<std::string> texts{std::string(30, 'a'), std::string(30, 'b')};
  std::vector<std::string> shortened;  // which entries were told to shorten, in order
  std::string render(const Counts& keep) const {
    std::string out = "{}";
    for (std::size_t i = 0; i < 3; ++i) out += std::string(keep[i] * 10, char('0' + i));
    for (std::size_t i = 0; i < keep[2] && i < texts.size(); ++i) out += texts[i];
    return out;
  }
};

TEST(ReportLine, StepsGiveWayInTheirOrderOnlyWhileTheLineIsTooLong) {
  struct Case {
    const char* name;
    Counts keep;
    std::size_t max_bytes;
    Counts kept;
    std::vector<std::string> shortened;
  };
  // Lists 0 and 1 together first (the one keeping the most, the later one of equals), then the
  // texts of list 2 from the last, then list 2's entries.
  const Case cases[] = {
      {"fits as it is", {2, 2, 2}, 1000, {2, 2, 2}, {}},
      {"the later of equals goes first", {2, 2, 2}, 115, {2, 1, 2}, {}},
      {"the longer list goes first", {3, 1, 2}, 115, {2, 1, 2}, {}},
      {"texts only once the first lists are empty, the last first", {1, 1, 2}, 2 + 20 + 45, {0, 0, 2},
       {"1"}},
      {"whole entries when the texts did not do", {1, 0, 2}, 2 + 10 + 5, {0, 0, 1}, {"1", "0"}},
      {"nothing left to give", {1, 1, 1}, 1, {0, 0, 0}, {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    Counts keep = c.keep;
    const std::vector<GiveWay> order{
        {{0, 1}, {}},
        {{2},
         [&](std::size_t entry, std::size_t over) {
           line.shortened.push_back(std::to_string(entry));
           std::string& t = line.texts[entry];
           t.resize(t.size() > over ? t.size() - over : 0);
         }},
        {{2}, {}}};
    const std::string text =
        engine::detail::fit_line(keep, order, [&](const Counts& k) { return line.render(k); }, c.max_bytes);
    EXPECT_EQ(keep, c.kept);
    EXPECT_EQ(line.shortened, c.shortened);
    EXPECT_EQ(text, line.render(keep));
    if (c.max_bytes > 2) EXPECT_LE(text.size(), c.max_bytes);
  }
}

}  // namespace
