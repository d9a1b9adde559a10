// Reading winget's upgrade table: 10k and 20k generated rows (English header; of every eight
// rows one has umlauts and ellipses, one Chinese, one Korean and one a combining accent in its
// name, padded by console cells as the client pads them), each against splitting the same text
// into lines, the least any reader does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/winget.h"
#include "platform/text.h"
#include "report.h"

namespace {

using bench::clock_type;
using bench::ms_since;


std::string padded(std::string cell, std::size_t width) {
  cell.append(width - platform::display_width(cell) + 1, ' ');
  return cell;
}

std::string name_of(int i) {
  const std::string n = std::to_string(i);
  switch (i % 8) {
    case 0: return "Bürosoftware Größenmesser " + n + " Pro…";
    case 3: return "微信 国际版 " + n;
    case 5: return "카카오톡 메신저 " + n;
    case 6: return "Cafe\u0301 Manager " + n;
    default: return "Package " + n + " (64-bit)";
  }
}

std::string table(int rows) {
  std::string text = padded("Name", 40) + padded("Id", 32) + padded("Version", 16) +
                     padded("Available", 16) + "Source\r\n";
  text += std::string(40 + 32 + 16 + 16 + 4 + 7, '-') + "\r\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    const bool german = i % 8 == 0;
    text += padded(name_of(i), 40);
    text += padded(german ? "Halvorn.Bürosoft" + n + "…" : "Vendor" + n + ".Package" + n, 32);
    text += padded(i % 5 == 0 ? "Unknown" : "1." + n + ".0", 16);
    text += padded("2." + n + ".1", 16);
    text += i % 3 == 0 ? "msstore\r\n" : "winget\r\n";
  }
  text += std::to_string(rows) + " upgrades available.\r\n";
  return text;
}


std::size_t split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines.size();
}


}  // namespace

int main() {
  bool all_met = true;
  double parse_ms[2] = {};
  for (int k = 0; k < 2; ++k) {
    const int rows = k == 0 ? 10000 : 20000;
    const std::string text = table(rows);
    std::size_t found = 0;
    parse_ms[k] = bench::best_ms([&] { found = engine::parse_winget_upgrade_table(text).size(); });
    if (found != static_cast<std::size_t>(rows))
      std::printf("parse: %zu rows instead of %d\n", found, rows);
    // A table misread by its wide rows would still have its number of rows.
    const auto read = engine::parse_winget_upgrade_table(text);
    for (int i = 0; i < 8 && i < rows; ++i) {
      const std::string n = std::to_string(i);
      if (read[i].name != name_of(i) || read[i].version != (i % 5 == 0 ? "Unknown" : "1." + n + ".0"))
        std::printf("parse: row %d read as \"%s\" \"%s\"\n", i, read[i].name.c_str(),
                    read[i].version.c_str());
    }
    if (k == 0) {
      std::size_t lines = 0;
      const double baseline = bench::best_ms([&] { lines = split_lines(text); });
      if (lines == 0) std::printf("split: no lines\n");
      const bool met = parse_ms[0] <= 20.0;
      all_met &= met;
      bench::report("winget table, 10k rows", parse_ms[0], "ms", baseline,
             "at most 20 ms (baseline: split)", met);
    }
  }
  const double ratio = parse_ms[1] / parse_ms[0];
  const bool met = ratio <= 2.6;
  all_met &= met;
  bench::report("winget table, 20k against 10k rows", parse_ms[1], "ms", parse_ms[0],
         "linear growth (about 2)", met);
  return all_met ? 0 : 1;
}
