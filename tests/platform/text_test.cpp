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

TEST(DecodeOutput, EveryLineEndBecomesOneNewline) {
  EXPECT_EQ(engine::decode_output("a\rb\r\nc", "utf-8"), "a\nb\nc");
  EXPECT_EQ(engine::decode_output("a\n\nb\r\r\n", "utf-8"), "a\n\nb\n\n");
  EXPECT_EQ(engine::decode_output("\x84\r\n\x94", "cp850"), "ä\nö");
}

}  // namespace
