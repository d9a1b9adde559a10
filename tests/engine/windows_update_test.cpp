// The Windows Update source: reading the search's JSON, the install protocol, and both scripts
// end to end against the simulated agent.
#include <gtest/gtest.h>

#include "engine/windows_update.h"
#include "support/fake_pc.h"

namespace {

using engine::WindowsUpdate;
using nlohmann::json;

struct SearchCase {
  const char* name;
  std::string output;
  std::vector<std::string> keys;  // the records' keys, in order
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

const SearchCase kSearchCases[] = {
    {"nothing_pending", "  \r\n", {}},
    {"one_object",
     R"({"KB":"5034441","UpdateID":"a-b","IsDriver":false,"Title":"T","SizeMB":12.3,"Severity":"Critical","IsDownloaded":false})",
     {"5034441"}},
    {"array_in_agent_order",
     R"([{"KB":"2","UpdateID":"x"},{"KB":"1","UpdateID":"y"}])", {"2", "1"}},
    {"driver_without_kb_uses_update_id", R"({"KB":"","UpdateID":"0f3c-guid","IsDriver":true})",
     {"0f3c-guid"}},
    {"neither_kb_nor_id", R"({"KB":"","UpdateID":""})", {"(ohne KB)"}},
    {"two_kbs_joined", R"({"KB":"5001,5002","UpdateID":"z"})", {"5001,5002"}},
    // A warning before the records must not hide them.
    {"warning_line_before_the_json",
     "WARNUNG: Der Dienst antwortet langsam.\n[{\"KB\":\"1\"},{\"KB\":\"2\"}]", {"1", "2"}},
    {"clixml_noise_before_the_json",
     "#< CLIXML\n<Objs Version=\"1.1.0.1\"><Obj S=\"progress\"/></Objs>\n{\"KB\":\"7\"}", {"7"}},
    {"non_objects_in_the_array_skipped", R"([1,"x",{"KB":"9"}])", {"9"}},
};

class SearchParse : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchParse, RecordsAndTheirKeys) {
  std::vector<std::string> keys;
  for (const auto& u : engine::detail::parse_windows_update_search(GetParam().output)) {
    keys.push_back(u.kb);
  }
  EXPECT_EQ(keys, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(WindowsUpdate, SearchParse, testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsUpdate, FieldsOfARecordAndTheirDefaults) {
  const auto full = engine::detail::parse_windows_update_search(
      R"({"KB":"1","Title":"Sicherheitsupdate für Windows","SizeMB":55.46,"Severity":"Important","IsDriver":true})");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].title, "Sicherheitsupdate für Windows");
  EXPECT_DOUBLE_EQ(full[0].size_mb, 55.5);
  EXPECT_EQ(full[0].severity, "Important");
  EXPECT_TRUE(full[0].is_driver);
  const auto bare = engine::detail::parse_windows_update_search(R"({"KB":"1","Severity":null})");
  EXPECT_EQ(bare[0].title, "");
  EXPECT_DOUBLE_EQ(bare[0].size_mb, 0.0);
  EXPECT_EQ(bare[0].severity, "");
  EXPECT_FALSE(bare[0].is_driver);
}

TEST(WindowsUpdate, ErrorAndUnreadableOutputAreFailures) {
  try {
    engine::detail::parse_windows_update_search("ERROR:  Der WSUS-Server ist nicht erreichbar. \n");
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Der WSUS-Server ist nicht erreichbar.");
  }
  // Output in which no line holds the records is no "nothing pending".
  try {
    engine::detail::parse_windows_update_search("Zugriff verweigert\n{kaputt");
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Unerwartete Ausgabe der Windows-Update-Suche: Zugriff verweigert");
  }
}

TEST(WindowsUpdate, CriteriaFollowTheMode) {
  EXPECT_EQ(engine::_search_criteria(false), "IsInstalled=0 and IsHidden=0 and Type='Software'");
  EXPECT_EQ(engine::_search_criteria(true),
            "IsInstalled=0 and IsHidden=0 and Type='Software' or IsInstalled=0 and IsHidden=0 "
            "and Type='Driver'");
}

struct InstallCase {
  const char* name;
  std::vector<std::string> lines;
  bool reboot;
  std::map<std::string, std::string> results;
  std::map<std::string, std::string> hresults = {};
};
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

const InstallCase kInstallCases[] = {
    {"noop", {"NOOP"}, false, {}},
    {"codes_named_or_kept_as_digits",
     {"RESULT|1|2", "RESULT|2|3", "RESULT|3|4", "RESULT|4| 7 ", "REBOOT_REQUIRED|False"},
     false,
     {{"1", "Erfolgreich"}, {"2", "Erfolgreich (mit Fehlern)"}, {"3", "Fehlgeschlagen"},
      {"4", "7"}}},
    {"later_result_replaces_earlier", {"RESULT|1|4", "RESULT|1|2"}, false, {{"1", "Erfolgreich"}}},
    {"reboot_true_any_case", {"REBOOT_REQUIRED| TRUE "}, true, {}},
    {"reboot_other_value_clears", {"REBOOT_REQUIRED|True", "REBOOT_REQUIRED|yes"}, false, {}},
    // The fourth field is the agent's HRESULT; what is no code there is dropped.
    {"hresult_field_after_the_code", {"RESULT|a,b|2|x"}, false, {{"a,b", "Erfolgreich"}}},
    {"bar_in_hresult_field", {"RESULT|a,b|4|0x80240022|y"}, false, {{"a,b", "Fehlgeschlagen"}}},
    {"hresult_of_a_failure_kept_zero_dropped",
     {"RESULT|1|4|0x80240022", "RESULT|2|2|0x00000000", "RESULT|3|4| 0x8024402c "},
     false,
     {{"1", "Fehlgeschlagen"}, {"2", "Erfolgreich"}, {"3", "Fehlgeschlagen"}},
     {{"1", "0x80240022"}, {"3", "0x8024402c"}}},
};

class InstallProtocol : public testing::TestWithParam<InstallCase> {};

TEST_P(InstallProtocol, ResultsAndRestartFlag) {
  engine::WindowsUpdateInstallResult outcome;
  std::vector<std::string> logged;
  for (const auto& line : GetParam().lines) {
    engine::detail::read_install_line(line, outcome,
                                      [&](const std::string& l) { logged.push_back(l); }, nullptr);
  }
  EXPECT_EQ(outcome.reboot_required, GetParam().reboot);
  EXPECT_EQ(outcome.results, GetParam().results);
  EXPECT_EQ(outcome.hresults, GetParam().hresults);
  EXPECT_EQ(logged, GetParam().lines);  // every line is logged, protocol lines included
}

INSTANTIATE_TEST_SUITE_P(WindowsUpdate, InstallProtocol, testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsUpdate, ProgressOnlyWithACallback) {
  engine::WindowsUpdateInstallResult outcome;
  std::vector<std::string> calls;
  for (const char* line : {"DOWNLOAD_START|2", "DOWNLOAD_PROGRESS|1|2", "INSTALL_PROGRESS|2|2"}) {
    engine::detail::read_install_line(line, outcome, nullptr,
                                      [&](const std::string& phase, int i, int n) {
                                        calls.push_back(phase + " " + std::to_string(i) + "/" +
                                                        std::to_string(n));
                                      });
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"download 1/2", "install 2/2"}));
  EXPECT_NO_THROW(engine::detail::read_install_line("DOWNLOAD_PROGRESS|1|2", outcome, nullptr, nullptr));
}

// What the activity log shows of each protocol line; a line that is no part of the protocol, or
// a garbled one, comes back as no value and is shown as it came.
TEST(WindowsUpdate, EachProtocolLineHasItsGermanSentence) {
  const struct {
    const char* line;
    std::optional<std::string> sentence;
  } cases[] = {
      {"NOOP", "Keines der ausgewaehlten Updates wird noch angeboten - nichts zu installieren."},
      {"DOWNLOAD_START|3", "Lade 3 Update(s) herunter ..."},
      {"DOWNLOAD_PROGRESS|1|3", "Download 1 von 3 abgeschlossen."},
      {"DOWNLOAD_DONE", "Alle Downloads abgeschlossen."},
      {"INSTALL_START|3", "Installiere 3 Update(s) ..."},
      {"INSTALL_PROGRESS|2|3\r", "Installation 2 von 3 abgeschlossen."},
      {"RESULT|5048652|2|0x00000000", "Ergebnis KB5048652: Erfolgreich"},
      {"RESULT|5048652,5048653|3|0x00000000", "Ergebnis KB5048652, KB5048653: Erfolgreich (mit Fehlern)"},
      {"RESULT|5048652|4|0x80240022", "Ergebnis KB5048652: Fehlgeschlagen (0x80240022)"},
      {"RESULT|0f3b-GUID|5|0x00000000", "Ergebnis ID 0f3b-GUID: Abgebrochen"},
      {"RESULT|5048652|9", "Ergebnis KB5048652: Code 9"},
      {"REBOOT_REQUIRED|True", "Windows meldet: Neustart erforderlich."},
      {"REBOOT_REQUIRED|False", "Windows meldet: kein Neustart erforderlich."},
      // The failure itself is reported by whoever called the script.
      {"ERROR:Zugriff verweigert", ""},
      {"WARNUNG: etwas anderes", std::nullopt},
      {"DOWNLOAD_PROGRESS|eins|3", std::nullopt},
      {"DOWNLOAD_START|", std::nullopt},
      {"RESULT|", std::nullopt},
      {"REBOOT_REQUIRED|vielleicht", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::install_line_sentence(c.line), c.sentence) << c.line;
  }
}

// --- end to end against the simulated agent ---

json update(const std::vector<std::string>& kbs, const std::string& id, json extra = json::object()) {
  json u = {{"kb", kbs}, {"update_id", id}, {"title", "Update " + id}, {"size_bytes", 52428800}};
  u.update(extra);
  return u;
}

json scenario(json updates, json search = json::object(), json install = json::object()) {
  return {{"windows_update", {{"updates", updates}, {"search", search}, {"install", install}}}};
}

TEST(WindowsUpdateAgent, StandardAndOnlineSearchAskWhatTheyShould) {
  test_support::FakePc pc(scenario(json::array(
      {update({"5034441"}, "a"), update({}, "DRV-1", {{"driver", true}}),
       update({"890830"}, "b", {{"online_only", true}})})));
  const auto standard = engine::list_windows_updates(false);
  ASSERT_EQ(standard.size(), 1u);
  EXPECT_EQ(standard[0].kb, "5034441");
  EXPECT_DOUBLE_EQ(standard[0].size_mb, 50.0);
  const auto online = engine::list_windows_updates(true);
  ASSERT_EQ(online.size(), 3u);
  EXPECT_EQ(online[1].kb, "DRV-1");
  EXPECT_TRUE(online[1].is_driver);
  const auto calls = pc.journal("powershell");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["values"]["online"], false);
  EXPECT_EQ(calls[0]["values"]["criteria"], std::string(engine::_search_criteria(false)));
  EXPECT_EQ(calls[1]["values"]["online"], true);
  EXPECT_EQ(calls[1]["values"]["service_id"], "7971f918-a847-4430-9279-4a52d1efe18d");
  EXPECT_EQ(calls[1]["values"]["criteria"], std::string(engine::_search_criteria(true)));
}

TEST(WindowsUpdateAgent, ExclusionsMatchTheWholeTrimmedKey) {
  test_support::FakePc pc(scenario(json::array(
      {update({"5001", "5002"}, "a"), update({"6000"}, "b"), update({"7000"}, "c")})));
  std::vector<std::string> keys;
  for (const auto& u : engine::list_windows_updates(false, nullptr, {"5001", " 6000 ", "7000 x"})) {
    keys.push_back(u.kb);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"5001,5002", "7000"}));
  keys.clear();
  for (const auto& u : engine::list_windows_updates(false, nullptr, {"5001,5002"})) keys.push_back(u.kb);
  EXPECT_EQ(keys, (std::vector<std::string>{"6000", "7000"}));
}

TEST(WindowsUpdateAgent, WarningBeforeTheRecordsStillListsThem) {
  test_support::FakePc pc(scenario(json::array({update({"1"}, "a"), update({"2"}, "b")}),
                                   {{"warnings", {"WARNUNG: langsam"}}, {"clixml", true}}));
  EXPECT_EQ(engine::list_windows_updates().size(), 2u);
}

TEST(WindowsUpdateAgent, SearchErrorIsRaised) {
  test_support::FakePc pc(scenario(json::array(), {{"error", "Ausnahme von HRESULT: 0x8024402C"}}));
  try {
    engine::list_windows_updates();
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Ausnahme von HRESULT: 0x8024402C");
  }
}

TEST(WindowsUpdateAgent, InstallOneByOneWithProgressAndRestart) {
  test_support::FakePc pc(scenario(json::array(
      {update({"1"}, "a"), update({}, "ABC-DEF", {{"driver", true}, {"reboot", true}}),
       update({"3"}, "c", {{"result", 4}})})));
  std::vector<std::string> logged, progress;
  const auto outcome = engine::install_windows_updates(
      {"1", "abc-def", "3", "404"}, true, [&](const std::string& l) { logged.push_back(l); },
      [&](const std::string& phase, int i, int n) {
        progress.push_back(phase + std::to_string(i) + "/" + std::to_string(n));
      });
  EXPECT_TRUE(outcome.reboot_required);
  // The key in other letter case found its update; the unknown key is simply missing.
  EXPECT_EQ(outcome.results, (std::map<std::string, std::string>{
                                 {"1", "Erfolgreich"}, {"ABC-DEF", "Erfolgreich"}, {"3", "Fehlgeschlagen"}}));
  EXPECT_EQ(progress, (std::vector<std::string>{"download1/3", "download2/3", "download3/3",
                                                "install1/3", "install2/3", "install3/3"}));
  EXPECT_EQ(logged.front(), "DOWNLOAD_START|3");
  EXPECT_EQ(logged.back(), "REBOOT_REQUIRED|True");
  const auto calls = pc.journal("powershell");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["values"]["keys"], json({"1", "abc-def", "3", "404"}));
  EXPECT_EQ(calls[0]["values"]["online"], true);
  // Installed updates are gone from the next search; the failed one stays.
  std::vector<std::string> left;
  for (const auto& u : engine::list_windows_updates(true)) left.push_back(u.kb);
  EXPECT_EQ(left, (std::vector<std::string>{"3"}));
}

TEST(WindowsUpdateAgent, NothingFoundIsNoop) {
  test_support::FakePc pc(scenario(json::array({update({"1"}, "a")})));
  const auto outcome = engine::install_windows_updates({"999"});
  EXPECT_FALSE(outcome.reboot_required);
  EXPECT_TRUE(outcome.results.empty());
}

TEST(WindowsUpdateAgent, ErrorAfterSomeResultsIsLoggedThenRaised) {
  test_support::FakePc pc(scenario(json::array({update({"1"}, "a"), update({"2"}, "b")}), json::object(),
                                   {{"error_after", 1}, {"error", "Zugriff verweigert"}, {"clixml", true}}));
  std::vector<std::string> logged;
  try {
    engine::install_windows_updates({"1", "2"}, false, [&](const std::string& l) { logged.push_back(l); });
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Zugriff verweigert");
  }
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "ERROR:Zugriff verweigert");
  EXPECT_NE(std::find(logged.begin(), logged.end(), "RESULT|1|2|0x00000000"), logged.end());
}

}  // namespace
