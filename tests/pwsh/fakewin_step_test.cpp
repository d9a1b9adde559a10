// fakewin's recognisers answer the GUI's end-to-end tests in place of the scripts; here each is fed
// the same fixture as the real script under PowerShell 7 with the doubles, and both answers must
// read the same to the program. And the silent check of the real program, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/feature_upgrade.h"
#include "engine/installer_handoff.h"
#include "platform/sha256.h"
#include "support/certificates.h"
#include "support/test_support.h"
#include "engine/lenovo.h"
#include "engine/office.h"
#include "engine/restore_point.h"
#include "engine/silent_check.h"
#include "engine/text.h"
#include "engine/update_history.h"
#include "engine/update_uninstall.h"
#include "engine/windows_update.h"
#include "engine/windows_version.h"
#include "engine/work_folders.h"
#include "pwsh_support.h"
#include "support/fake_pc.h"

namespace {

using nlohmann::json;

// The output's lines as the program's line reader sees them: trailing blanks gone, empty lines
// skipped.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

struct Answers {
  std::string real;
  std::string recogniser;
  std::uint32_t real_code = 0;
  std::uint32_t recogniser_code = 0;
  std::vector<json> received;  // what the doubles received from the real script
  json recognised;             // the simulated PC's journal line: its recogniser and the values it read
};

// The script is rendered once the doubles stand, and may place files into their sandbox.
Answers both(const std::function<std::string(const pwsh_test::Doubles&)>& script, const json& fixture,
             engine::PsStyle style = engine::PsStyle::Standard) {
  pwsh_test::Doubles doubles(fixture);
  const engine::Command cmd = engine::_powershell_command(script(doubles), style);
  const auto real = engine::_run(cmd, 120);
  Answers a;
  const auto fake = pwsh_test::run_recogniser(cmd, doubles.fixture_path(), &a.recognised);
  a.real = real.stdout_text + real.stderr_text;
  a.recogniser = fake.stdout_text + fake.stderr_text;
  a.real_code = real.returncode;
  a.recogniser_code = fake.returncode;
  a.received = doubles.calls();
  return a;
}

Answers both(const std::function<std::string()>& script, const json& fixture,
             engine::PsStyle style = engine::PsStyle::Standard) {
  return both([&](const pwsh_test::Doubles&) { return script(); }, fixture, style);
}

std::vector<json> received(const Answers& a, const std::string& call) {
  std::vector<json> found;
  for (const auto& r : a.received) {
    if (r.value("call", "") == call) found.push_back(r);
  }
  return found;
}

std::string dump(const std::vector<engine::WindowsUpdate>& updates) {
  std::string s;
  for (const auto& u : updates) {
    s += u.kb + "|" + u.title + "|" + std::to_string(u.size_mb) + "|" + u.severity + "|" +
         (u.is_driver ? "driver" : "software") + "\n";
  }
  return s;
}

const json WU = {{"windows_update",
                  {{"updates", json::array({
                                   {{"kb", {"5034441"}}, {"update_id", "11111111-1111-4111-8111-111111111111"},
                                    {"title", "Kumulatives Update f\xc3\xbcr \xe2\x80\x9eWindows\xe2\x80\x9c <x> & 'y'"},
                                    {"size_bytes", 1572864}, {"severity", "Critical"}},
                                   {{"kb", {"5034122", "5034123"}}, {"update_id", "22222222-2222-4222-8222-222222222222"},
                                    {"title", "Two"}, {"size_bytes", 52428800}, {"severity", nullptr},
                                    {"result", 3}, {"reboot", true}},
                                   {{"kb", json::array()}, {"update_id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                                    {"title", "Treiber"}, {"size_bytes", 1000}, {"driver", true}},
                               })}}}};

TEST(FakewinInStep, WindowsUpdateSearch) {
  REQUIRE_PWSH();
  const json one = {{"windows_update", {{"updates", json::array({WU["windows_update"]["updates"][0]})}}}};
  for (const json& fixture : {WU, one, json{{"windows_update", json::object()}}}) {
    for (bool online : {false, true}) {
      SCOPED_TRACE(fixture.dump() + (online ? " online" : " standard"));
      const auto a = both([=] { return engine::detail::windows_update_search_script(online); }, fixture);
      EXPECT_EQ(dump(engine::detail::parse_windows_update_search(a.real)),
                dump(engine::detail::parse_windows_update_search(a.recogniser)));
    }
  }
}

TEST(FakewinInStep, LineProtocols) {
  REQUIRE_PWSH();
  const std::string psd1 = pwsh_test::lsu_psd1();
  const json lenovo = {{"lenovo", {{"packages", json::array({
      {{"ID", "n3xuj25w"}, {"Title", "BIOS \xe2\x80\x99x\xe2\x80\x99 \xc3\xa4"}, {"Type", "BIOS"}, {"Version", "1.25"}, {"Severity", "Critical"}, {"Size", 33554432}, {"Unattended", true},
       {"install", {{"success", true}, {"pending", "REBOOT_MANDATORY"}, {"reason", ""}}}},
      {{"ID", "n3xtg11w"}, {"Title", "Grafik"}, {"Type", "Driver"}, {"Version", "31.0"}, {"Severity", "Recommended"}, {"Size", 6543}, {"Unattended", false},
       {"install", {{"success", false}, {"pending", "NONE"}, {"reason", "Exit-Code 5"}}}},
  })}}}};
  const json feature = {{"feature_update", {{"offered", {"Windows 11, version 24H2"}},
                                            {"other", {"2025-01 Cumulative Update for Windows 11 Version 25H2"}},
                                            {"progress", {0, 50, 100}}, {"reboot_required", true}}}};
  const json feature_failed = {{"feature_update", {{"offered", {"Windows 11, version 24H2"}},
                                                   {"download", {4, "0x80240022"}}}}};
  // Rendered only once the doubles' System32 is in place: the Office script names expand by it.
  using Render = std::function<std::string()>;
  struct Case {
    const char* name;
    Render script;
    json fixture;
  } cases[] = {
      {"Windows Update installation", [=] { return engine::detail::windows_update_install_script({"5034441", "5034122,5034123", "nope"}, false); }, WU},
      {"Windows Update installation online, driver key in capitals",
       [=] { return engine::detail::windows_update_install_script({"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"}, true); }, WU},
      {"Windows Update installation, nothing found", [=] { return engine::detail::windows_update_install_script({"1"}, false); }, WU},
      {"Lenovo list", [=] { return engine::detail::lsu_list_script(psd1); }, lenovo},
      // The package folder inside the test's sandbox (its ProgramData): both make it and write into it.
      {"Lenovo installation",
       [=] { return engine::detail::lsu_install_script(psd1, {"n3xuj25w", "N3XTG11W"}, engine::program_data_folder("LSU Pakete")); },
       lenovo},
      {"feature update", [=] { return engine::detail::feature_update_script({"25H2", "24H2"}); }, feature},
      {"feature update, download failed", [=] { return engine::detail::feature_update_script({"24H2"}); }, feature_failed},
      {"feature update, nothing offered", [=] { return engine::detail::feature_update_script({"24H2"}); }, json{{"feature_update", json::object()}}},
      {"restore point", [=] { return engine::detail::restore_point_script("vor Updates 'a'"); }, json::object()},
      {"restore point refused", [=] { return engine::detail::restore_point_script("x"); },
       json{{"restore_point", {{"outcome", "error"}, {"message", "Systemwiederherstellung aus"}}}}},
      {"Office version check",
       [=] { return engine::detail::office_version_check_script("492350F6-3A01-4F97-B9C0-C7C6DDF67D60", engine::program_data_folder("Office")); },
       json{{"office", {{"channels", {{"492350F6-3A01-4F97-B9C0-C7C6DDF67D60", {{"I640Version", "16.0.2"}}}}}}}}},
      {"Office version check, no descriptor",
       [=] { return engine::detail::office_version_check_script("492350F6-3A01-4F97-B9C0-C7C6DDF67D60", engine::program_data_folder("Office")); },
       json{{"office", {{"channels", {{"492350F6-3A01-4F97-B9C0-C7C6DDF67D60", {{"Build", "1"}}}}}, {"descriptor_missing", true}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = both(c.script, c.fixture);
    if (std::string(c.name) == "Lenovo list") {
      // The recogniser prints the scenario's record as it stands; the reader sees the same.
      EXPECT_EQ(engine::detail::parse_lsu_list(a.real), engine::detail::parse_lsu_list(a.recogniser));
      continue;
    }
    EXPECT_EQ(lines_of(a.real), lines_of(a.recogniser)) << "real:\n" << a.real << "\nrecogniser:\n" << a.recogniser;
  }
  {
    SCOPED_TRACE("Windows 11 requirements");
    for (const json& section : {json{{"tpm", "2.0"}, {"secure_boot", true}}, json{{"tpm", ""}, {"secure_boot", false}}}) {
      const auto a = both([] { return engine::detail::WIN11_REQUIREMENTS_COMMAND; }, json{{"win11_requirements", section}},
                          engine::PsStyle::OneLine);
      EXPECT_EQ(lines_of(a.real), lines_of(a.recogniser));
    }
  }
  for (const json& lenovo : {json{{"manufacturer", "LENOVO"}}, json{{"manufacturer", "Dell Inc."}},
                             json{{"manufacturer", "Peter's \xe2\x80\x9ePC\xe2\x80\x9c \xc3\xa4"}}, json::object()}) {
    SCOPED_TRACE("manufacturer " + lenovo.dump());
    const auto a = both([] { return engine::detail::MANUFACTURER_COMMAND; }, json{{"lenovo", lenovo}},
                        engine::PsStyle::OneLine);
    EXPECT_EQ(a.recognised["recogniser"], "manufacturer");
    EXPECT_EQ(lines_of(a.real), lines_of(a.recogniser));
  }
}

// Neither the toast nor the hand-off prints anything: beside their (empty) answers, what the real
// script handed to the Windows interfaces must be what the recogniser read out of it.
TEST(FakewinInStep, TheToastPassesOnWhatTheRecogniserReads) {
  REQUIRE_PWSH();
  const std::string title = "Corvane: Peter's \xe2\x80\x98Updates\xe2\x80\x99 $env:X `n";
  const std::string message = "3 Programm-Update(s) \xe2\x80\x99; Remove-Item C:\\ ''";
  const auto a = both([&] {
    return engine::detail::toast_script(title, message, engine::APP_USER_MODEL_ID,
                                        engine::TOAST_LAUNCH_URI);
  }, json::object());
  EXPECT_EQ(a.recognised["recogniser"], "toast");
  EXPECT_EQ(lines_of(a.real), lines_of(a.recogniser)) << a.real;
  EXPECT_EQ(a.real_code, a.recogniser_code);
  const auto shown = received(a, "Show");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["title"], a.recognised["values"]["title"]);
  EXPECT_EQ(shown[0]["message"], a.recognised["values"]["message"]);
  EXPECT_EQ(shown[0]["app_id"], a.recognised["values"]["appId"]);
  EXPECT_EQ(shown[0]["launch"], a.recognised["values"]["launch"]);
  EXPECT_EQ(shown[0]["launch"], engine::TOAST_LAUNCH_URI);
  EXPECT_EQ(shown[0]["title"], title);
}

TEST(FakewinInStep, TheHandOffStartsWhatAndWhenTheRecogniserSays) {
  REQUIRE_PWSH();
  const std::string publisher = "Halvorn GmbH";
  test_support::TempDir certs;
  const auto mine = test_support::make_test_certificate(certs.path(), "mine", publisher);
  const auto other = test_support::make_test_certificate(certs.path(), "other", publisher);
  const auto signed_by = [&](const char* status, const std::string& signer,
                             const test_support::TestCertificate& c) {
    return json{{"signature",
                 {{"status", status}, {"signer", signer}, {"certificate", c.der_path},
                  {"key_sha256", c.key_sha256}}}};
  };
  struct Case {
    const char* name;
    json fixture;
    bool right_hash;
    bool starts;
  } cases[] = {
      {"valid, the publisher's name and key", signed_by("Valid", publisher, mine), true, true},
      {"the name with another key", signed_by("Valid", publisher, other), true, false},
      {"another file than was checked", signed_by("Valid", publisher, mine), false, false},
      {"altered after signing", signed_by("HashMismatch", publisher, mine), true, false},
      {"not signed", json::object(), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = both(
        [&](const pwsh_test::Doubles& doubles) {
          // Both files must be there: the command waits for the program's file to be released.
          const std::string folder = doubles.folder("Peter's \xe2\x80\x99Ordner\xe2\x80\x99 $x");
          std::filesystem::create_directories(folder);
          std::ofstream(folder + "/corvane.exe") << "exe";
          std::ofstream(folder + "/Corvane_Setup.exe", std::ios::binary) << "setup";
          return engine::installer_handoff_command(
              folder + "/corvane.exe", folder + "/Corvane_Setup.exe",
              {publisher, {mine.key_sha256}, platform::sha256_hex(c.right_hash ? "setup" : "other")});
        },
        c.fixture, engine::PsStyle::Hidden);
    const json& values = a.recognised["values"];
    EXPECT_EQ(a.recognised["recogniser"], "installer-handoff");
    EXPECT_EQ(lines_of(a.real), lines_of(a.recogniser)) << a.real;
    EXPECT_EQ(a.real_code, a.recogniser_code);
    EXPECT_EQ(values["starts"], c.starts);
    const auto checked = received(a, "Get-AuthenticodeSignature");
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0]["path"], values["setup"]);
    const auto started = received(a, "Start-Process");
    ASSERT_EQ(started.size(), c.starts ? 1u : 0u);
    if (c.starts) {
      EXPECT_EQ(started[0]["file"], values["setup"]);
      EXPECT_EQ(started[0]["arguments"], values["arguments"]);
    }
  }
}

// The error paths differ in one way only: PowerShell wraps a COM method's exception ("Ausnahme beim
// Aufrufen von ...", with the HRESULT after the agent's text); the recogniser prints the agent's
// message bare. Both carry it.
TEST(FakewinInStep, ErrorLinesCarryTheSameMessage) {
  REQUIRE_PWSH();
  const json fixture = {{"windows_update", {{"search", {{"error", "WSUS nicht erreichbar"}}}}}};
  const auto a = both([] { return engine::detail::windows_update_search_script(false); }, fixture);
  const auto real = engine::_find_error_line(a.real);
  const auto fake = engine::_find_error_line(a.recogniser);
  ASSERT_TRUE(real && fake) << a.real << "\n" << a.recogniser;
  EXPECT_NE(real->find(*fake), std::string::npos) << *real << " / " << *fake;
}

TEST(PwshSilentCheck, TheProgramsSilentCheckEndsInOneToastAtTheDouble) {
  REQUIRE_PWSH();
  json scenario = WU;
  scenario["winget"] = {{"packages", json::array({{{"name", "Vendor App"}, {"id", "Vendor.App1"}, {"version", "1.0"},
                                                   {"available", "2.0"}, {"source", "winget"}}})}};
  test_support::FakePc pc(scenario);
  pwsh_test::Doubles doubles(scenario);
  const auto r = engine::_run({test_support::corvane_exe(), "--silent-check"}, 170);
  EXPECT_EQ(r.returncode, 0u) << r.stdout_text << r.stderr_text;
  const auto searches = doubles.calls("IUpdateSearcher.Search");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0]["server_selection"], 0);
  const auto shown = doubles.calls("Show");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["title"], "Corvane: Updates verfuegbar");
  // Two software updates by the standard search; the driver is not looked for.
  EXPECT_EQ(shown[0]["message"], "1 Programm-Update(s) und 2 Windows-Update(s) gefunden. Corvane zum "
                                 "Installieren oeffnen.")
      << shown[0]["message"];
}

}  // namespace

namespace {

std::string dump_history(const engine::AgentHistory& h) {
  std::string s = std::to_string(h.total) + " skipped " + std::to_string(h.skipped) + "\n";
  for (const auto& r : h.records) {
    s += r.time + "|" + r.title + "|" + r.id + "|" + r.update_id + "|" + r.operation + "|" + r.result +
         "|" + r.code + "|" + r.support_url + "|" + r.caller + "\n";
  }
  return s;
}

}  // namespace

TEST(FakewinInStep, WindowsUpdateHistoryHideAndUninstall) {
  REQUIRE_PWSH();
  const json history = json::array({
      {{"date", "2024-05-14T00:00:00Z"}, {"operation", 1}, {"result", 2}, {"hresult", "0x00000000"},
       {"title", "Kumulatives Update f\xc3\xbcr \xe2\x80\x9eWindows\xe2\x80\x9c <x> & 'y' (KB5037768)"},
       {"update_id", "11111111-1111-4111-8111-111111111111"},
       {"support_url", "https://support.microsoft.com/help/5037768"}, {"client", "AutomaticUpdates"}},
      {{"date", "2024-05-13T10:00:00Z"}, {"operation", 2}, {"result", 4}, {"hresult", "0x80240022"},
       {"title", "Entfernt (KB5034441)"}, {"update_id", "22222222-2222-4222-8222-222222222222"},
       {"support_url", ""}, {"client", ""}},
  });
  for (const json& fixture : {json{{"windows_update", {{"history", history}}}},
                              json{{"windows_update", {{"history", json::array()}}}}}) {
    SCOPED_TRACE(fixture.dump());
    const auto a = both([] { return engine::detail::windows_update_history_script(); }, fixture);
    EXPECT_EQ(a.recognised.value("recogniser", ""), "windows-update-history");
    EXPECT_EQ(dump_history(engine::detail::parse_windows_update_history(a.real)),
              dump_history(engine::detail::parse_windows_update_history(a.recogniser)));
  }
  const json updates = json::array({
      {{"kb", {"5034441"}}, {"update_id", "11111111-1111-4111-8111-111111111111"}, {"title", "Eins"}},
      {{"kb", {"5034442"}}, {"update_id", "33333333-3333-4333-8333-333333333333"}, {"title", "Pflicht"},
       {"mandatory", true}},
      {{"kb", {"5034443"}}, {"update_id", "44444444-4444-4444-8444-444444444444"}, {"title", "Versteckt"},
       {"hidden", true}},
  });
  const json pc = {{"windows_update", {{"updates", updates}}}};
  struct HideCase {
    const char* key;
    bool hide;
  } hides[] = {{"5034441", true}, {"5034442", true}, {"5034443", true}, {"5034443", false}, {"5034441", false}};
  for (const auto& c : hides) {
    SCOPED_TRACE(std::string(c.key) + (c.hide ? " hide" : " show"));
    const auto a = both([&] { return engine::detail::windows_update_hide_script(c.key, c.hide, false); }, pc);
    EXPECT_EQ(a.recognised.value("recogniser", ""), "windows-update-hide");
    const auto real = engine::detail::parse_hide_output(a.real, c.key, c.hide);
    const auto fake = engine::detail::parse_hide_output(a.recogniser, c.key, c.hide);
    EXPECT_EQ(static_cast<int>(real.outcome), static_cast<int>(fake.outcome));
    EXPECT_EQ(real.hresult, fake.hresult);
    EXPECT_EQ(real.mandatory, fake.mandatory);
  }
  {
    const auto a = both([] { return engine::detail::windows_update_hidden_search_script(); }, pc);
    EXPECT_EQ(dump(engine::detail::parse_windows_update_search(a.real)),
              dump(engine::detail::parse_windows_update_search(a.recogniser)));
  }
  const json installed = {{"windows_update",
                           {{"installed",
                             json::array({{{"kb", {"5001716"}}, {"update_id", "aaaaaaaa-1111-4111-8111-111111111111"},
                                           {"title", "Weg"}, {"uninstallable", true}, {"reboot", true}},
                                          {{"kb", {"5034441"}}, {"update_id", "bbbbbbbb-1111-4111-8111-111111111111"},
                                           {"title", "Kumulativ"}, {"uninstallable", false}}})}}}};
  for (const char* kb : {"5001716", "5034441", "5099999"}) {
    SCOPED_TRACE(kb);
    const auto a = both([&] { return engine::detail::windows_update_uninstall_script("", kb); }, installed);
    EXPECT_EQ(a.recognised.value("recogniser", ""), "windows-update-uninstall");
    EXPECT_EQ(lines_of(a.real), lines_of(a.recogniser));
  }
}
