// The window's images: the build's resource format read back, and scaled for the DPI without
// fringes at transparent edges or a shift of the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/bitmap_image.h"

namespace {

using gui::BitmapImage;

BitmapImage filled(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  BitmapImage i{w, h, {}};
  for (int k = 0; k < w * h; ++k) i.bgra.insert(i.bgra.end(), {b, g, r, a});
  return i;
}

const std::uint8_t* px(const BitmapImage& i, int x, int y) { return &i.bgra[(y * i.width + x) * 4]; }

std::string resource(std::uint32_t w, std::uint32_t h, std::size_t pixel_bytes) {
  std::string s = "CVBM";
  for (std::uint32_t v : {w, h})
    for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
  s.append(pixel_bytes, '\x40');
  return s;
}

TEST(BitmapImage, TheResourceIsReadOnlyWhenItsSizeAndPixelsAgree) {
  const auto good = gui::parse_bitmap_resource(resource(3, 2, 24));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->width, 3);
  EXPECT_EQ(good->height, 2);
  EXPECT_EQ(good->bgra.size(), 24u);
  struct Bad {
    const char* what;
    std::string bytes;
  } const bad[] = {
      {"empty", ""},
      {"another magic", "PNG!" + resource(3, 2, 24).substr(4)},
      {"pixels cut short", resource(3, 2, 23)},
      {"pixels left over", resource(3, 2, 25)},
      {"no width", resource(0, 2, 0)},
      {"huge (the size would overflow)", resource(0xFFFFFFFFu, 0xFFFFFFFFu, 4)},
  };
  for (const auto& b : bad) EXPECT_FALSE(gui::parse_bitmap_resource(b.bytes)) << b.what;
  // A colour above its alpha would blend too bright: it is held to the alpha.
  std::string hot = resource(1, 1, 0) + std::string("\xff\x10\x20\x30", 4);
  const auto held = gui::parse_bitmap_resource(hot);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->bgra, (std::vector<std::uint8_t>{0x30, 0x10, 0x20, 0x30}));
}

// The runs form the build links in: count bytes below 128 carry count + 1 pixels, from 128 on one
// pixel stands for count - 126.
TEST(BitmapImage, RunsUnpackToThePixelsAndAreRefusedWhenTheyDoNotFitTheImage) {
  const auto runs = [](std::uint32_t w, std::uint32_t h, std::string body) {
    return "CVBR" + resource(w, h, 0).substr(4) + body;
  };
  const std::string red("\x00\x00\x80\x80", 4), clear(4, '\0');
  // 3 x 2: one literal pixel, a run of four clear ones, one more literal.
  const auto good =
      gui::parse_bitmap_resource(runs(3, 2, '\0' + red + '\x82' + clear + '\0' + red));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->bgra, (std::vector<std::uint8_t>{0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80}));
  // The longest run, 129 pixels, fills a 129 x 1 image.
  const auto longest = gui::parse_bitmap_resource(runs(129, 1, '\xff' + red));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->bgra.size(), 129u * 4);
  EXPECT_EQ(std::memcmp(&longest->bgra[128 * 4], red.data(), 4), 0);
  struct Bad {
    const char* what;
    std::string bytes;
  } const bad[] = {
      {"no pixels", runs(1, 1, "")},
      {"too few pixels", runs(3, 2, '\x82' + clear)},
      {"a run past the image", runs(2, 1, '\x81' + clear)},
      {"literals past the image", runs(1, 1, '\x01' + red + red)},
      {"a literal cut short", runs(2, 1, '\x01' + red + "\x01")},
      {"a run's pixel cut short", runs(2, 1, std::string("\x80\x01", 2))},
      {"bytes after the last pixel", runs(1, 1, '\0' + red + '\0')},
  };
  for (const auto& b : bad) EXPECT_FALSE(gui::parse_bitmap_resource(b.bytes)) << b.what;
  // Colours above their alpha are held to it in this form as well.
  const auto held =
      gui::parse_bitmap_resource(runs(2, 1, '\x80' + std::string("\xff\x10\x20\x30", 4)));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->bgra,
            (std::vector<std::uint8_t>{0x30, 0x10, 0x20, 0x30, 0x30, 0x10, 0x20, 0x30}));
}

TEST(BitmapImage, ScalingKeepsFlatAreasFlatAndTransparentEdgesClean) {
  struct Case {
    int from, to;
  } const cases[] = {{48, 44}, {48, 66}, {48, 96}, {128, 160}, {128, 64}, {48, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    // Left half transparent, right half opaque blue; a resampler on straight colours or with a
    // filter that rings would leave a dark or bright seam here.
    BitmapImage half = filled(c.from, c.from, 0, 0, 0, 0);
    for (int y = 0; y < c.from; ++y)
      for (int x = c.from / 2; x < c.from; ++x) std::memcpy(&half.bgra[(y * c.from + x) * 4], "\xc8\x50\x10\xff", 4);
    const BitmapImage out = gui::resample(half, c.to, c.to);
    ASSERT_EQ(out.width, c.to);
    ASSERT_EQ(out.bgra.size(), static_cast<std::size_t>(c.to) * c.to * 4);
    for (int y = 0; y < c.to; ++y) {
      for (int x = 0; x < c.to; ++x) {
        const std::uint8_t* p = px(out, x, y);
        ASSERT_LE(p[0], p[3]) << x << "," << y;  // still premultiplied
        ASSERT_LE(p[1], p[3]);
        ASSERT_LE(p[2], p[3]);
        if (p[3] > 0) {
          // Where it shows, the colour is the blue itself: un-premultiplied within rounding.
          EXPECT_NEAR(p[0] * 255.0 / p[3], 0xc8, 255.0 / p[3] + 1) << x << "," << y;
          EXPECT_NEAR(p[2] * 255.0 / p[3], 0x10, 255.0 / p[3] + 1) << x << "," << y;
        }
      }
    }
    if (c.to >= 8) {
      // The picture does not move: the first column is clear, the last opaque.
      EXPECT_EQ(px(out, 0, c.to / 2)[3], 0);
      EXPECT_EQ(px(out, c.to - 1, c.to / 2)[3], 255);
      // And the edge stays in the middle: as many columns above half alpha as below.
      int opaque_cols = 0;
      for (int x = 0; x < c.to; ++x) opaque_cols += px(out, x, 0)[3] >= 128;
      EXPECT_NEAR(opaque_cols, c.to / 2.0, 1.0);
    }
  }
}

TEST(BitmapImage, AMirroredPictureStaysMirroredAtEverySize) {
  // A bar in the middle, clear on both sides: sampling half a pixel off would tip it to one side.
  for (const auto& [from, to] : {std::pair{48, 44}, {48, 66}, {48, 72}, {128, 160}, {128, 96}}) {
    SCOPED_TRACE(testing::Message() << from << " -> " << to);
    BitmapImage bar = filled(from, 2, 0, 0, 0, 0);
    for (int y = 0; y < 2; ++y)
      for (int x = from / 4; x < from - from / 4; ++x) std::memcpy(&bar.bgra[(y * from + x) * 4], "\x20\x40\x60\xff", 4);
    const BitmapImage out = gui::resample(bar, to, 2);
    for (int x = 0; x < to / 2; ++x) {
      EXPECT_NEAR(px(out, x, 0)[3], px(out, to - 1 - x, 0)[3], 1) << "column " << x;
    }
  }
}

TEST(BitmapImage, TheSameSizeIsTheImageItselfAndABrokenImageDrawsNothing) {
  BitmapImage i = filled(4, 3, 1, 2, 3, 4);
  i.bgra[5] = 99;
  const BitmapImage same = gui::resample(i, 4, 3);
  EXPECT_EQ(same.bgra, i.bgra);
  BitmapImage broken{4, 3, {1, 2, 3}};
  const BitmapImage out = gui::resample(broken, 8, 6);
  EXPECT_EQ(out.bgra, std::vector<std::uint8_t>(8 * 6 * 4, 0));
}

}  // namespace
