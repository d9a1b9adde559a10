// The Dell Command | Update source: reading its report, and the client's scan and application end
// to end against the simulated client at the Dell paths.
#include <gtest/gtest.h>

#include <thread>

#include "engine/dell.h"
#include "engine/vendor_fixture.h"
#include "platform/files.h"
#include "platform/xml.h"
#include "support/fake_pc.h"

namespace {

using nlohmann::json;
using test_support::TempDir;

// Both arguments are pasted in unescaped, so a caller can pass child elements or a CDATA section.
// A bare & or < in the release would make the whole report malformed.
std::string update_xml(const std::string& release, const std::string& inner) {
  return "<update><release>" + release + "</release>" + inner + "</update>";
}

// The three vectors run in parallel, one entry per expected update in report order. A field the
// update lacks still needs its entry, 0 for the size and an empty string for the urgency.
struct ReportCase {
  const char* name;
  std::string xml;
  std::vector<std::string> releases;
  std::vector<std::int64_t> sizes;
  std::vector<std::string> urgencies;
};
// googletest finds this by argument-dependent lookup and prints the case name in messages instead
// of a dump of the object's bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// Size counts only when the whole trimmed text is digits: "\n  1234 \t" gives 1234, while "12.5"
// and "12 MB" give 0, not 12. Updates count only as direct children of the root, so NESTED inside
// a group is dropped and TOP is kept.
const ReportCase kReportCases[] = {
    {"root_without_updates", "<updates/>", {}, {}, {}},
    {"root_with_other_children_only", "<updates><note>x</note></updates>", {}, {}, {}},
    {"nested_update_not_read",
     "<updates><group>" + update_xml("NESTED", "") + "</group>" + update_xml("TOP", "") + "</updates>",
     {"TOP"}, {0}, {""}},
    {"bytes_digits", "<updates>" + update_xml("A", "<bytes>52428800</bytes>") + "</updates>", {"A"}, {52428800}, {""}},
    {"bytes_with_blanks", "<updates>" + update_xml("A", "<bytes>\n  1234 \t</bytes>") + "</updates>", {"A"}, {1234}, {""}},
    {"bytes_fraction", "<updates>" + update_xml("A", "<bytes>12.5</bytes>") + "</updates>", {"A"}, {0}, {""}},
    {"bytes_letters", "<updates>" + update_xml("A", "<bytes>12 MB</bytes>") + "</updates>", {"A"}, {0}, {""}},
    {"bytes_empty", "<updates>" + update_xml("A", "<bytes/>") + "</updates>", {"A"}, {0}, {""}},
    {"bytes_missing_urgency_missing", "<updates>" + update_xml("A", "<name>N</name>") + "</updates>", {"A"}, {0}, {""}},
    {"first_of_each_name_wins",
     "<updates>" + update_xml("A", "<urgency> Urgent </urgency><urgency>Optional</urgency>") + "</updates>",
     {"A"}, {0}, {"Urgent"}},
    {"report_order_kept",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<updates>" + update_xml("2", "<urgency>Recommended</urgency>") +
         update_xml("1", "<urgency>Optional</urgency>") + "</updates>",
     {"2", "1"}, {0, 0}, {"Recommended", "Optional"}},
    {"cdata_text", "<updates>" + update_xml("<![CDATA[ R&D ]]>", "") + "</updates>", {"R&D"}, {0}, {""}},
};

class DellReport : public testing::TestWithParam<ReportCase> {};

TEST_P(DellReport, UpdatesOfTheRootOnly) {
  std::vector<std::string> releases, urgencies;
  std::vector<std::int64_t> sizes;
  // The updates are split into one vector per field, so a failure shows which field differs. A
  // surplus or lost update changes the length of all three.
  for (const auto& u : engine::detail::parse_dcu_report(GetParam().xml)) {
    releases.push_back(u.release);
    sizes.push_back(u.size_bytes);
    urgencies.push_back(u.urgency);
  }
  EXPECT_EQ(releases, GetParam().releases);
  EXPECT_EQ(sizes, GetParam().sizes);
  EXPECT_EQ(urgencies, GetParam().urgencies);
}

// The case name becomes the end of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dell, DellReport, testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dell, EveryFieldOfAnUpdateTrimmed) {
  const auto updates = engine::detail::parse_dcu_report(
      "<updates><update><release> 0F2K1 </release><name>Dell Latitude 5520 System BIOS</name>"
      "<version>1.31.0</version><date>December 23, 2020</date><urgency>Urgent</urgency>"
      "<type>BIOS</type><category>BIOS</category><file>L5520_1.31.0.exe</file>"
      "<bytes>33554432</bytes></update></updates>");
  // The assertion ends the test here if the list is empty, before updates[0] would read past its
  // end.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], (engine::DellUpdate{"0F2K1", "Dell Latitude 5520 System BIOS", "1.31.0",
                                            "December 23, 2020", "Urgent", "BIOS", "BIOS", 33554432}));
}

TEST(Dell, AReportThatIsNotWellFormedRaises) {
  // In order: no text, unclosed elements, a mismatched end tag, plain text, two roots, and an
  // entity declared in a DTD. XML itself permits the last one, yet the reader is expected to
  // refuse it too.
  for (const char* broken : {"", "<updates><update>", "<updates></update>", "kein xml",
                             "<a/><b/>", "<!DOCTYPE u [<!ENTITY x \"y\">]><updates>&x;</updates>"}) {
    EXPECT_THROW(engine::detail::parse_dcu_report(broken), platform::XmlError) << broken;
  }
}

// The client installed under Program Files (natively one of the test's own), ProgramData one of
// the test's own, so that leftovers show.
class DellClient : public testing::Test {
 protected:
  void SetUp() override { folders_.set(platform::KnownFolder::ProgramData, program_data_.path()); }
  void install(const test_support::MachineFolder& where) {
    test_support::install_role("dcu-cli", where.path(), DCU);
  }
  // An empty result proves cleanup only while this folder and prefix match what the engine
  // creates. The scan test checks the same prefix in the client's arguments, so change both
  // together.
  std::vector<std::string> leftovers() const {
    return test_support::entries_with_prefix(test_support::join(program_data_.path(), "Corvane"),
                                             "cv_dcu_");
  }

  static constexpr const char* DCU = "Dell/CommandUpdate/dcu-cli.exe";
  test_support::MachineFolder program_files_{platform::KnownFolder::ProgramFiles, "ProgramFiles", {DCU}};
  test_support::MachineFolder program_files_x86_{platform::KnownFolder::ProgramFilesX86,
                                                 "ProgramFiles(x86)", {DCU}};
  TempDir program_data_;
  // Declared after program_data_ and therefore destroyed before it, so the temporary folder still
  // exists while the overrides are torn down.
  test_support::ScopedKnownFolders folders_;
};

TEST_F(DellClient, MissingClientIsNamed) {
  EXPECT_FALSE(engine::dell_command_update_available());
  EXPECT_FALSE(engine::find_dcu_cli());
  // A try block instead of EXPECT_THROW, because the message is compared as well. FAIL is reached
  // only when nothing was thrown.
  try {
    engine::list_dell_updates();
    FAIL();
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "Dell Command | Update ist auf diesem Geraet nicht installiert.");
  }
  EXPECT_THROW(engine::run_dcu_apply_updates(), engine::RuntimeFailure);
}

TEST_F(DellClient, TheX86PlaceServesAndProgramFilesWinsWhenBothHaveIt) {
  install(program_files_x86_);
  ASSERT_TRUE(engine::find_dcu_cli());
  // rfind with position 0 can match only at the start, so a result of 0 means the path begins with
  // this folder.
  EXPECT_EQ(engine::find_dcu_cli()->rfind(program_files_x86_.path(), 0), 0u);
  install(program_files_);
  // The separator matters: "ProgramFiles" is also the beginning of "ProgramFiles(x86)", so without
  // it a client found in the x86 folder would pass this check.
  EXPECT_EQ(engine::find_dcu_cli()->rfind(program_files_.path() + platform::PATH_SEPARATOR, 0), 0u);
  EXPECT_TRUE(engine::dell_command_update_available());
}

TEST_F(DellClient, ScanReadsTheReportAndRemovesItsFolder) {
  install(program_files_);
  test_support::FakePc pc({{"dell", {{"report", "<updates>" + update_xml("X1", "<bytes>7</bytes>") + "</updates>"},
                                     {"scan_exit_code", 0}}}});
  const auto updates = engine::list_dell_updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].release, "X1");
  EXPECT_EQ(updates[0].size_bytes, 7);
  const auto calls = pc.journal("dcu-cli");
  ASSERT_EQ(calls.size(), 1u);
  const auto argv = calls[0]["argv"].get<std::vector<std::string>>();
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], "/scan");
  // The folder name is not known beforehand, so it is cut out of the first option and then used to
  // check that the log goes into the same folder.
  const std::string folder = argv[1].substr(std::string("-report=").size());
  EXPECT_EQ(argv[1].rfind("-report=" + test_support::join(test_support::join(program_data_.path(), "Corvane"), "cv_dcu_"), 0), 0u);
  EXPECT_EQ(argv[2], "-outputLog=" + test_support::join(folder, "scan.log"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DellClient, NoReportMeansNothingFoundAndABrokenOneRaises) {
  install(program_files_);
  {
    // A nonzero exit code without a report is expected to give an empty list, not an exception.
    // The block ends this simulated PC before the next one is set up.
    test_support::FakePc pc({{"dell", {{"scan_exit_code", 503}}}});
    EXPECT_TRUE(engine::list_dell_updates().empty());
  }
  {
    test_support::FakePc pc({{"dell", {{"report", "<updates><update>"}}}});
    EXPECT_THROW(engine::list_dell_updates(), platform::XmlError);
  }
  // Covers both scans above, including the one left by an exception.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DellClient, ACancelledScanLeavesNoFolder) {
  install(program_files_);
  test_support::FakePc pc({{"dell", {{"scan_hang", true}}}});
  auto cancel = std::make_shared<engine::CancelFlag>();
  // The flag is shared by copying the pointer, so it outlives either side. The delay lets the scan
  // get going first, and the simulated client hangs, so the scan cannot simply finish before the
  // flag is set.
  std::thread setter([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel->set();
  });
  EXPECT_THROW(engine::list_dell_updates(cancel), engine::ScanCancelled);
  // Must be reached on every path, since destroying a joinable thread terminates the program.
  // EXPECT_THROW lets the test run on to this line even when it fails.
  setter.join();
  EXPECT_TRUE(leftovers().empty());
}

struct ApplyCase {
  const char* name;
  std::vector<std::string> lines;
  std::uint32_t code;
  bool restart;
};
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

// The restart flag follows the text, not the exit code: code 0 appears with both results. Any
// mention of a reboot counts, in any case, so "REBOOT" and even "No reboot required." set it.
const ApplyCase kApplyCases[] = {
    {"done_without_mention", {"Downloading updates...", "Installing 2 updates...", "Finished."}, 0, false},
    {"restart_required", {"Installing BIOS...", "The system needs to REBOOT to complete."}, 1, true},
    {"no_reboot_needed_still_counts", {"No reboot required."}, 0, true},
    {"restart_pending_from_before", {"A Reboot is pending from a previous operation."}, 5, true},
    {"nothing_to_apply", {"No updates available."}, 500, false},
};

// DellClient already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DellApply : public DellClient, public testing::WithParamInterface<ApplyCase> {};

TEST_P(DellApply, ExitCodeRestartFlagAndLog) {
  install(program_files_);
  test_support::FakePc pc(
      {{"dell", {{"apply_lines", GetParam().lines}, {"apply_exit_code", GetParam().code}}}});
  std::vector<std::string> logged;
  const auto [code, restart] =
      engine::run_dcu_apply_updates([&](const std::string& l) { logged.push_back(l); });
#ifdef _WIN32
  EXPECT_EQ(code, GetParam().code);
#else
  // For the case with code 500 this expects 244; the other codes are below 256 and stay as they
  // are.
  EXPECT_EQ(code, GetParam().code & 0xFF);  // a POSIX exit status keeps its low eight bits
#endif
  EXPECT_EQ(restart, GetParam().restart);
  // Compares the whole list, so a line lost, repeated or out of order fails.
  EXPECT_EQ(logged, GetParam().lines);
  const auto calls = pc.journal("dcu-cli");
  ASSERT_EQ(calls.size(), 1u);
  // Three plain strings make a JSON array, so the number and order of the arguments are checked
  // too.
  EXPECT_EQ(calls[0]["argv"], json({"/applyUpdates", "-reboot=disable", "-autoSuspendBitLocker=enable"}));
}

INSTANTIATE_TEST_SUITE_P(Dell, DellApply, testing::ValuesIn(kApplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
