// What the JSON reports for the fleet's tools share: one rule for fitting a line into its limit.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace engine::detail {

// One step of giving way, taken only while the line is still too long.
struct GiveWay {
  // The lists (indexes into `keep`) that give up entries in this step: each time the last kept
  // entry of the list that keeps the most (the last of equals), so that what stays is a fair
  // sample of every list.
  std::vector<std::size_t> lists;
  // When set, the step gives up text instead of entries: the kept entries of `lists[0]`, the last
  // first, are told to shorten their text by `over` bytes, what the line is over its limit then.
  std::function<void(std::size_t entry, std::size_t over)> shorten;
};

// Renders the line with keep[i] entries of list i and, while it is longer than `max_bytes` as
// rendered (escapes and all), takes the steps of `order` one after another, each until the line
// fits or it has nothing left to give. `keep` ends as what stayed; when nothing is left to give
// the last rendering is returned as it is.
std::string fit_line(std::vector<std::size_t>& keep, const std::vector<GiveWay>& order,
                     const std::function<std::string(const std::vector<std::size_t>&)>& render,
                     std::size_t max_bytes);

// At most `max` bytes of `text`, cut at a character's boundary and marked with "…".
std::string cut_utf8(const std::string& text, std::size_t max);

}  // namespace engine::detail
