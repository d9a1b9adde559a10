#include "gui/bitmap_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gui {
namespace {

std::uint32_t read_u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Per target index: the first source index and the normalised weights from there.
struct Taps {
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

Taps taps(int from, int to) {
  Taps t;
  const double ratio = static_cast<double>(from) / to;
  const double support = std::max(1.0, ratio);  // the filter's half width in source pixels
  for (int i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * ratio;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int hi = std::min(from - 1, static_cast<int>(std::ceil(centre + support)));
    std::vector<double> w;
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
      const double d = std::abs((s + 0.5 - centre) / support);
      const double v = d < 1 ? 1 - d : 0;
      w.push_back(v);
      sum += v;
    }
    if (sum <= 0) {  // cannot happen with the support above; a nearest pixel all the same
      w.assign(w.size(), 0);
      w[std::min<std::size_t>(w.size() - 1, static_cast<std::size_t>(centre) - lo)] = 1;
      sum = 1;
    }
    for (double& v : w) v /= sum;
    t.first.push_back(lo);
    t.weights.push_back(std::move(w));
  }
  return t;
}

// The pixels of a "CVBR" resource: count bytes, each followed by its literal pixels or by the one
// pixel it repeats. Nothing when a run reaches past the image or the bytes end inside one.
bool unpack_runs(std::string_view runs, std::size_t size, std::vector<std::uint8_t>& out) {
  out.resize(size);
  std::size_t at = 0, filled = 0;
  while (at < runs.size()) {
    const unsigned count = static_cast<unsigned char>(runs[at++]);
    const std::size_t pixels = count < 128 ? count + 1 : count - 126;
    const std::size_t given = count < 128 ? pixels * 4 : 4;
    if (runs.size() - at < given || size - filled < pixels * 4) return false;
    if (count < 128) {
      std::memcpy(&out[filled], runs.data() + at, given);
    } else {
      for (std::size_t k = 0; k < pixels; ++k)
        std::memcpy(&out[filled + k * 4], runs.data() + at, 4);
    }
    filled += pixels * 4;
    at += given;
  }
  return filled == size;
}

}  // namespace

std::optional<BitmapImage> parse_bitmap_resource(std::string_view bytes) {
  if (bytes.size() < 12) return std::nullopt;
  const bool plain = bytes.substr(0, 4) == "CVBM";
  if (!plain && bytes.substr(0, 4) != "CVBR") return std::nullopt;
  const std::uint32_t w = read_u32(bytes, 4), h = read_u32(bytes, 8);
  // An image the size of a logo; anything larger is no resource of this build.
  if (w == 0 || h == 0 || w > 4096 || h > 4096) return std::nullopt;
  const std::size_t size = std::size_t{w} * h * 4;
  BitmapImage image{static_cast<int>(w), static_cast<int>(h), {}};
  if (plain) {
    if (bytes.size() - 12 != size) return std::nullopt;
    image.bgra.assign(bytes.begin() + 12, bytes.end());
  } else if (!unpack_runs(bytes.substr(12), size, image.bgra)) {
    return std::nullopt;
  }
  // Premultiplied means no colour above its alpha; a pixel that breaks it would blend too bright.
  for (std::size_t i = 0; i < size; i += 4) {
    const std::uint8_t a = image.bgra[i + 3];
    for (int c = 0; c < 3; ++c) image.bgra[i + c] = std::min(image.bgra[i + c], a);
  }
  return image;
}

BitmapImage resample(const BitmapImage& image, int width, int height) {
  BitmapImage out{std::max(1, width), std::max(1, height), {}};
  if (image.width <= 0 || image.height <= 0 ||
      image.bgra.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    out.bgra.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    return out;
  }
  if (out.width == image.width && out.height == image.height) return image;
  const Taps tx = taps(image.width, out.width), ty = taps(image.height, out.height);
  // Rows first, into doubles, then columns.
  std::vector<double> across(static_cast<std::size_t>(out.width) * image.height * 4, 0.0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const auto& w = tx.weights[x];
      for (std::size_t k = 0; k < w.size(); ++k) {
        const std::uint8_t* p = &image.bgra[(static_cast<std::size_t>(y) * image.width +
                                             tx.first[x] + k) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      std::memcpy(&across[(static_cast<std::size_t>(y) * out.width + x) * 4], acc, sizeof acc);
    }
  }
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    const auto& w = ty.weights[y];
    for (int x = 0; x < out.width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < w.size(); ++k) {
        const double* p = &across[((ty.first[y] + k) * out.width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      std::uint8_t* q = &out.bgra[(static_cast<std::size_t>(y) * out.width + x) * 4];
      const double a = std::clamp(std::round(acc[3]), 0.0, 255.0);
      q[3] = static_cast<std::uint8_t>(a);
      for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(std::clamp(std::round(acc[c]), 0.0, a));
    }
  }
  return out;
}

}  // namespace gui
