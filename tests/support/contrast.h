// The contrast ratio of two colours by the WCAG 2 formula: 1 (equal) to 21 (black on white).
#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

// "#rrggbb", "white" or "black", as the theme tables write them.
inline unsigned rgb_of(std::string_view color) {
  if (color == "white") return 0xffffff;
  if (color == "black") return 0x000000;
  if (color.size() != 7 || color[0] != '#') throw std::invalid_argument(std::string(color));
  return static_cast<unsigned>(std::stoul(std::string(color.substr(1)), nullptr, 16));
}

inline double relative_luminance(unsigned rgb) {
  auto channel = [](unsigned v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) +
         0.0722 * channel(rgb & 0xff);
}

inline double contrast_ratio(unsigned a, unsigned b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
inline double contrast_ratio(std::string_view a, std::string_view b) {
  return contrast_ratio(rgb_of(a), rgb_of(b));
}

}  // namespace test_support
