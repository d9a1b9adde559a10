// The hand-written scanners that read codes and GUIDs out of outside text: each case is an input
// that the patterns "0x[0-9A-Fa-f]{8}" and "/pr/(GUID)" judge in a way a scanner easily gets wrong
// (a search, not a match at the start; exactly so many digits; case of the letters).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/office.h"
#include "engine/text.h"

namespace {

TEST(TextScan, HresultAsTheMessageQuotesIt) {
  struct Case {
    const char* text;
    const char* found;  // "" for none
  };
  const Case cases[] = {
      {"0x8024402C", "0x8024402C"},
      {"Suche fehlgeschlagen (0x8024402C).", "0x8024402C"},
      {"0xdeadbeef", "0xdeadbeef"},
      {"Fehler 0x800700051 beim Start", "0x80070005"},  // eight digits, the ninth is not taken
      {"0x8007000", ""},                                 // seven digits
      {"0x8007000 und 0x80070005", "0x80070005"},        // the first that has eight
      {"0X80070005", ""},                                // the x is lower case only
      {"00x80070005", "0x80070005"},
      {"0x0x80070005", "0x80070005"},
      {"0x1234567g", ""},
      {"0x80070005 0x8024402C", "0x80070005"},
      {"Fehler 5", ""},
      {"0x", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(engine::detail::find_hresult(c.text)), c.found) << '"' << c.text << '"';
  }
}

TEST(TextScan, ChannelGuidAfterTheFirstPrThatHasOne) {
  const std::string guid = "492350f6-3a01-4f97-b9c0-c7c6ddf67d60";
  struct Case {
    std::string channel;
    std::optional<std::string> guid;
  };
  const Case cases[] = {
      {"http://officecdn.microsoft.com/pr/" + guid + "/extra", guid},
      {"/pr/" + guid + "ABCDEF", guid},  // not anchored at the end
      {"/pr/not-a-guid/pr/" + guid, guid},
      {"/pr//pr/" + guid, guid},
      {"/PR/" + guid, std::nullopt},
      {"/pr/{" + guid + "}", std::nullopt},
      {"/pr/" + guid.substr(0, 35), std::nullopt},
      {"/pr/492350f63a01-4f97-b9c0-c7c6ddf67d60x", std::nullopt},  // a separator out of place
      {"/pr/492350f6-3a01-4f97-b9c0_c7c6ddf67d60", std::nullopt},
      {"/pr/492350g6-3a01-4f97-b9c0-c7c6ddf67d60", std::nullopt},
      {"/pr/492350f6-3a01-4f97-b9c0-c7c6ddf67d6g", std::nullopt},  // the last digit
      {"pr/" + guid, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::detail::office_channel_guid(c.channel), c.guid) << c.channel;
  }
}

}  // namespace
