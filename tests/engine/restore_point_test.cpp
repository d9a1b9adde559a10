// The restore point and the restart against the simulated PC: every outcome of the restore-point
// script, what reached PowerShell and shutdown (the journal), and the failures of both.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/restore_point.h"
#include "platform/environment.h"
#include "support/fake_pc.h"

namespace {

using nlohmann::json;
using test_support::FakePc;

struct OutcomeCase {
  const char* name;
  json section;  // the scenario's restore_point section; null: none (a restore point is made)
  std::optional<std::string> description;  // none: the default
  bool ok;
  std::string message;
  double timeout = engine::detail::RESTORE_POINT_TIMEOUT;
};

TEST(RestorePoint, EveryOutcomeBecomesAResultAndTheDescriptionArrivesIntact) {
  const std::string warning =
      "A new system restore point cannot be created because one has already been created within "
      "the past 1440 minutes.";
  const OutcomeCase cases[] = {
      {"made_default_description", nullptr, std::nullopt, true, "Wiederherstellungspunkt erstellt."},
      {"made_apostrophes", {{"outcome", "ok"}}, "Peter's PC 'vor' Updates", true,
       "Wiederherstellungspunkt erstellt."},
      // PowerShell ends a single-quoted string at these as well.
      {"made_typographic_quotes", {{"outcome", "ok"}}, "Don\u2019t \u2018touch\u2019 \u201Athis\u201B",
       true, "Wiederherstellungspunkt erstellt."},
      {"made_hostile_text", {{"outcome", "ok"}},
       "Vor Windows-Upgrade auf 24H2 \u2013 $env:USERNAME `n \"q\"; Remove-Item C:\\\r\nGr\u00f6\u00dfe",
       true, "Wiederherstellungspunkt erstellt."},
      {"error_line", {{"outcome", "error"}, {"message", "  Zugriff verweigert  "}}, "Corvane",
       false, "Zugriff verweigert"},
      {"error_line_without_message", {{"outcome", "error"}, {"message", ""}}, "Corvane", false,
       "unbekannter Fehler"},
      {"warning_then_ok", {{"outcome", "warning"}, {"message", warning}}, "Corvane", false,
       "WARNING: " + warning + "\nOK"},
      {"stderr_only", {{"outcome", "stderr"}, {"message", "Checkpoint-Computer : Dienst aus.\r\n"}},
       "Corvane", false, "Checkpoint-Computer : Dienst aus."},
      {"stderr_blank", {{"outcome", "stderr"}, {"message", " \r\n\t\r\n"}}, "Corvane", false,
       "unbekannter Fehler"},
      {"nothing_at_all", {{"outcome", "empty"}}, "Corvane", false, "unbekannter Fehler"},
      {"hang_times_out", {{"outcome", "hang"}}, "Corvane", false, "Zeitueberschreitung nach 1s", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FakePc pc(c.section.is_null() ? json::object() : json{{"restore_point", c.section}});
    const auto result = c.description
                            ? engine::detail::create_restore_point(*c.description, c.timeout)
                            : engine::create_restore_point();
    EXPECT_EQ(result.first, c.ok);
    EXPECT_EQ(result.second, c.message);

    const std::string description = c.description.value_or("Corvane");
    const auto journal = pc.journal();
    ASSERT_EQ(journal.size(), 1u);
    const json& call = journal[0];
    EXPECT_EQ(call["tool"], "powershell");
    EXPECT_EQ(call["recogniser"], "restore-point");
    EXPECT_EQ(call["values"], (json{{"description", description}}));
    EXPECT_EQ(call["script"], engine::detail::restore_point_script(description));
    EXPECT_EQ(call["switches"], (json{{"NoProfile", true}, {"NonInteractive", true},
                                       {"ExecutionPolicy", "Bypass"}}));
  }
}

TEST(Restart, RunsShutdownWithTheDelayAndTheComment) {
  const std::string comment = "Corvane: Neustart nach Update-Installation";
  const FakePc pc(json::object());
  engine::restart_windows();
  engine::restart_windows(0);
  const auto journal = pc.journal();
  ASSERT_EQ(journal.size(), 2u);
  for (const json& call : journal) EXPECT_EQ(call["tool"], "shutdown");
  EXPECT_EQ(journal[0]["argv"], (json{"/r", "/t", "5", "/c", comment}));
  EXPECT_EQ(journal[1]["argv"], (json{"/r", "/t", "0", "/c", comment}));
}

TEST(Restart, ANonZeroExitIsAFailureNamingTheCode) {
  // 5: access denied, what shutdown says without the right to restart.
  const FakePc pc(json{{"shutdown", {{"exit_code", 5}}}});
  try {
    engine::restart_windows();
    FAIL() << "no failure raised";
  } catch (const engine::RuntimeFailure& e) {
    EXPECT_STREQ(e.what(), "shutdown wurde mit dem Code 5 beendet.");
  }
  EXPECT_EQ(pc.journal("shutdown").size(), 1u);
}

// Without the programs in System32: the restore point reports the start failure as its result,
// the restart passes it on. Both still come from System32 when the search path holds fakes.
TEST(RestorePointAndRestart, MissingProgramsFailAsTheirCallersExpect) {
  if (!test_support::MissingMachineFolder::possible()) GTEST_SKIP() << "System32 is the prefix's own";
  const FakePc pc(json::object());
  std::pair<bool, std::string> result;
  std::optional<std::string> restart_failure;
  {
    test_support::MissingMachineFolder missing(test_support::MissingMachineFolder::System32);
    // A PATH full of the same programs changes nothing.
    const auto path = platform::get_env("PATH");
    platform::set_env("PATH", test_support::fakewin_roles_dir());
    result = engine::create_restore_point("Corvane");
    try {
      engine::restart_windows();
    } catch (const engine::StartFailure& e) {
      restart_failure = e.what();
    }
    platform::set_env("PATH", path.value_or(""));
  }
  EXPECT_TRUE(pc.journal().empty());

  EXPECT_FALSE(result.first);
  EXPECT_NE(result.second.find("powershell"), std::string::npos) << result.second;
  ASSERT_TRUE(restart_failure);
  EXPECT_NE(restart_failure->find("shutdown"), std::string::npos) << *restart_failure;
  EXPECT_TRUE(pc.journal().empty());
}

}  // namespace
