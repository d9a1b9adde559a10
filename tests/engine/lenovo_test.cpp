// The Lenovo source: the list protocol, the install protocol, and the manufacturer query, listing
// and installation end to end against the simulated PowerShell with a fake LSUClient manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <optional>

#include "engine/lenovo.h"
#include "platform/access.h"
#include "engine/vendor_fixture.h"
#include "support/fake_pc.h"

namespace {

using nlohmann::json;
using test_support::TempDir;

struct ListCase {
  const char* name;
  std::string output;
  std::vector<std::string> ids;  // when the listing succeeds
  std::string error;             // the failure's text otherwise
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

const ListCase kListCases[] = {
    {"empty_array", "JSON:[]", {}, ""},
    {"nothing_after_the_prefix", "JSON:  \r\n", {}, ""},
    {"single_object_is_a_list", R"(JSON:{"ID":"r1abc","Title":"BIOS"})", {"r1abc"}, ""},
    {"module_order_kept", R"(JSON:[{"ID":"b"},{"ID":"a"}])", {"b", "a"}, ""},
    {"objects_without_id_skipped", R"(JSON:[{"Title":"x"},{"ID":""},{"ID":null},{"ID":"k"}])", {"k"}, ""},
    {"noise_before_the_answer", "WARNUNG: etwas\n   JSON:[{\"ID\":\"n\"}]", {"n"}, ""},
    {"error_before_json_wins", "ERROR:  Katalog nicht erreichbar \nJSON:[{\"ID\":\"x\"}]", {}, "Katalog nicht erreichbar"},
    {"lines_after_the_answer_not_read", "JSON:[]\nERROR:spaeter", {}, ""},
    {"no_answer", "Import-Module : Das Modul wurde nicht geladen.\n", {}, "Keine Antwort von LSUClient erhalten."},
    {"empty_output", "", {}, "Keine Antwort von LSUClient erhalten."},
    {"size_that_is_no_number", R"(JSON:[{"ID":"s","Size":"12 MB"}])", {}, "Unerwartete Paketgroesse von LSUClient: \"12 MB\""},
};

class LenovoList : public testing::TestWithParam<ListCase> {};

TEST_P(LenovoList, PackagesOrFailure) {
  std::vector<std::string> ids;
  std::string error;
  try {
    for (const auto& u : engine::detail::parse_lsu_list(GetParam().output)) ids.push_back(u.id);
  } catch (const engine::RuntimeFailure& e) {
    error = e.what();
  }
  EXPECT_EQ(ids, GetParam().ids);
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Lenovo, LenovoList, testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lenovo, FieldsSizesAndUnattended) {
  const auto updates = engine::detail::parse_lsu_list(
      R"(JSON:[{"ID":"n2xuj12w","Title":"ThinkPad BIOS Update","Type":"BIOS","Version":"1.42","Severity":"Critical","Size":18874368,"Unattended":true},)"
      R"({"ID":"digits","Size":" 2048 ","Unattended":false},{"ID":"bare"}])");
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0], (engine::LenovoUpdate{"n2xuj12w", "ThinkPad BIOS Update", "BIOS", "1.42",
                                              "Critical", 18874368, true}));
  EXPECT_EQ(updates[1].size_bytes, 2048);
  EXPECT_FALSE(updates[1].unattended);
  // Missing fields: empty texts, no size, and an installer not known to run unattended.
  EXPECT_EQ(updates[2], (engine::LenovoUpdate{"bare", "", "", "", "", 0, false}));
}

TEST(Lenovo, JsonThatIsNotJsonFailsWithoutCrashing) {
  for (const char* bad : {"JSON:[{", "JSON:nicht json", "JSON:[1,2", "JSON:\xff\xfe"}) {
    EXPECT_THROW(engine::detail::parse_lsu_list(bad), std::exception) << bad;
  }
  EXPECT_TRUE(engine::detail::parse_lsu_list("JSON:42").empty());
}

struct InstallCase {
  const char* name;
  std::vector<std::string> lines;
  std::map<std::string, std::string> results;
  bool restart;
  std::vector<std::string> logged;
};
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

const InstallCase kInstallCases[] = {
    {"success", {"RESULT|a|True|NONE|"}, {{"a", "Erfolgreich"}}, false, {}},
    {"success_any_case_and_blanks", {"RESULT|a| true |NONE|"}, {{"a", "Erfolgreich"}}, false, {}},
    {"failure_with_reason", {"RESULT|a|False|NONE|Installer exit code 1603"},
     {{"a", "Fehlgeschlagen (Installer exit code 1603)"}}, false, {}},
    {"failure_without_reason", {"RESULT|a|False|NONE|  "}, {{"a", "Fehlgeschlagen (unbekannt)"}}, false, {}},
    {"reason_with_bars_whole", {"RESULT|a|False|NONE|Pfad C:|x|y"}, {{"a", "Fehlgeschlagen (Pfad C:|x|y)"}}, false, {}},
    {"pending_empty_leaves_flag", {"RESULT|a|True||"}, {{"a", "Erfolgreich"}}, false, {}},
    {"pending_reboot_sets_flag", {"RESULT|a|True|REBOOT_SUGGESTED|", "RESULT|b|True|NONE|"},
     {{"a", "Erfolgreich"}, {"b", "Erfolgreich"}}, true, {}},
    {"pending_shutdown_sets_flag", {"RESULT|a|True| SHUTDOWN |"}, {{"a", "Erfolgreich"}}, true, {}},
    {"steps_logged_in_german", {"STEP|1|2|ThinkPad BIOS | Update"}, {}, false, {"Lenovo 1/2: ThinkPad BIOS | Update"}},
    {"other_lines_logged_unchanged", {"Import-Module : Fehler", "WARNUNG: x"}, {},
     false, {"Import-Module : Fehler", "WARNUNG: x"}},
};

class LenovoInstall : public testing::TestWithParam<InstallCase> {};

TEST_P(LenovoInstall, ResultsRestartAndLog) {
  engine::LenovoInstallResult outcome;
  std::vector<std::string> logged;
  for (const auto& line : GetParam().lines) {
    engine::detail::read_lsu_install_line(line, outcome,
                                          [&](const std::string& l) { logged.push_back(l); }, nullptr);
  }
  EXPECT_EQ(outcome.results, GetParam().results);
  EXPECT_EQ(outcome.reboot_required, GetParam().restart);
  EXPECT_EQ(logged, GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(Lenovo, LenovoInstall, testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lenovo, ErrorLineRaises) {
  engine::LenovoInstallResult outcome;
  try {
    engine::detail::read_lsu_install_line("ERROR: Zugriff verweigert ", outcome, nullptr, nullptr);
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Zugriff verweigert");
  }
}

// --- end to end ---

class LenovoPc : public testing::Test {
 protected:
  void SetUp() override {
    engine::detail::reset_lenovo_cache();
    folders_.set(platform::KnownFolder::ProgramData, program_data_.path());
    std::ofstream(test_support::utf8_path(psd1_)) << "@{ ModuleVersion = '1.7.1' }\n";
  }
  void TearDown() override { engine::detail::reset_lenovo_cache(); }

  TempDir module_dir_, program_data_;
  const std::string psd1_ = module_dir_.file("LSUClient.psd1");
  test_support::ScopedEnv env_;
  test_support::ScopedKnownFolders folders_;
};

struct ManufacturerCase {
  const char* name;
  std::string manufacturer;
  bool lenovo;
};
void PrintTo(const ManufacturerCase& c, std::ostream* os) { *os << c.name; }

const ManufacturerCase kManufacturerCases[] = {
    {"capitals", "LENOVO", true},
    {"followed_by_more_words", "Lenovo Group Limited", true},
    {"other_maker", "Dell Inc.", false},
    {"empty", "", false},
};

class LenovoManufacturer : public LenovoPc, public testing::WithParamInterface<ManufacturerCase> {};

TEST_P(LenovoManufacturer, AskedOnceWithTheOneLineCommand) {
  test_support::FakePc pc({{"lenovo", {{"manufacturer", GetParam().manufacturer}}}});
  EXPECT_EQ(engine::is_lenovo_device(), GetParam().lenovo);
  EXPECT_EQ(engine::is_lenovo_device(), GetParam().lenovo);
  const auto calls = pc.journal("powershell");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"-NoProfile", "-NonInteractive", "-Command",
                                    "(Get-CimInstance Win32_ComputerSystem).Manufacturer"}));
}

INSTANTIATE_TEST_SUITE_P(Lenovo, LenovoManufacturer, testing::ValuesIn(kManufacturerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LenovoPc, AQueryThatTimesOutIsRememberedAsFalse) {
  {
    test_support::FakePc pc({{"lenovo", {{"manufacturer_hang", true}}}});
    EXPECT_FALSE(engine::detail::is_lenovo_device(1.0));
  }
  test_support::FakePc pc({{"lenovo", {{"manufacturer", "LENOVO"}}}});
  EXPECT_FALSE(engine::is_lenovo_device());
  EXPECT_TRUE(pc.journal("powershell").empty());
}

TEST_F(LenovoPc, WithoutTheManifestNoChildStarts) {
  test_support::FakePc pc({{"lenovo", {{"manufacturer", "LENOVO"}}}});
  EXPECT_FALSE(engine::detail::lenovo_updates_available(module_dir_.file("fehlt.psd1")));
  EXPECT_TRUE(pc.journal().empty());
  EXPECT_TRUE(engine::detail::lenovo_updates_available(psd1_));
}

// The module is imported by an elevated PowerShell: it, its folders up to the program's own, and
// every folder above must be beyond a standard user's reach, or the Lenovo source is not used.
TEST(LenovoModule, IsUsedOnlyWhereAdminsAloneCanChangeItAndItsFolders) {
  const std::string psd1 = "C:\\Corvane\\assets\\LSUClient\\LSUClient.psd1";
  struct Case {
    const char* name;
    std::string open;  // the item others can change, "" for none
    bool throws = false;
    std::string expect_in;  // "" when the module may be used
  };
  const Case cases[] = {
      {"installed", "", false, ""},
      {"manifest", psd1, false, "\"" + psd1 + "\" koennen auch andere aendern: Jeder darf schreiben"},
      {"own folder", "C:\\Corvane", false, "\"C:\\Corvane\" koennen auch andere aendern"},
      {"drive root", "C:\\", false, "\"C:\\\" koennen auch andere aendern"},
      {"unreadable", "C:\\Corvane\\assets", true,
       "\"C:\\Corvane\\assets\" konnte nicht geprueft werden: Zugriff verweigert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, platform::AccessScope>> asked;
    const auto check = [&](const std::string& path, platform::AccessScope scope) {
      asked.emplace_back(path, scope);
      if (c.throws && path == c.open) throw std::runtime_error("Zugriff verweigert");
      platform::AccessCheck r;
      r.examined = true;
      r.admins_only = path != c.open;
      if (!r.admins_only) r.detail = "Jeder darf schreiben";
      return r;
    };
    const auto refusal = engine::detail::lsu_module_refusal(psd1, check);
    if (c.expect_in.empty()) {
      EXPECT_FALSE(refusal) << *refusal;
      // The manifest and the three folders holding it count with their contents; the drive's root
      // only has to keep them in place.
      using S = platform::AccessScope;
      EXPECT_EQ(asked, (std::vector<std::pair<std::string, S>>{
                           {psd1, S::Item},
                           {"C:\\Corvane\\assets\\LSUClient", S::Item},
                           {"C:\\Corvane\\assets", S::Item},
                           {"C:\\Corvane", S::Item},
                           {"C:\\", S::Ancestor}}));
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->rfind("Lenovo-Updates werden nicht gesucht: ", 0), 0u) << *refusal;
    EXPECT_NE(refusal->find(c.expect_in), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find("Abhilfe: Corvane mit Corvane_Setup.exe oder Corvane.msi installieren"),
              std::string::npos)
        << *refusal;
  }
}

json packages() {
  return json::array({
      {{"ID", "r1"}, {"Title", "BIOS"}, {"Type", "BIOS"}, {"Size", 100}, {"Unattended", true},
       {"install", {{"success", true}, {"pending", "REBOOT_MANDATORY"}}}},
      {{"ID", "d2"}, {"Title", "Audio"}, {"Size", "200"}, {"install_error", "Download | abgebrochen"}},
      {{"ID", "f3"}, {"Title", "Firmware"}, {"install", {{"success", false}, {"reason", ""}}}},
      {{"ID", "x4"}, {"Title", "Not asked for"}},
  });
}

TEST_F(LenovoPc, ListingThroughTheModule) {
  test_support::FakePc pc({{"lenovo", {{"packages", packages()}}}});
  const auto updates = engine::detail::list_lenovo_updates(psd1_, nullptr);
  ASSERT_EQ(updates.size(), 4u);
  EXPECT_EQ(updates[1].size_bytes, 200);
  EXPECT_TRUE(updates[0].unattended);
  EXPECT_FALSE(updates[1].unattended);
  const auto calls = pc.journal("powershell");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["recogniser"], "lsu-list");
  EXPECT_EQ(calls[0]["values"]["psd1"], psd1_);
}

TEST_F(LenovoPc, AModuleThatDoesNotImportGivesNoAnswer) {
  test_support::FakePc pc({{"lenovo", {{"packages", packages()}}}});
  try {
    engine::detail::list_lenovo_updates(module_dir_.file("weg.psd1"), nullptr);
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Keine Antwort von LSUClient erhalten.");
  }
}

TEST_F(LenovoPc, InstallingStepByStepAndThePackageFolderGoes) {
  test_support::FakePc pc({{"lenovo", {{"packages", packages()}}}});
  const std::string dir = engine::detail::LSU_PACKAGE_DIR();
  // ProgramData as the system names it (natively the stand-in's, the test's own folder).
  EXPECT_EQ(dir, test_support::join(test_support::join(platform::known_folder(platform::KnownFolder::ProgramData),
                                                       "Corvane"),
                                    "LSUPackages"));
  std::vector<std::string> logged;
  std::vector<std::pair<int, int>> progress;
  const auto outcome = engine::detail::install_lenovo_updates(
      psd1_, dir, {"F3", "d2", "r1", "gone"}, [&](const std::string& l) { logged.push_back(l); },
      [&](int done, int total) { progress.emplace_back(done, total); });
  EXPECT_TRUE(outcome.reboot_required);
  EXPECT_EQ(outcome.results, (std::map<std::string, std::string>{
                                 {"r1", "Erfolgreich"},
                                 {"d2", "Fehlgeschlagen (Download | abgebrochen)"},
                                 {"f3", "Fehlgeschlagen (unbekannt)"}}));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
  EXPECT_EQ(logged, (std::vector<std::string>{"Lenovo 1/3: BIOS", "Lenovo 2/3: Audio", "Lenovo 3/3: Firmware"}));
  const auto calls = pc.journal("powershell");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["values"]["wanted"], json({"F3", "d2", "r1", "gone"}));
  EXPECT_EQ(calls[0]["values"]["dir"], dir);
  EXPECT_FALSE(std::filesystem::exists(test_support::utf8_path(dir)));
}

TEST_F(LenovoPc, AFailedInstallationRaisesAndStillRemovesTheFolder) {
  test_support::FakePc pc({{"lenovo", {{"packages", packages()}, {"error", "Katalog nicht erreichbar"}}}});
  const std::string dir = engine::detail::LSU_PACKAGE_DIR();
  try {
    engine::detail::install_lenovo_updates(psd1_, dir, {"r1"}, nullptr, nullptr);
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Katalog nicht erreichbar");
  }
  EXPECT_FALSE(std::filesystem::exists(test_support::utf8_path(dir)));
}

// Someone's item where ProgramData\Corvane belongs: a file is moved aside and the installation
// goes on; a folder of his that cannot be moved aside (natively: made immutable) stops it before
// the script, named in the message, and is not taken over.
struct BlockerCase {
  const char* name;
  bool folder_that_cannot_move;  // else a file
};
void PrintTo(const BlockerCase& c, std::ostream* os) { *os << c.name; }

class LenovoBlocked : public LenovoPc, public testing::WithParamInterface<BlockerCase> {};

TEST_P(LenovoBlocked, SomeonesItemInPlaceOfTheWorkFolders) {
#ifdef _WIN32
  GTEST_SKIP() << "ProgramData is the prefix's own, shared with the other tests";
#else
  test_support::FakePc pc({{"lenovo", {{"packages", packages()}}}});
  const std::string blocker = program_data_.file("Corvane");
  std::optional<test_support::Immovable> immovable;
  if (GetParam().folder_that_cannot_move) {
    ASSERT_TRUE(std::filesystem::create_directory(test_support::utf8_path(blocker)));
    std::ofstream(test_support::utf8_path(test_support::join(blocker, "his.txt"))) << "his";
    std::filesystem::permissions(test_support::utf8_path(blocker), std::filesystem::perms::all);
    immovable.emplace(blocker);
    if (!immovable->held()) GTEST_SKIP() << "no immutable flag here (needs root and ext4 or alike)";
  } else {
    std::ofstream(test_support::utf8_path(blocker)) << "x";
  }
  try {
    engine::detail::install_lenovo_updates(psd1_, engine::detail::LSU_PACKAGE_DIR(), {"r1"}, nullptr,
                                           nullptr);
    EXPECT_FALSE(GetParam().folder_that_cannot_move) << "no failure";
  } catch (const engine::RuntimeFailure& e) {
    ASSERT_TRUE(GetParam().folder_that_cannot_move) << e.what();
    // Names the folder that is in the way, and says that nothing happens.
    EXPECT_NE(std::string(e.what()).find("\"" + blocker + "\" konnte nicht geschuetzt werden"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("Es wird nichts heruntergeladen oder gestartet."),
              std::string::npos)
        << e.what();
  }
  if (GetParam().folder_that_cannot_move) {
    EXPECT_TRUE(pc.journal("powershell").empty());
    EXPECT_FALSE(platform::check_admins_only(blocker).admins_only);
    EXPECT_EQ(test_support::read_file(test_support::join(blocker, "his.txt")), "his");
  } else {
    EXPECT_EQ(pc.journal("powershell").size(), 1u);
    const auto aside = test_support::entries_with_prefix(program_data_.path(), "Corvane.fremd-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test_support::read_file(test_support::join(program_data_.path(), aside[0])), "x");
  }
#endif
}

const BlockerCase kBlockerCases[] = {{"a_file_is_moved_aside", false},
                                     {"a_folder_that_cannot_be_moved_stops_it", true}};
INSTANTIATE_TEST_SUITE_P(Lenovo, LenovoBlocked, testing::ValuesIn(kBlockerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
