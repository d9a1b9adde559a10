// `corvane --install --json` as a deployment tool starts it: the real program on the simulated PC,
// its one JSON line and its exit code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/runner.h"
#include "support/fake_pc.h"
#include "support/test_support.h"

namespace {

using nlohmann::json;

struct InstallRunResult {
  unsigned code = 0;
  std::string raw;
  json line;
};

InstallRunResult run_install(const std::vector<std::string>& extra = {}) {
  engine::Command cmd{test_support::test_tool("report_caller"), test_support::corvane_exe(), "--install", "--json"};
  cmd.insert(cmd.end(), extra.begin(), extra.end());
  const auto r = engine::_run(cmd, 100);
  InstallRunResult out;
  out.code = r.returncode;
  out.raw = r.stdout_text;
  out.line = json::parse(r.stdout_text, nullptr, false);
  return out;
}

// What the line says apart from the machine and the moment.
json without_machine(json line) {
  line.erase("computer");
  line.erase("time");
  return line;
}

json two_sources() {
  return {{"winget",
           {{"packages",
             {{{"id", "Mozilla.Firefox"}, {"name", "Firefox"}, {"version", "120.0"}, {"available", "121.0"}},
              {{"id", "Vendor.Held"}, {"name", "Held"}, {"version", "1.0"}, {"available", "2.0"}}}},
            {"pins", {{{"id", "Vendor.Held"}}}}}},
          {"windows_update",
           {{"updates", {{{"kb", {"5034441"}}, {"update_id", "u1"}, {"title", "Sicherheitsupdate"}}}}}}};
}

json expected(json pending, json windows, json programs, json installed, json errors, json restart) {
  return {{"schema", 1},         {"version", "1.98"},     {"pending", pending},   {"windows", windows},
          {"programs", programs}, {"installed", installed}, {"failed", json::array()},
          {"skipped", json::array()}, {"restart", restart}, {"errors", errors},   {"omitted", 0}};
}

const json NO_RESTART = {{"needed", false}, {"pending_before", false}, {"state", "none"}, {"time", ""},
                         {"detail", "Kein Neustart noetig."}};

TEST(InstallCommand, InstallsWhatIsPendingWithoutPinnedPackages) {
  test_support::FakePc fake(two_sources());
  const InstallRunResult r = run_install({"--sources=windows,programs"});
  EXPECT_EQ(r.raw.find('\n'), r.raw.size() - 1) << r.raw;
  EXPECT_EQ(without_machine(r.line),
            expected({{"windows", 1}, {"programs", 1}, {"pinned", 1}, {"dell", 0}, {"lenovo", 0}, {"office", 0}},
                     {{{"kb", "5034441"}, {"title", "Sicherheitsupdate"}, {"driver", false}}},
                     {{{"id", "Mozilla.Firefox"}, {"installed", "120.0"}, {"available", "121.0"}}},
                     {{{"source", "windows"}, {"id", "5034441"}, {"title", "Sicherheitsupdate"},
                       {"result", "Erfolgreich"}},
                      {{"source", "programs"}, {"id", "Mozilla.Firefox"}, {"title", "Firefox"}, {"from", "120.0"},
                       {"to", "121.0"}, {"result", "Erfolgreich"}}},
                     json::array(), NO_RESTART))
      << r.raw;
  EXPECT_EQ(r.code, 0u);
  for (const auto& c : fake.journal("winget")) {
    EXPECT_EQ(c.dump().find("--include-pinned"), std::string::npos) << c;
    EXPECT_NE(c.dump().find("Vendor.Held\",\"--exact"), 0u);
  }
}

TEST(InstallCommand, RefusedOnLowBatteryAndOnAMeteredLink) {
  struct Case {
    const char* name;
    json section;
    const char* key;
    std::string source, code;
  };
  const Case cases[] = {{"battery", {{"battery", true}, {"charge", 25}}, "power", "power", "battery_low"},
                        {"metered", {{"metered", true}}, "network", "network", "metered"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = two_sources();
    scenario[c.key] = c.section;
    test_support::FakePc fake(scenario);
    const InstallRunResult r = run_install();
    EXPECT_EQ(r.code, 2u) << r.raw;
    ASSERT_TRUE(r.line.is_object()) << r.raw;
    ASSERT_EQ(r.line["errors"].size(), 1u) << r.raw;
    EXPECT_EQ(r.line["errors"][0]["source"], c.source);
    EXPECT_EQ(r.line["errors"][0]["code"], c.code);
    EXPECT_TRUE(r.line["installed"].empty());
    // Nothing was even looked for.
    EXPECT_TRUE(fake.journal("winget").empty());
  }
}

TEST(InstallCommand, AMistakeInTheCommandLineIsNamed) {
  test_support::FakePc fake(two_sources());
  const auto r = engine::_run({test_support::test_tool("report_caller"), test_support::corvane_exe(), "--install",
                               "--restart=morgen"},
                              100);
  EXPECT_EQ(r.returncode, 87u);
  // The caller passes standard error on beside standard output (natively apart, under Wine in one).
  const std::string said = r.stdout_text + r.stderr_text;
  EXPECT_NE(said.find("Ungueltiger Wert \"morgen\" fuer --restart"), std::string::npos) << said;
  EXPECT_TRUE(fake.journal("winget").empty());
}

}  // namespace
