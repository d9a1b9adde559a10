// The winget source: the upgrade table in English and German as winget prints it, and the four
// operations end to end against the simulated winget.
#include "engine/winget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "engine/vendor_fixture.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "support/fake_pc.h"

namespace engine {
void PrintTo(const WingetUpgrade& u, std::ostream* os) {
  *os << "{" << u.id << " | " << u.name << " | " << u.version << " | " << u.available << " | "
      << u.source << (u.id_cut ? " | cut" : "") << "}";
}
}  // namespace engine

namespace {

using engine::WingetUpgrade;
using nlohmann::json;
using Upgrades = std::vector<WingetUpgrade>;

struct ParseCase {
  const char* name;
  std::string text;
  Upgrades expected;
  std::vector<std::string> excluded_ids = {};
  std::vector<std::string> excluded_sources = {};
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

const std::string kSmallTable =
    "Name Id      Version Available Source\n"
    "-------------------------------------\n"
    "Foo  Foo.Foo 1.0     2.0       winget\n";
const WingetUpgrade kFoo{"Foo.Foo", "Foo", "1.0", "2.0", "winget"};

const ParseCase kParseCases[] = {
    {"english",
     "Name               Id                  Version Available Source\n"
     "---------------------------------------------------------------\n"
     "Notepad++ (64-bit) Notepad++.Notepad++ 8.6.2   8.6.4     winget\n"
     "Git                Git.Git             2.39.1  2.39.2    winget\n"
     "2 upgrades available.\n",
     {{"Notepad++.Notepad++", "Notepad++ (64-bit)", "8.6.2", "8.6.4", "winget"},
      {"Git.Git", "Git", "2.39.1", "2.39.2", "winget"}}},
    // Only Name and Version are English titles, so the header's words decide; positions count
    // characters, and names and ids are cut with an ellipsis one blank before the next column.
    {"german_umlauts_and_cut_names",
     "Name                ID                  Version          Verfügbar    Quelle\n"
     "-----------------------------------------------------------------------------\n"
     "Bürosoftware Größe… Halvorn.Bürosoft…   1.2.0            1.3.0        winget\n"
     "Äpfel & Öl Manager  Öko.Rechner         Unknown          2.0          winget\n"
     "Visual C++ 2015…    Microsoft.VCRedist… < 10.0.22000.832 10.0.22621.2 msstore\n"
     "3 Aktualisierungen verfügbar.\n",
     {{"Halvorn.Bürosoft…", "Bürosoftware Größe…", "1.2.0", "1.3.0", "winget", true},
      {"Öko.Rechner", "Äpfel & Öl Manager", "Unknown", "2.0", "winget"},
      {"Microsoft.VCRedist…", "Visual C++ 2015…", "< 10.0.22000.832", "10.0.22621.2", "msstore",
       true}}},
    {"german_summary_with_its_umlaut_replaced",
     "Name ID      Version Verfügbar Quelle\n"
     "-------------------------------------\n"
     "Foo  Foo.Foo 1.0     2.0       winget\n"
     "1 Aktualisierungen verf\uFFFDgbar.\n",
     {kFoo}},
    {"cut_values_kept_cut",
     "Name                                      Id                         Version          Available     Source\n"
     "----------------------------------------------------------------------------------------------------------\n"
     "Windows Software Development Kit - Windo… Microsoft.WindowsSDK.10.0… < 10.0.22000.832 10.0.22621.2  winget\n"
     "Microsoft Visual C++ 2015-2022 Redistri…  Microsoft.VCRedist.2015+.… 14.36.32532.0    14.38.33135.0 winget\n"
     "2 upgrades available.\n",
     {{"Microsoft.WindowsSDK.10.0…", "Windows Software Development Kit - Windo…",
       "< 10.0.22000.832", "10.0.22621.2", "winget", true},
      {"Microsoft.VCRedist.2015+.…", "Microsoft Visual C++ 2015-2022 Redistri…", "14.36.32532.0",
       "14.38.33135.0", "winget", true}}},
    // Padded by console cells: CJK and emoji take two, a combining accent none.
    {"wide_and_combining_characters_english",
     "Name         Id                  Version Available Source\n"
     "---------------------------------------------------------\n"
     "微信         Tencent.WeChat      3.9.8   3.9.9     winget\n"
     "メモ帳 Pro   Vendor.Memo         1.0     1.1       winget\n"
     "카카오톡     Kakao.KakaoTalk     4.0     4.1       winget\n"
     "Fotos 📷     Vendor.Photos       2.0     2.1       msstore\n"
     "Cafe\u0301 App     Vendor.Cafe         1.0     2.0       winget\n"
     "Plain        Plain.App           1.0     2.0       winget\n"
     "6 upgrades available.\n",
     {{"Tencent.WeChat", "微信", "3.9.8", "3.9.9", "winget"},
      {"Vendor.Memo", "メモ帳 Pro", "1.0", "1.1", "winget"},
      {"Kakao.KakaoTalk", "카카오톡", "4.0", "4.1", "winget"},
      {"Vendor.Photos", "Fotos 📷", "2.0", "2.1", "msstore"},
      {"Vendor.Cafe", "Cafe\u0301 App", "1.0", "2.0", "winget"},
      {"Plain.App", "Plain", "1.0", "2.0", "winget"}}},
    {"wide_characters_german_header",
     "Name       ID             Version Verfügbar Quelle\n"
     "--------------------------------------------------\n"
     "微信测试   Tencent.WeChat 3.9.8   3.9.9     winget\n"
     "Ｆｕｌｌ   Full.Width     1.0     2.0       winget\n"
     "2 Aktualisierungen verfügbar.\n",
     {{"Tencent.WeChat", "微信测试", "3.9.8", "3.9.9", "winget"},
      {"Full.Width", "Ｆｕｌｌ", "1.0", "2.0", "winget"}}},
    {"spinner_and_progress_bars_before_the_table",
     "\r   - \r   \\ \r   | \r   / \r\r  ██████████▒▒▒▒▒▒▒▒▒▒  1.00 MB / 2.00 MB\r"
     "  ████████████████████  2.00 MB / 2.00 MB\r                                        \r" +
         kSmallTable + "1 upgrades available.\r\n",
     {kFoo}},
    {"five_dashes_are_no_separator",
     "Name Id\n"
     "-----\n"
     "Foo  Foo.Foo\n",
     {}},
    {"six_dashes_are_one",
     "Name Id\n"
     "------\n"
     "Foo  Foo.Foo\n",
     {{"Foo.Foo", "Foo", "", "", "winget"}}},
    // Nothing above it: the last line must not stand in for the header.
    {"separator_in_the_first_line",
     "-------\n"
     "Foo  Foo.Foo\n"
     "Name Id\n",
     {}},
    {"header_without_id",
     "Name Version Available Source\n"
     "-----------------------------\n"
     "Foo  1.0     2.0       winget\n",
     {}},
    {"header_of_one_word",
     "Id\n"
     "-------\n"
     "Foo.Foo\n",
     {}},
    {"header_without_name_column_names_by_id",
     "Id      Version Available Source\n"
     "--------------------------------\n"
     "Foo.Foo 1.0     2.0       winget\n",
     {{"Foo.Foo", "Foo.Foo", "1.0", "2.0", "winget"}}},
    {"blank_id_skipped_later_rows_read",
     "Name Id      Version Available Source\n"
     "-------------------------------------\n"
     "Bar          1.0     2.0       winget\n"
     "Foo  Foo.Foo 1.0     2.0       winget\n",
     {kFoo}},
    {"short_rows_give_source_winget",
     "Name Id      Version Available Source\n"
     "-------------------------------------\n"
     "Foo  Foo.Foo 1.0     2.0\n"
     "Bar  Bar.Bar 1.0     2.0       \n"
     "Baz  Baz.Baz\n",
     {kFoo, {"Bar.Bar", "Bar", "1.0", "2.0", "winget"}, {"Baz.Baz", "Baz", "", "", "winget"}}},
    {"next_tables_header_is_no_row",
     kSmallTable + "Name    Id              Version  Available Source\n"
                   "-------------------------------------------------\n"
                   "Discord Discord.Discord 1.0.9187 1.0.9188  winget\n",
     {kFoo, {"Discord.Discord", "Discord", "1.0.9187", "1.0.9188", "winget"}}},
    {"second_table_needing_explicit_targeting",
     kSmallTable +
         "1 upgrades available.\n"
         "\n"
         "The following packages have an upgrade available, but require explicit targeting for upgrade:\n"
         "Name    Id              Version  Available Source\n"
         "-------------------------------------------------\n"
         "Discord Discord.Discord 1.0.9187 1.0.9188  winget\n"
         "1 package(s) have pins that prevent upgrade.\n",
     {kFoo, {"Discord.Discord", "Discord", "1.0.9187", "1.0.9188", "winget"}}},
    {"blank_line_ends_the_table",
     kSmallTable + "   \n"
                   "Bar  Bar.Bar 1.0     2.0       winget\n",
     {kFoo}},
    {"exclusions_trimmed_lower_case_exact",
     "Name       Id             Version Available Source\n"
     "---------------------------------------------------\n"
     "Vendor App vendor.app     1.0     2.0       winget\n"
     "Store App  9NBLGGH4NNS1   1.0     2.0       MSStore\n"
     "Äpfel App  Äpfel.App      1.0     2.0       winget\n"
     "Vendor Kit vendor.app.kit 1.0     2.0       winget\n",
     {{"vendor.app.kit", "Vendor Kit", "1.0", "2.0", "winget"}},
     {" Vendor.App ", "ÄPFEL.APP", "vendor.*"},
     {"msstore"}},
    {"no_dash_line", "No installed package found matching input criteria.\n", {}},
    {"package_listed_twice", kSmallTable + "Foo  Foo.Foo 1.0     2.0       winget\n", {kFoo, kFoo}},
    {"bytes_that_are_not_utf8",
     "Name Id      Version Available Source\n"
     "-------------------------------------\n"
     "F\xFFo  Foo.Foo 1.0     2.0       winget\n",
     {{"Foo.Foo", "F\uFFFDo", "1.0", "2.0", "winget"}}},
};

class WingetParse : public testing::TestWithParam<ParseCase> {};

TEST_P(WingetParse, Records) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(engine::parse_winget_upgrade_table(c.text, c.excluded_ids, c.excluded_sources),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(Winget, WingetParse, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- against the simulated winget ---

// The exit code as the parent sees it: POSIX keeps only its low 8 bits.
std::uint32_t as_seen(std::uint32_t code) {
#ifdef _WIN32
  return code;
#else
  return code & 0xFF;
#endif
}

json package(const std::string& name, const std::string& id, json extra = json::object()) {
  json p = {{"name", name}, {"id", id}, {"version", "1.0"}, {"available", "2.0"}};
  p.update(extra);
  return p;
}

std::vector<std::string> listed_ids() {
  std::vector<std::string> ids;
  for (const auto& u : engine::list_winget_upgrades()) ids.push_back(u.id);
  return ids;
}

struct ListingCase {
  const char* name;
  json winget;  // the scenario's section
  Upgrades expected;
};
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

const json kListedPackages = json::array({
    package("Bürosoftware Größenmesser", "Halvorn.Bürosoftware", {{"version", "Unknown"}}),
    package("Visual C++", "Microsoft.VCRedist.2015+.x64",
            {{"version", "< 10.0.22000.832"}, {"source", "msstore"}}),
    package("Discord", "Discord.Discord", {{"explicit", true}}),
});

const ListingCase kListingCases[] = {
    // UTF-8 with umlauts and ellipses: read with the console code page alone, every such row
    // would be cut at the wrong places.
    // Cut ids come back whole from the export: there is one installed package each.
    {"english_utf8_cut",
     {{"language", "en"}, {"cut", {{"name", 12}, {"id", 18}}}, {"packages", kListedPackages}},
     {{"Halvorn.Bürosoftware", "Bürosoftwar…", "Unknown", "2.0", "winget"},
      {"Microsoft.VCRedist.2015+.x64", "Visual C++", "< 10.0.22000.832", "2.0", "msstore"},
      {"Discord.Discord", "Discord", "1.0", "2.0", "winget"}}},
    // A client before 1.29 into a pipe, its table held to 119 cells: two cut ids have one
    // installed match in their source, the third has two and stays cut.
    {"old_client_cut_to_120_cells_with_wide_names",
     {{"language", "de"},
      {"width", 120},
      {"installed", json::array({{{"id", "Microsoft.VCRedist.2015+.x64.Redistributable.Runtime.Debug"}},
                                 {{"id", "Halvorn.Buero.Paket.Professional.Edition.Deluxe.Extra"},
                                  {"source", "msstore"}}})},
      {"packages",
       json::array({package("微信 WeChat 国际版", "Tencent.WeChat.International.Desktop.Client.Global.Edition"),
                    package("Visual C++ 2015-2022 Redistributable (x64) - 14.38.33135",
                            "Microsoft.VCRedist.2015+.x64.Redistributable.Runtime.Release"),
                    package("Büro Paket", "Halvorn.Buero.Paket.Professional.Edition.Deluxe.Extra.Long"),
                    package("Kurz", "Kurz.App")})}},
     {{"Tencent.WeChat.International.Desktop.Client.Global.Edition", "微信 WeChat 国际版", "1.0",
       "2.0", "winget"},
      {"Microsoft.VCRedist.2015+.x64.Redistributable.R…",
       "Visual C++ 2015-2022 Redistributable (x64) - …", "1.0", "2.0", "winget", true},
      {"Halvorn.Buero.Paket.Professional.Edition.Deluxe.Extra.Long", "Büro Paket", "1.0", "2.0",
       "winget"},
      {"Kurz.App", "Kurz", "1.0", "2.0", "winget"}}},
    {"german_utf8_with_spinner",
     {{"language", "de"}, {"spinner", true}, {"packages", kListedPackages}},
     {{"Halvorn.Bürosoftware", "Bürosoftware Größenmesser", "Unknown", "2.0", "winget"},
      {"Microsoft.VCRedist.2015+.x64", "Visual C++", "< 10.0.22000.832", "2.0", "msstore"},
      {"Discord.Discord", "Discord", "1.0", "2.0", "winget"}}},
    // Not UTF-8: the console code page reads it (the names come out as that code page says).
    {"german_cp850",
     {{"language", "de"}, {"encoding", "cp850"}, {"packages", kListedPackages}},
     {{"Halvorn.B\x81rosoftware",
       "B\x81rosoftware Gr\x94\xE1"
       "enmesser",
       "Unknown", "2.0", "winget"},
      {"Microsoft.VCRedist.2015+.x64", "Visual C++", "< 10.0.22000.832", "2.0", "msstore"},
      {"Discord.Discord", "Discord", "1.0", "2.0", "winget"}}},
    // At the narrowest width the client's columns keep three cells each, the titles cut as well:
    // the header is then read by the order of its words.
    {"old_client_at_its_narrowest_width",
     {{"width", 20}, {"packages", json::array({package("Notepad", "Notepad.App")})}},
     {{"No…", "No…", "1.0", "2.0", "wi…", true}}},
    {"nothing_pending_in_german", {{"language", "de"}}, {}},
};

class WingetListing : public testing::TestWithParam<ListingCase> {};

TEST_P(WingetListing, ParsedFromTheClientsOutput) {
  const ListingCase& c = GetParam();
  test_support::FakePc pc({{"winget", c.winget}});
  Upgrades expected = c.expected;
  if (c.winget.value("encoding", "") == "cp850") {
    for (auto& u : expected) {
      u.id = platform::decode(u.id, engine::detail::CONSOLE_OEM_ENCODING);
      u.name = platform::decode(u.name, engine::detail::CONSOLE_OEM_ENCODING);
    }
  }
  const Upgrades listed = engine::list_winget_upgrades();
  EXPECT_EQ(listed, expected);
  const auto calls = pc.journal("winget");
  ASSERT_GE(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"upgrade", "--include-unknown", "--accept-source-agreements"}));
  // The export is asked for only when a cut id needs it, once, into the private folder.
  const bool cut = std::any_of(expected.begin(), expected.end(), [](const WingetUpgrade& u) {
    return u.id_cut || u.name.ends_with("…");
  }) || c.winget.contains("width");
  ASSERT_EQ(calls.size(), cut ? 2u : 1u);
  if (cut) {
    EXPECT_EQ(calls[1]["argv"][0], "export");
    EXPECT_EQ(calls[1]["argv"][1], "-o");
    const std::string file = calls[1]["argv"][2];
    EXPECT_NE(file.find("WingetExport"), std::string::npos) << file;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(std::u8string(file.begin(), file.end()))));
  }
}

INSTANTIATE_TEST_SUITE_P(Winget, WingetListing, testing::ValuesIn(kListingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WingetListing, ExclusionsAndCancel) {
  test_support::FakePc pc({{"winget", {{"packages", kListedPackages}}}});
  const auto kept = engine::list_winget_upgrades(nullptr, {"discord.discord"}, {"MSSTORE"});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, "Halvorn.Bürosoftware");

  test_support::FakePc hanging({{"faults", {{"winget", {{"hang", true}}}}}});
  auto flag = std::make_shared<engine::CancelFlag>();
  flag->set();
  EXPECT_THROW(engine::list_winget_upgrades(flag), engine::ScanCancelled);
}

// The whole way at once, as a client before 1.29 prints into a pipe at 120 cells: German, names
// in CJK, Hangul, fullwidth forms, with an emoji and a combining accent, one name with a byte that
// is not UTF-8 (that line alone is read with the console code page), and three ids cut short, of
// which the export resolves two (one in the store's source, where a longer id installed from
// winget does not count) and leaves one with two installed candidates.
TEST(WingetListing, WideCharactersABadByteAndThreeCutIdsGiveExactRows) {
  test_support::FakePc pc(
      {{"winget",
        {{"language", "de"},
         {"width", 120},
         {"installed",
          json::array({{{"id", "Tencent.WeChat.Intl"}},
                       {{"id", "Halvorn.Buerosoftware.Professional.Edition.Deluxe.Jahreslizenz.Extra"}},
                       {{"id", "Vendor.Cafe.Manager.Enterprise.Suite.Edition.Extended.Build"}}})},
         {"packages",
          json::array(
              {package("微信 国际版", "Tencent.WeChat.International.Desktop.Client.Global.Edition"),
               package("카카오톡 메신저", "Kakao.KakaoTalk", {{"version", "4.0.1"}, {"available", "4.1.0"}}),
               // "Alt \xFCbersetzer": a Latin-1 ü where UTF-8 was due
               {{"name_hex", "416c7420fc6265727365747a6572"},
                {"id", "Alt.Uebersetzer"},
                {"version", "3.2"},
                {"available", "3.3"}},
               package("Äpfel & Öl Größenrechner für Büro und Zuhause",
                       "Halvorn.Buerosoftware.Professional.Edition.Deluxe.Jahreslizenz"),
               package("Cafe\u0301 Manager", "Vendor.Cafe.Manager.Enterprise.Suite.Edition.Extended",
                       {{"source", "msstore"}}),
               package("Ｆｕｌｌ Width 📷", "Full.Width")})}}}});
  const Upgrades expected = {
      {"Tencent.WeChat.International.Desktop.Client.Global.Edition", "微信 国际版", "1.0", "2.0",
       "winget"},
      {"Kakao.KakaoTalk", "카카오톡 메신저", "4.0.1", "4.1.0", "winget"},
      {"Alt.Uebersetzer",
       platform::decode("Alt \xFC" "bersetzer", engine::detail::CONSOLE_OEM_ENCODING), "3.2",
       "3.3", "winget"},
      {"Halvorn.Buerosoftware.Professional.Edition.Del…",
       "Äpfel & Öl Größenrechner für Büro und Zuhause", "1.0", "2.0", "winget", true},
      {"Vendor.Cafe.Manager.Enterprise.Suite.Edition.Extended", "Cafe\u0301 Manager", "1.0", "2.0",
       "msstore"},
      {"Full.Width", "Ｆｕｌｌ Width 📷", "1.0", "2.0", "winget"},
  };
  EXPECT_EQ(engine::list_winget_upgrades(), expected);
  const auto calls = pc.journal("winget");
  ASSERT_EQ(calls.size(), 2u);  // the listing and one export for all three cut ids
  EXPECT_EQ(calls[1]["argv"][0], "export");
}

// An export that ends with a failure code resolves nothing, even when the file it left is whole
// and readable: the cut ID stays cut and marked.
TEST(WingetListing, AFailedExportResolvesNothing) {
  struct Case {
    const char* name;
    std::uint32_t exit_code;
  };
  const Case cases[] = {{"success", 0}, {"one", 1}, {"winget_s_own_error", 0x8A150001u}};
  for (const Case& c : cases) {
    test_support::FakePc pc(
        {{"winget",
          {{"cut", {{"id", 14}}},
           {"export_exit_code", c.exit_code},
           {"packages", json::array({package("Vendor Desktop", "Vendor.LongPackageName.Desktop")})}}}});
    const Upgrades listed = engine::list_winget_upgrades();
    ASSERT_EQ(listed.size(), 1u) << c.name;
    EXPECT_EQ(listed[0].id_cut, c.exit_code != 0) << c.name << ": " << listed[0].id;
    EXPECT_EQ(listed[0].id, c.exit_code == 0 ? "Vendor.LongPackageName.Desktop" : "Vendor.LongPa…")
        << c.name;
    const auto calls = pc.journal("winget");
    ASSERT_EQ(calls.size(), 2u) << c.name;
    EXPECT_EQ(calls[1]["argv"][0], "export") << c.name;
  }
}

struct HomepageCase {
  const char* name;
  json winget;
  std::optional<std::string> expected;
};
void PrintTo(const HomepageCase& c, std::ostream* os) { *os << c.name; }

// The scenario section of a PC with the one package "Vendor.App".
json one_package(json extra = json::object(), json section = json::object()) {
  section["packages"] = json::array({package("App", "Vendor.App", std::move(extra))});
  return section;
}

const HomepageCase kHomepageCases[] = {
    {"value", one_package({{"homepage", "https://app.example/"}}), "https://app.example/"},
    {"lower_case_label",
     one_package({{"show_lines",
                   json::array({"Found App [Vendor.App]", "homepage:  https://app.example/x "})}}),
     "https://app.example/x"},
    {"first_line_decides",
     one_package({{"show_lines", json::array({"Homepage:", "Homepage: https://late.example/"})}}),
     std::nullopt},
    {"nothing_after_the_colon", one_package({{"homepage", ""}}), std::nullopt},
    {"german_label", one_package({{"homepage", "https://app.example/"}}, {{"language", "de"}}),
     std::nullopt},
    {"no_homepage", one_package(), std::nullopt},
    {"unknown_package", {{"packages", json::array()}}, std::nullopt},
};

class WingetHomepage : public testing::TestWithParam<HomepageCase> {};

TEST_P(WingetHomepage, FromShow) {
  test_support::FakePc pc({{"winget", GetParam().winget}});
  EXPECT_EQ(engine::get_winget_homepage("Vendor.App"), GetParam().expected);
  const auto calls = pc.journal("winget");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"],
            json({"show", "--id", "Vendor.App", "--exact", "--accept-source-agreements"}));
}

INSTANTIATE_TEST_SUITE_P(Winget, WingetHomepage, testing::ValuesIn(kHomepageCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UpgradeCase {
  const char* name;
  json upgrade;  // the package's "upgrade" entry
  std::uint32_t code;
  std::vector<std::string> logged;
  bool still_listed;
};
void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kInstallLines = {
    "Found App [Vendor.App] Version 2.0", "Starting package install...", "Successfully installed"};

const UpgradeCase kUpgradeCases[] = {
    {"done", {{"lines", kInstallLines}}, 0, kInstallLines, false},
    {"restart_needed",
     {{"exit_code", 3010}, {"lines", kInstallLines}},
     engine::WINGET_REBOOT_REQUIRED_CODE,
     kInstallLines,
     false},
    {"not_upgradable_code_unchanged",
     {{"exit_code", 2316632340u},
      {"lines", json::array({"The package cannot be upgraded using winget."})}},
     engine::WINGET_NOT_UPGRADABLE_CODE,
     {"The package cannot be upgraded using winget."},
     true},
    {"failed",
     {{"exit_code", 1603}, {"lines", json::array({"Installer failed with exit code: 1603"})}},
     1603,
     {"Installer failed with exit code: 1603"},
     true},
    // The pipe closes before the last line while winget goes on: the upgrade still finishes and
    // its exit code counts.
    {"output_pipe_closed_midway",
     {{"lines", kInstallLines}, {"break_pipe", true}, {"install_ms", 700}},
     0,
     {kInstallLines[0], kInstallLines[1]},
     false},
};

class WingetUpgradeRun : public testing::TestWithParam<UpgradeCase> {};

TEST_P(WingetUpgradeRun, ExitCodeLinesAndTheNextListing) {
  const UpgradeCase& c = GetParam();
  test_support::FakePc pc({{"winget", one_package({{"upgrade", c.upgrade}})}});
  std::vector<std::string> logged;
  EXPECT_EQ(
      engine::run_winget_upgrade("Vendor.App", [&](const std::string& l) { logged.push_back(l); }),
      as_seen(c.code));
  EXPECT_EQ(logged, c.logged);
  EXPECT_EQ(listed_ids(),
            c.still_listed ? std::vector<std::string>{"Vendor.App"} : std::vector<std::string>{});
  const auto calls = pc.journal("winget");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0]["argv"],
            json({"upgrade", "--id", "Vendor.App", "--exact", "--accept-package-agreements",
                  "--accept-source-agreements", "--silent", "--disable-interactivity"}));
}

INSTANTIATE_TEST_SUITE_P(Winget, WingetUpgradeRun, testing::ValuesIn(kUpgradeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Under Windows a broken pipe on the reading side shows as the stream's normal end, so the read
// failure itself is handed in through the runner's place in run_winget_upgrade.
TEST(WingetUpgradeRun, ReadFailureLogsOneLineAndTheExitCodeStillDecides) {
  test_support::use_fakewin_machine();
  engine::Command ran;
  std::string encoding;
  std::vector<std::string> logged;
  const auto code = engine::detail::run_winget_upgrade(
      "Vendor.App", [&](const std::string& l) { logged.push_back(l); },
      [&](const engine::Command& cmd, const engine::LogCallback& on_line, std::string_view enc,
          const engine::ReadErrorHandler& on_read_error) -> std::uint32_t {
        ran = cmd;
        encoding = enc;
        on_line("Starting package install...");
        on_read_error(
            "Lesefehler (Windows-Fehler 233): Es ist kein Prozess am anderen Ende der Pipe");
        return engine::WINGET_REBOOT_REQUIRED_CODE;
      });
  EXPECT_EQ(code, engine::WINGET_REBOOT_REQUIRED_CODE);
  EXPECT_EQ(logged,
            (std::vector<std::string>{
                "Starting package install...",
                "(Ausgabe-Pipe unterbrochen: Lesefehler (Windows-Fehler 233): Es ist kein Prozess "
                "am anderen Ende der Pipe; warte auf Prozessende)"}));
  EXPECT_EQ(ran.front(), engine::find_winget());
  // winget writes UTF-8 whatever the console's code page; that page only reads what is not UTF-8.
  EXPECT_EQ(encoding, platform::utf8_by_line_or(engine::detail::CONSOLE_OEM_ENCODING));
  EXPECT_NO_THROW(engine::detail::run_winget_upgrade(
      "Vendor.App", nullptr,
      [](const engine::Command&, const engine::LogCallback&, std::string_view,
         const engine::ReadErrorHandler& on_read_error) -> std::uint32_t {
        on_read_error("x");
        return 0;
      }));
}

TEST(WingetPresence, AvailableOnlyWhenVersionSucceeds) {
  {
    test_support::FakePc pc({{"winget", {{"version", "v1.7.10861"}}}});
    EXPECT_TRUE(engine::winget_available());
    EXPECT_EQ(pc.journal("winget").at(0)["argv"], json({"--version"}));
  }
  test_support::FakePc failing({{"faults", {{"winget", {{"exit_code", 1}}}}}});
  EXPECT_FALSE(engine::winget_available());
}

TEST(WingetPresence, StartedFromTheAppInstallerFolder) {
  test_support::FakePc pc({{"winget", {{"version", "v1.7.10861"}}}});
  const auto winget = engine::find_winget();
  ASSERT_TRUE(winget);
  EXPECT_NE(winget->find(test_support::join(
                "WindowsApps",
                "Microsoft.DesktopAppInstaller_1.22.10861.0_x64__8wekyb3d8bbwe")),
            std::string::npos)
      << *winget;
  EXPECT_TRUE(engine::winget_available());
  EXPECT_EQ(pc.journal("winget").at(0)["program"], *winget);
}

// The user's WindowsApps alias and PATH are the user's to fill: a winget there is never run.
TEST(WingetPresence, MissingWingetEvenWithOneOnThePath) {
  if (!test_support::MissingMachineFolder::possible()) GTEST_SKIP() << "Program Files is the prefix's own";
  test_support::FakePc pc({{"winget", one_package()}});
  test_support::MissingMachineFolder missing(test_support::MissingMachineFolder::ProgramFiles);
  const std::string path = platform::get_env("PATH").value_or("");
  platform::set_env("PATH", test_support::fakewin_roles_dir());
  EXPECT_FALSE(engine::find_winget());
  EXPECT_FALSE(engine::winget_available());
  EXPECT_THROW(engine::list_winget_upgrades(), engine::StartFailure);
  EXPECT_THROW(engine::run_winget_upgrade("Vendor.App"), engine::StartFailure);
  EXPECT_EQ(engine::get_winget_homepage("Vendor.App"), std::nullopt);
  platform::set_env("PATH", path);
  EXPECT_TRUE(pc.journal().empty());
}

// Which folder of WindowsApps holds the winget that is run.
struct AppInstallerCase {
  const char* name;
  std::vector<std::string> folders;  // below WindowsApps; "*" at the end: without winget.exe
  std::optional<std::string> chosen;
  platform::Architecture native = platform::Architecture::X64;
};
void PrintTo(const AppInstallerCase& c, std::ostream* os) { *os << c.name; }

const std::string PKG = "Microsoft.DesktopAppInstaller_";
const std::string X64 = "_x64__8wekyb3d8bbwe";
const std::string ARM64 = "_arm64__8wekyb3d8bbwe";
constexpr auto ARM64_PC = platform::Architecture::Arm64;

const AppInstallerCase kAppInstallerCases[] = {
    {"one", {PKG + "1.22.10861.0" + X64}, PKG + "1.22.10861.0" + X64},
    {"numbers_not_text", {PKG + "1.9.25200.0" + X64, PKG + "1.10.1.0" + X64, PKG + "1.2.0.0" + X64},
     PKG + "1.10.1.0" + X64},
    {"more_parts_is_newer", {PKG + "1.22" + X64, PKG + "1.22.0" + X64}, PKG + "1.22.0" + X64},
    {"other_architecture_or_publisher",
     {PKG + "1.23.0.0_arm64__8wekyb3d8bbwe", PKG + "1.23.0.0_x64__0000000000000", PKG + "1.1.0.0" + X64},
     PKG + "1.1.0.0" + X64},
    {"not_a_version", {PKG + "1.x.0.0" + X64, PKG + "1..0" + X64, PKG + X64, PKG + "1.0.0.0" + X64},
     PKG + "1.0.0.0" + X64},
    {"highest_without_winget_is_missing", {PKG + "1.0.0.0" + X64, PKG + "2.0.0.0" + X64 + "*"},
     std::nullopt},
    {"neighbours_do_not_count", {"Microsoft.WindowsTerminal_1.0.0.0" + X64, "winget.exe"}, std::nullopt},
    {"none", {}, std::nullopt},
    // ARM64 Windows: its own package first, else the x64 one that it runs emulated.
    {"arm64_takes_its_own", {PKG + "1.30.0.0" + X64, PKG + "1.22.0.0" + ARM64}, PKG + "1.22.0.0" + ARM64,
     ARM64_PC},
    {"arm64_highest_of_its_own", {PKG + "1.9.0.0" + ARM64, PKG + "1.10.0.0" + ARM64},
     PKG + "1.10.0.0" + ARM64, ARM64_PC},
    {"arm64_without_its_own_takes_x64", {PKG + "1.22.0.0" + X64}, PKG + "1.22.0.0" + X64, ARM64_PC},
    {"arm64_own_without_winget_takes_x64", {PKG + "1.23.0.0" + ARM64 + "*", PKG + "1.22.0.0" + X64},
     PKG + "1.22.0.0" + X64, ARM64_PC},
    {"arm64_neither", {PKG + "1.22.0.0_x86__8wekyb3d8bbwe"}, std::nullopt, ARM64_PC},
    {"another_machine_takes_x64", {PKG + "1.23.0.0" + ARM64, PKG + "1.22.0.0" + X64},
     PKG + "1.22.0.0" + X64, platform::Architecture::Other},
};

class AppInstallerFolder : public testing::TestWithParam<AppInstallerCase> {};

TEST_P(AppInstallerFolder, HighestVersionWithItsWinget) {
  test_support::TempDir program_files;
  const std::string apps = program_files.file("WindowsApps");
  std::filesystem::create_directories(test_support::utf8_path(apps));
  for (std::string folder : GetParam().folders) {
    const bool without = folder.ends_with("*");
    if (without) folder.pop_back();
    const std::string dir = test_support::join(apps, folder);
    std::filesystem::create_directories(test_support::utf8_path(dir));
    if (!without) std::ofstream(test_support::utf8_path(test_support::join(dir, "winget.exe"))) << "x";
  }
  const auto found = engine::detail::find_winget_in(program_files.path(), GetParam().native);
  if (!GetParam().chosen) {
    EXPECT_EQ(found, std::nullopt);
  } else {
    EXPECT_EQ(found, test_support::join(test_support::join(apps, *GetParam().chosen), "winget.exe"));
  }
}

INSTANTIATE_TEST_SUITE_P(Winget, AppInstallerFolder, testing::ValuesIn(kAppInstallerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A winget.exe that is a folder or a link is not the package's own program.
TEST(AppInstallerFolder, WingetThatIsNoPlainFileIsMissing) {
  test_support::TempDir program_files, elsewhere;
  const std::string dir = test_support::join(program_files.file("WindowsApps"), PKG + "1.0.0.0" + X64);
  std::filesystem::create_directories(test_support::utf8_path(test_support::join(dir, "winget.exe")));
  EXPECT_EQ(engine::detail::find_winget_in(program_files.path(), platform::Architecture::X64), std::nullopt);
  std::filesystem::remove(test_support::utf8_path(test_support::join(dir, "winget.exe")));
  const std::string target = elsewhere.file("winget.exe");
  std::ofstream(test_support::utf8_path(target)) << "x";
  std::error_code ec;
  std::filesystem::create_symlink(test_support::utf8_path(target),
                                  test_support::utf8_path(test_support::join(dir, "winget.exe")), ec);
  if (ec) GTEST_SKIP() << "this system makes no symbolic links";
  EXPECT_EQ(engine::detail::find_winget_in(program_files.path(), platform::Architecture::X64), std::nullopt);
}

}  // namespace

namespace {

// --- cut ids and the export ---

struct ResolveCase {
  const char* name;
  std::string export_json;
  std::vector<std::string> ids;  // after resolving "Vendor.Pa…" (winget) and "Other.…" (msstore)
  std::vector<bool> cut;
};
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

const ResolveCase kResolveCases[] = {
    {"one_match_each_in_its_source",
     R"({"Sources":[{"Packages":[{"PackageIdentifier":"Vendor.Package"},{"PackageIdentifier":"Other.Tool"}],
        "SourceDetails":{"Name":"winget"}},
       {"Packages":[{"PackageIdentifier":"Other.App"}],"SourceDetails":{"Name":"msstore"}}]})",
     {"Vendor.Package", "Other.App"},
     {false, false}},
    {"several_matches_stay_cut",
     R"({"Sources":[{"Packages":[{"PackageIdentifier":"Vendor.Package"},{"PackageIdentifier":"Vendor.Pad.Tool"}],
        "SourceDetails":{"Name":"winget"}},
       {"Packages":[{"PackageIdentifier":"Other.App1"},{"PackageIdentifier":"Other.App2"}],
        "SourceDetails":{"Name":"msstore"}}]})",
     {"Vendor.Pa…", "Other.…"},
     {true, true}},
    // The client cut a value at least two cells wider than the text before "…": the cut text
    // itself or one character more is some other package and leaves the one real match.
    {"ids_too_short_to_be_cut_do_not_count",
     R"({"Sources":[{"Packages":[{"PackageIdentifier":"Vendor.Pa"},{"PackageIdentifier":"Vendor.Pad"},
        {"PackageIdentifier":"Vendor.Package"}],"SourceDetails":{"Name":"winget"}},
       {"Packages":[{"PackageIdentifier":"Other.A"}],"SourceDetails":{"Name":"msstore"}}]})",
     {"Vendor.Package", "Other.…"},
     {false, true}},
    {"no_match_in_the_rows_source",
     R"({"Sources":[{"Packages":[{"PackageIdentifier":"Other.App"}],"SourceDetails":{"Name":"winget"}}]})",
     {"Vendor.Pa…", "Other.…"},
     {true, true}},
    {"malformed_export", R"({"Sources":[{"Packages":[)", {"Vendor.Pa…", "Other.…"}, {true, true}},
    {"wrong_types", R"({"Sources":[{"Packages":[{"PackageIdentifier":7}],"SourceDetails":{"Name":[]}}, 3]})",
     {"Vendor.Pa…", "Other.…"}, {true, true}},
    {"no_export", "", {"Vendor.Pa…", "Other.…"}, {true, true}},
};

class WingetCutIds : public testing::TestWithParam<ResolveCase> {};

TEST_P(WingetCutIds, ResolvedFromTheExport) {
  const ResolveCase& c = GetParam();
  Upgrades rows = engine::parse_winget_upgrade_table(
      "Name  Id         Version Available Source\n"
      "------------------------------------------\n"
      "Paket Vendor.Pa… 1.0     2.0       winget\n"
      "App   Other.…    1.0     2.0       msstore\n"
      "Fest  Fest.App   1.0     2.0       winget\n");
  ASSERT_EQ(rows.size(), 3u);
  engine::detail::resolve_cut_ids(rows, c.export_json);
  EXPECT_EQ(rows[0].id, c.ids[0]);
  EXPECT_EQ(rows[0].id_cut, c.cut[0]);
  EXPECT_EQ(rows[1].id, c.ids[1]);
  EXPECT_EQ(rows[1].id_cut, c.cut[1]);
  EXPECT_EQ(rows[2].id, "Fest.App");
  EXPECT_FALSE(rows[2].id_cut);
}

INSTANTIATE_TEST_SUITE_P(Winget, WingetCutIds, testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An exclusion stored from a cut id must not hide a row it does not name.
TEST(WingetCutIds, NeverExcludedByTheirCutText) {
  const Upgrades rows = engine::parse_winget_upgrade_table(
      "Name  Id         Version Available Source\n"
      "------------------------------------------\n"
      "Paket Vendor.Pa… 1.0     2.0       winget\n",
      {"Vendor.Pa…"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].id_cut);
}

// One stray byte in one line: the other lines keep their UTF-8 umlauts.
TEST(WingetDecoding, LineByLineUtf8ElseCodePage) {
  const std::string encoding = platform::utf8_by_line_or("cp850");
  const std::string text = engine::decode_output(
      "Name     Id\r\n------------\r\nB\xC3\xBCroTools B.T\r\nAlt\x81 A.A\r\n", encoding);
  EXPECT_EQ(text, "Name     Id\n------------\nBüroTools B.T\n" +
                      platform::decode("Alt\x81", "cp850") + " A.A\n");
  EXPECT_EQ(platform::decode("\xC3\xBC\n\xFF", encoding),
            "ü\n" + platform::decode("\xFF", "cp850"));
}

}  // namespace

// --- pins in the window's listing, and pinning from it ---

namespace {

json pin(const std::string& id, const std::string& type, json extra = json::object()) {
  json p = {{"id", id}, {"type", type}, {"version", "1.0"}, {"name", "Name " + id}};
  p.update(extra);
  return p;
}

const json kPinnedPackages = json::array({
    package("Free", "Vendor.Free"),
    package("Held", "Vendor.Held"),
    package("Gated", "Vendor.Gated"),
    package("Blocked", "Vendor.Blocked"),
});
const json kPins = json::array({pin("Vendor.Held", "Pinning"), pin("Vendor.Gated", "Gating"),
                                pin("Vendor.Blocked", "Blocking", {{"version", "1.5"}})});

WingetUpgrade row(const std::string& name, const std::string& id, const std::string& pin_type,
                  std::string available = "2.0", std::string version = "1.0") {
  WingetUpgrade u{id, name, std::move(version), std::move(available), "winget"};
  u.pin_type = pin_type;
  return u;
}

std::vector<std::vector<std::string>> argvs(const test_support::FakePc& pc) {
  std::vector<std::vector<std::string>> out;
  for (const auto& c : pc.journal("winget")) out.push_back(c["argv"].get<std::vector<std::string>>());
  return out;
}

}  // namespace

struct PinnedListingCase {
  const char* name;
  json winget;
  std::vector<std::string> excluded_ids;
  Upgrades expected;
  bool supported;
  bool include_pinned;  // the listing was asked with --include-pinned
};
void PrintTo(const PinnedListingCase& c, std::ostream* os) { *os << c.name; }

const PinnedListingCase kPinnedListingCases[] = {
    // --include-pinned brings the Pinning pin's package; the Gating one comes anyway; the Blocking
    // one is in no listing and is added from the pin list with its pinned version.
    {"english",
     {{"packages", kPinnedPackages}, {"pins", kPins}},
     {},
     {row("Free", "Vendor.Free", ""), row("Held", "Vendor.Held", "Pinning"),
      row("Gated", "Vendor.Gated", "Gating"),
      row("Name Vendor.Blocked", "Vendor.Blocked", "Blocking", "", "1.5")},
     true,
     true},
    {"german_with_an_exclusion",
     {{"language", "de"}, {"packages", kPinnedPackages}, {"pins", kPins}},
     {"vendor.held", "Vendor.Blocked"},
     {row("Free", "Vendor.Free", ""), row("Gated", "Vendor.Gated", "Gating")},
     true,
     true},
    // A pin of another source holds nothing of winget's.
    {"pin_of_another_source",
     {{"packages", kPinnedPackages}, {"pins", json::array({pin("Vendor.Held", "Pinning", {{"source", "msstore"}})})}},
     {},
     {row("Free", "Vendor.Free", ""), row("Held", "Vendor.Held", ""), row("Gated", "Vendor.Gated", ""),
      row("Blocked", "Vendor.Blocked", "")},
     true,
     true},
    // An unreadable pin list: asked without --include-pinned, winget itself keeps the pinned
    // packages out, so none comes back unmarked (the Gating one passes as winget lets it).
    {"pin_list_fails",
     {{"packages", kPinnedPackages}, {"pins", kPins}, {"pin_list_exit_code", 2316632164u}},
     {},
     {row("Free", "Vendor.Free", ""), row("Gated", "Vendor.Gated", "")},
     true,
     false},
    // Before 1.5 there are no pins, and no --include-pinned, which such a client does not know.
    {"client_without_pins",
     {{"version", "v1.4.10173"}, {"packages", kPinnedPackages}},
     {},
     {row("Free", "Vendor.Free", ""), row("Held", "Vendor.Held", ""), row("Gated", "Vendor.Gated", ""),
      row("Blocked", "Vendor.Blocked", "")},
     false,
     false},
};

class WingetPinnedListing : public testing::TestWithParam<PinnedListingCase> {};

TEST_P(WingetPinnedListing, MarksEveryPinnedPackage) {
  const PinnedListingCase& c = GetParam();
  test_support::FakePc pc({{"winget", c.winget}});
  const engine::WingetListing listing = engine::list_winget_upgrades_with_pins(nullptr, c.excluded_ids);
  EXPECT_EQ(listing.upgrades, c.expected);
  EXPECT_EQ(listing.pins_supported, c.supported);
  EXPECT_EQ(listing.note.empty(), c.include_pinned) << listing.note;
  const auto calls = argvs(pc);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], std::vector<std::string>{"--version"});
  std::vector<std::string> upgrade = {"upgrade", "--include-unknown"};
  if (c.include_pinned) upgrade.push_back("--include-pinned");
  upgrade.push_back("--accept-source-agreements");
  EXPECT_EQ(calls.back(), upgrade);
  EXPECT_EQ(calls.size(), c.supported ? 3u : 2u);
  if (!c.include_pinned && c.supported) {
    EXPECT_NE(listing.note.find("angeheftete Pakete werden nicht angezeigt"), std::string::npos)
        << listing.note;
  }
  if (c.supported) EXPECT_EQ(calls[1], (std::vector<std::string>{"pin", "list", "--accept-source-agreements"}));
}

INSTANTIATE_TEST_SUITE_P(Winget, WingetPinnedListing, testing::ValuesIn(kPinnedListingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pinning and unpinning from the window: the exact command line, winget's answer, and what the
// next pin list and listing see.
TEST(WingetPinCommands, AddAndRemoveChangeWhatTheNextListingShows) {
  test_support::FakePc pc({{"winget", {{"packages", kPinnedPackages}, {"pins", kPins}}}});
  const auto pinned_ids = [] {
    std::vector<std::string> ids;
    for (const auto& u : engine::list_winget_upgrades_with_pins().upgrades) {
      if (!u.pin_type.empty()) ids.push_back(u.id + ":" + u.pin_type);
    }
    return ids;
  };
  const engine::WingetPinChange added = engine::set_winget_pin("Vendor.Free", "winget", true);
  EXPECT_EQ(added.code, 0u);
  EXPECT_EQ(added.lines, std::vector<std::string>{"Pin added successfully."});
  EXPECT_EQ(argvs(pc).back(),
            (std::vector<std::string>{"pin", "add", "--id", "Vendor.Free", "--exact", "--source",
                                      "winget", "--accept-source-agreements",
                                      "--disable-interactivity"}));
  EXPECT_EQ(pinned_ids(), (std::vector<std::string>{"Vendor.Free:Pinning", "Vendor.Held:Pinning",
                                                    "Vendor.Gated:Gating", "Vendor.Blocked:Blocking"}));
  // The unattended run's reading of the same pins sees it too.
  EXPECT_EQ(engine::list_winget_pins().pins.size(), 4u);

  EXPECT_EQ(engine::set_winget_pin("Vendor.Blocked", "winget", false).code, 0u);
  EXPECT_EQ(argvs(pc).back()[1], "remove");
  EXPECT_EQ(pinned_ids(), (std::vector<std::string>{"Vendor.Free:Pinning", "Vendor.Held:Pinning",
                                                    "Vendor.Gated:Gating"}));
  // No longer blocked, its upgrade is listed as any other (unpinned, unmarked).
  const auto after = engine::list_winget_upgrades_with_pins().upgrades;
  EXPECT_EQ(after.back(), row("Blocked", "Vendor.Blocked", ""));

  // winget's refusals come back as its codes; a source that is no plain name is left out.
  EXPECT_EQ(engine::set_winget_pin("Vendor.Free", "winget", true).code, as_seen(0x8A150062u));
  EXPECT_EQ(engine::set_winget_pin("Vendor.Blocked", "", false).code, as_seen(0x8A150063u));
  EXPECT_EQ(argvs(pc).back(), (std::vector<std::string>{"pin", "remove", "--id", "Vendor.Blocked",
                                                        "--exact", "--accept-source-agreements",
                                                        "--disable-interactivity"}));
  EXPECT_EQ(engine::set_winget_pin("Vendor.Gone", "--force", true).code, as_seen(2316632084u));
  EXPECT_EQ(argvs(pc).back().size(), 7u);  // no --source "--force"
}

TEST(WingetPinCommands, AClientWithoutPinsAndHostileIdsStartNothingThatChanges) {
  {
    test_support::FakePc pc({{"winget", {{"version", "v1.4.10173"}, {"packages", kPinnedPackages}}}});
    try {
      engine::set_winget_pin("Vendor.Free", "winget", true);
      ADD_FAILURE() << "no failure";
    } catch (const engine::RuntimeFailure& e) {
      EXPECT_NE(std::string(e.what()).find("erst ab Version 1.5"), std::string::npos) << e.what();
    }
    EXPECT_EQ(argvs(pc), std::vector<std::vector<std::string>>{{"--version"}});
  }
  test_support::FakePc pc({{"winget", {{"packages", kPinnedPackages}}}});
  for (const std::string id :
       {std::string(), std::string("--force"), std::string("-Vendor.Free"), std::string("Vendor.Free --force"),
        std::string("Vendor\tFree"), std::string("Vendor.\"Free"), std::string("Vendor.Fr\xE2\x80\xA6"),
        std::string("Vendor.\nFree"), std::string("Vendor.Free\xC2\xA0"), std::string("Bad\xFF.Bytes"),
        std::string(129, 'a')}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(engine::is_valid_winget_id(id));
    EXPECT_THROW(engine::set_winget_pin(id, "winget", true), engine::RuntimeFailure);
  }
  EXPECT_TRUE(argvs(pc).empty());
  for (const std::string& id : {std::string("Vendor.Free"), std::string("9NBLGGH4NNS1"),
                                std::string("Microsoft.VCRedist.2015+.x64"),
                                std::string("Halvorn.Bürosoftware"), std::string(128, 'a')}) {
    EXPECT_TRUE(engine::is_valid_winget_id(id)) << id;
  }
}

// The simulated winget holds a Blocking pin against an upgrade by name, as the client does
// without --force (which the program never gives); a Pinning pin lets it through.
TEST(WingetPinCommands, ABlockingPinRefusesTheUpgradeByName) {
  test_support::FakePc pc({{"winget", {{"packages", kPinnedPackages}, {"pins", kPins}}}});
  EXPECT_EQ(engine::run_winget_upgrade("Vendor.Blocked"), as_seen(0x8A150068u));
  EXPECT_EQ(engine::run_winget_upgrade("Vendor.Held"), 0u);
}
