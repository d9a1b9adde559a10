// Reading winget's upgrade table: 10k and 20k generated rows (English header, some names with
// umlauts and ellipses), each against splitting the same text into lines, the least any reader
// does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/winget.h"
#include "report.h"

namespace {

using bench::clock_type;
using bench::ms_since;


std::string padded(std::string cell, std::size_t width) {
  std::size_t chars = 0;
  for (const char c : cell) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  cell.append(width - chars + 1, ' ');
  return cell;
}

std::string table(int rows) {
  std::string text = padded("Name", 40) + padded("Id", 32) + padded("Version", 16) +
                     padded("Available", 16) + "Source\r\n";
  text += std::string(40 + 32 + 16 + 16 + 4 + 7, '-') + "\r\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    const bool german = i % 8 == 0;
    text += padded(
        german ? "Bürosoftware Größenmesser " + n + " Pro…" : "Package " + n + " (64-bit)", 40);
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
