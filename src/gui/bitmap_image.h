// The window's images as the build makes them (cmake/png_to_bitmap.py): premultiplied 32-bit BGRA,
// rows top to bottom, the form GDI's alpha blend draws without any decoder at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace gui {

struct BitmapImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // width * height * 4, premultiplied
};

// The resource's bytes ("CVBM", width, height, pixels; or "CVBR", width, height, the pixels as
// runs, the form the build links in: cmake/png_to_bitmap.py); no value when they are anything else
// (a resource cut short, a run past the image, another build's), which the window shows as no image.
std::optional<BitmapImage> parse_bitmap_resource(std::string_view bytes);

// The image at another size, each target pixel a weighted mean of the source pixels it covers
// (a triangle filter widened to the reduction, as image programs do), so that a logo stays smooth
// at every DPI. Premultiplied pixels average without fringes at transparent edges.
BitmapImage resample(const BitmapImage& image, int width, int height);

}  // namespace gui
