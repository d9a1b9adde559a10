// Reading Microsoft's Windows 11 release page: a generated page of 2 MB (tables of builds, prose,
// "Version 24H2 (OS build 26100)" headings among many "Version" words that lead nowhere), decoded
// and scanned, against finding every "Version " in the same text, the least any scanner does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/windows_version.h"
#include "platform/text.h"
#include "report.h"

namespace {

using bench::clock_type;
using bench::ms_since;



std::string page(std::size_t bytes) {
  const char* names[] = {"25H2", "24H2", "23H2", "22H2", "21H2", "26H1"};
  const int builds[] = {26200, 26100, 22631, 22621, 22000, 28000};
  std::string text = "<!DOCTYPE html><html lang=\"en-us\"><head><title>Windows 11 - release "
                     "information</title></head><body>\n";
  for (int i = 0; text.size() < bytes; ++i) {
    const int k = i % 6;
    text += "<h3 id=\"v" + std::to_string(i) + "\">Version " + names[k] + " (OS build " +
            std::to_string(builds[k]) + ")</h3>\n<table><tr><th>Servicing option</th><th>"
            "Availability date</th><th>Latest revision date</th><th>Latest build</th></tr>\n";
    for (int r = 0; r < 8; ++r) {
      text += "<tr><td>General Availability Channel</td><td>2024-10-01</td><td>2025-0" +
              std::to_string(r + 1) + "-14</td><td>" + std::to_string(builds[k]) + "." +
              std::to_string(1000 + r * 37) + "</td><td>KB50" + std::to_string(40000 + i * 8 + r) +
              "</td></tr>\n";
    }
    text += "</table>\n<p>Version history: the Version shown applies to Home, Pro and Enterprise "
            "editions; Version numbers follow the year and half. Übersicht – ©</p>\n";
  }
  text += "</body></html>\n";
  return text;
}

std::size_t count_word(std::string_view text) {
  std::size_t n = 0;
  for (auto at = text.find("Version "); at != std::string_view::npos; at = text.find("Version ", at + 1)) ++n;
  return n;
}


}  // namespace

int main() {
  const std::string text = page(2u << 20);
  std::size_t found = 0, words = 0;
  const double scan = bench::best_ms([&] {
    found = engine::detail::parse_windows_releases(platform::decode_utf8(text)).size();
  });
  const double baseline = bench::best_ms([&] { words = count_word(text); });
  if (found != 5) std::printf("scan: %zu releases instead of 5\n", found);
  if (words == 0) std::printf("baseline: no words\n");
  const bool met = scan <= 100.0 && found == 5;
  bench::report("release page, 2 MB", scan, "ms", baseline, "at most 100 ms (baseline: find)", met);
  return met ? 0 : 1;
}
