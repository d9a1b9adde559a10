// The self-update client's version rule and its reading of the version file.
#include <gtest/gtest.h>

#include "update_client/update_client.h"

namespace {

using update_client::_parse_version;
using update_client::is_newer;

// `parts` are the numbers between the dots, in order.
struct ParseCase {
  const char* text;
  std::vector<long long> parts;
};

TEST(UpdateClient, ParseVersion) {
  // A part counts by its leading number, with blanks around it ignored and a sign allowed:
  // "0-beta" is 0 and "-1" is -1. A part that is empty, has no leading digits or does not fit long
  // long becomes 0, so "1..5" gives 1, 0, 5. Even an empty text gives one part.
  const ParseCase cases[] = {
      {"1.98", {1, 98}},     {"2.0-beta", {2, 0}}, {"1..5", {1, 0, 5}},   {"", {0}},
      {"  1.2  ", {1, 2}},   {"1. 2 .3", {1, 2, 3}}, {"+4.-1", {4, -1}},  {"abc", {0}},
      {"1.99999999999999999999999", {1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(_parse_version(c.text), c.parts) << '"' << c.text << '"';
}

struct NewerCase {
  const char* candidate;
  const char* current;
  bool newer;
};

// Parts compare as numbers from left to right, so 1.100 is newer than 1.99 (100 > 99) and 1.9 is
// older than 1.98 (9 < 98). When one version runs out of parts first, the longer is newer, even if
// it only adds a zero: 1.98.0 beats 1.98, but not the other way round. "letters" parses to 0 and
// loses to 1.0.
TEST(UpdateClient, IsNewer) {
  const NewerCase cases[] = {
      {"1.99", "1.98", true},   {"1.98", "1.98", false},  {"1.98.0", "1.98", true},
      {"1.98.1", "1.98", true}, {"1.98", "1.98.0", false}, {"1.9", "1.98", false},
      {"1.100", "1.99", true},  {"2", "1.99", true},      {"letters", "1.0", false},
      {" 1.99 ", "1.98", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  }
}

struct FileCase {
  const char* name;
  std::string body;
  // No value: no offer. "!" : UpdateCheckUnavailable.
  std::optional<std::string> version;
  std::string url = "";  // empty: the default installer address
  std::string notes = "";
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// All cases run against version 1.98. A missing or unusable version means no offer, and a url or
// notes that are empty or of the wrong type fall back to their defaults; a body that is not a JSON
// object raises. A JSON number loses its trailing zero, so 1.10 is read as 1.1. The 100000 nested
// brackets must raise rather than exhaust the stack, and 1e400 lies beyond the largest double,
// about 1.8e308.
const FileCase kFileCases[] = {
    {"newer", R"({"version":"1.99","url":"https://m/x.exe","notes":"Neu"})", "1.99", "https://m/x.exe",
     "Neu"},
    {"same", R"({"version":"1.98"})", std::nullopt},
    {"longer_same_start", R"({"version":"1.98.0"})", "1.98.0"},
    {"shorter_number_is_older", R"({"version":"1.9"})", std::nullopt},
    {"blanks_trimmed", R"({"version":"  1.99 \t"})", "1.99"},
    {"number_in_shortest_form", R"({"version":1.10})", std::nullopt},  // 1.1 < 1.98
    {"number_newer", R"({"version":2.5})", "2.5"},
    {"integer_number", R"({"version":2})", "2"},
    {"no_url", R"({"version":"1.99"})", "1.99"},
    {"empty_url", R"({"version":"1.99","url":""})", "1.99"},
    {"null_url", R"({"version":"1.99","url":null})", "1.99"},
    {"no_version", R"({"url":"https://m/x.exe"})", std::nullopt},
    {"version_of_letters", R"({"version":"neu"})", std::nullopt},
    {"version_of_another_type", R"({"version":[1,99]})", std::nullopt},
    {"other_keys_ignored", R"({"version":"1.99","channel":"beta"})", "1.99"},
    {"notes_of_another_type", R"({"version":"1.99","notes":5})", "1.99"},
    {"byte_order_mark", "\xEF\xBB\xBF{\"version\":\"1.99\"}", "!"},
    {"latin1_letters", "{\"version\":\"1.99\",\"notes\":\"Verbesserungen f\xfcr Dell\"}", "!"},
    {"array", R"([{"version":"1.99"}])", "!"},
    {"number", "1.99", "!"},
    {"not_json", "<html>Wartung</html>", "!"},
    {"empty", "", "!"},
    {"cut_off", R"({"version":"1.9)", "!"},
    {"deeply_nested", std::string(100000, '[') + std::string(100000, ']'), "!"},
    {"number_beyond_double", R"({"version":1e400})", "!"},
};

// Differs from every url in the table, so the test can tell which of the two an offer took.
const std::string kDefault = "https://mirror.example/Corvane_Setup.exe";

class VersionFile : public testing::TestWithParam<FileCase> {};

TEST_P(VersionFile, GivesTheOffer) {
  const auto& c = GetParam();
  // An optional without a value never equals "!", so the cases without an offer go on to the
  // checks below.
  if (c.version == "!") {
    EXPECT_THROW(update_client::detail::offer_from_version_file(c.body, "1.98", kDefault),
                 engine::UpdateCheckUnavailable);
    return;
  }
  const auto offer = update_client::detail::offer_from_version_file(c.body, "1.98", kDefault);
  // Has to stop the test on a mismatch, because the lines below dereference both optionals.
  ASSERT_EQ(offer.has_value(), c.version.has_value());
  if (!offer) return;
  EXPECT_EQ(offer->version, *c.version);
  EXPECT_EQ(offer->url, c.url.empty() ? kDefault : c.url);
  EXPECT_EQ(offer->notes, c.notes);
}

INSTANTIATE_TEST_SUITE_P(UpdateClient, VersionFile, testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateClient, DefaultAddressesLieOnTheBuildsHostWithTheirPaths) {
  const std::string version(engine::VERSION_URL.default_value);
  const std::string installer(engine::DEFAULT_INSTALLER_URL.default_value);
  EXPECT_TRUE(version.starts_with("https://")) << version;
  EXPECT_TRUE(version.ends_with("/Software/Corvane/version.json")) << version;
  // Cut at the last slash, both addresses must leave the same text, which covers scheme, host and
  // folder at once.
  EXPECT_EQ(installer.substr(0, installer.rfind('/')), version.substr(0, version.rfind('/')));
  EXPECT_TRUE(installer.ends_with("/Corvane_Setup.exe")) << installer;
}

}  // namespace
