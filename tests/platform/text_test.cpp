#include <gtest/gtest.h>

#include "engine/runner.h"
#include "platform/text.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  const char* encoding;
  std::string expected;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }


// One replacement character per maximal ill-formed subpart, the rule Python's decoder follows too,
// so that the count of U+FFFD never depends on the platform.
const DecodeCase kDecodeCases[] = {
    {"ascii", "plain", "utf-8", "plain"},
    {"umlauts_utf8", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "utf-8", "äöüß"},
    {"lone_continuation", "a\x80" "b", "utf-8", "a\uFFFDb"},
    {"invalid_lead_bytes", "\xFF\xFE", "utf-8", "\uFFFD\uFFFD"},
    {"truncated_three_byte", "\xE2\x82", "utf-8", "\uFFFD"},
    {"truncated_then_ascii", "\xE2\x82" "x", "utf-8", "\uFFFDx"},
    {"overlong_slash", "\xC0\xAF", "utf-8", "\uFFFD\uFFFD"},
    {"surrogate", "\xED\xA0\x80", "utf-8", "\uFFFD\uFFFD\uFFFD"},
    {"above_max", "\xF4\x90\x80\x80", "utf-8", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"four_byte_ok", "\xF0\x9F\x98\x80", "UTF8", "\U0001F600"},
    {"replacement_kept", "\xEF\xBF\xBD", "utf-8", "\uFFFD"},
    {"cp850_umlauts", "\x84\x94\x81\xE1\x8E\x99\x9A", "cp850", "äöüßÄÖÜ"},
    {"cp850_box_and_ascii", "a\xC4" "b", "CP850", "a─b"},
    {"cp1252_euro", "\x80", "cp1252", "€"},
    {"cp65001_is_utf8", "\xC3\xA4\xFF", "cp65001", "ä\uFFFD"},
    {"unknown_name_as_utf8", "\xC3\xA4", "latin-7x", "ä"},
    {"utf8_first_valid", "\xE2\x80\xA6 \xC3\xA4", "utf-8?cp850", "… ä"},
    {"utf8_first_falls_back", "\x84 \xE2\x80\xA6", "utf-8?cp850", "ä ÔÇª"},
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesWithReplacement) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::decode(c.bytes, c.encoding), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Text, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Text, ValidUtf8IsRecognised) {
  EXPECT_TRUE(platform::is_valid_utf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA6"));
  EXPECT_FALSE(platform::is_valid_utf8("Gr\x81\xE1" "e"));  // cp850 "üß"
  EXPECT_FALSE(platform::is_valid_utf8("\xE2\x80"));
  EXPECT_TRUE(platform::is_valid_utf8(""));
}

TEST(Text, WidenNarrowRoundTripKeepsAstralCharacters) {
  const std::string text = "Prüfung € \U0001F600 文字";
  EXPECT_EQ(platform::narrow(platform::widen(text)), text);
  EXPECT_EQ(platform::narrow(platform::widen("a\xFF" "b")), "a\uFFFDb");
}

struct WidthCase {
  const char* name;
  std::string text;
  std::size_t cells;
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

// Cells as the package manager pads its table by them (Unicode 14): East Asian Width W and F two,
// Mn, Me and Cf none, the rest one; an unassigned code point one, except in the ideograph blocks.
const WidthCase kWidthCases[] = {
    {"ascii", "Abc 1.0", 7},
    {"umlaut", "K\u00e4se", 4},
    {"ellipsis_is_ambiguous_so_one", "\u2026", 1},
    {"plus_minus_ambiguous", "\u00b1", 1},
    {"cjk", "\u4e2d\u6587", 4},
    {"cjk_between_ascii", "te\u6d4bs\u8bd5t", 8},
    {"hangul_syllable", "\ud55c", 2},
    {"hangul_jamo_leading_vowel_final", "\u1112\u1161\u11ab", 2},
    {"hangul_jamo_filler", "\u1160", 0},
    {"fullwidth_forms", "\uff21\uff22", 4},
    {"halfwidth_katakana", "\uff76", 1},
    {"emoji", "\U0001f600", 2},
    {"emoji_with_fe0f", "\U0001f44d\ufe0f", 2},
    {"narrow_symbol_with_fe0f", "\u2764\ufe0f", 1},
    {"combining_accent", "e\u0301", 1},
    {"enclosing_mark", "\u20dd", 0},
    {"zero_width_space", "a\u200bb", 2},
    {"soft_hyphen", "Silben\u00adtrennung", 14},
    {"variation_selector_supplement", "\U000e0100", 0},
    {"unassigned_greek_0378", "\u0378", 1},
    {"unassigned_kannada_0cf3", "\u0cf3", 1},
    {"unassigned_kawi_11f00", "\U00011f00", 1},
    {"unassigned_1e4d0", "\U0001e4d0", 1},
    {"unassigned_hangul_extended_d7fc", "\ud7fc", 1},
    {"unassigned_compatibility_ideograph", "\ufa6e", 2},
    {"unassigned_plane_2", "\U0002a6e0", 2},
    {"noncharacter_after_plane_2", "\U0002fffe", 1},
    {"private_use", "\ue000", 1},
    {"ill_formed_byte", "a\xFF" "b", 3},
};

class WidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(WidthTest, CellsOfTextAndOfEachCharacter) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::display_width(c.text), c.cells);
  std::size_t i = 0;
  const char32_t first = platform::read_code_point(c.text, i);
  if (i == c.text.size()) {
    EXPECT_EQ(platform::cell_width(first), static_cast<int>(c.cells));
  }
}

INSTANTIATE_TEST_SUITE_P(Text, WidthTest, testing::ValuesIn(kWidthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeOutput, EveryLineEndBecomesOneNewline) {
  EXPECT_EQ(engine::decode_output("a\rb\r\nc", "utf-8"), "a\nb\nc");
  EXPECT_EQ(engine::decode_output("a\n\nb\r\r\n", "utf-8"), "a\n\nb\n\n");
  EXPECT_EQ(engine::decode_output("\x84\r\n\x94", "cp850"), "ä\nö");
}

}  // namespace
