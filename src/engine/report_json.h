// What the JSON reports for the fleet's tools share: one rule for fitting a line into its limit.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace engine::detail {

// Renders the line with keep[i] entries of list i and, while it is longer than `max_bytes` as
// rendered (escapes and all), leaves out the last kept entry of the list that keeps the most (the
// last of equals), so that what stays is a fair sample of every list. `keep` ends as what stayed;
// when nothing is left to drop the last rendering is returned as it is.
std::string fit_lists(std::vector<std::size_t>& keep,
                      const std::function<std::string(const std::vector<std::size_t>&)>& render,
                      std::size_t max_bytes);

// At most `max` bytes of `text`, cut at a character's boundary and marked with "…".
std::string cut_utf8(const std::string& text, std::size_t max);

}  // namespace engine::detail
