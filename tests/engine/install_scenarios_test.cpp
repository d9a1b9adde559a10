// `corvane --install --json` on the shipped scenarios, in a Wine prefix of its own (run-in-prefix):
// each scenario's machine is set up as scripts/run sets it up (vendor tools at their real paths,
// registry values, the Lenovo module beside the program), and what one scenario set up is taken
// away before the next. Each run's exact JSON line, its exit code, and the order in which the
// outside programs were called.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/runner.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

using nlohmann::json;
using platform::widen;

namespace fs = std::filesystem;

const std::string SIM = "C:\\corvane-install";
const std::string APP_DIR = "C:\\Program Files\\Corvane";

std::string own_dir() {
  const std::string self = platform::own_executable_path();
  return self.substr(0, self.find_last_of("\\/"));
}

std::string scenario_path(const std::string& name) { return own_dir() + "\\install-scenarios\\" + name + ".json"; }

json read_json(const std::string& path) {
  std::ifstream in(fs::path(widen(path)), std::ios::binary);
  return json::parse(in);
}

std::string expanded(const std::string& text) {
  const std::wstring wide = widen(text);
  std::wstring out(ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0), L'\0');
  ExpandEnvironmentStringsW(wide.c_str(), out.data(), static_cast<DWORD>(out.size()));
  out.resize(out.size() - 1);
  return platform::narrow(out);
}

// Takes away what the scenario's machine section set up that another scenario must not find: its
// tool copies and files, its registry values, and a key left empty by that (a restart key counts by
// being there at all).
void undo_machine(const std::string& name) {
  const json machine = read_json(scenario_path(name)).value("machine", json::object());
  std::error_code ec;
  const json copies = machine.value("copies", json::object());
  const json files = machine.value("files", json::array());
  const json registry = machine.value("registry", json::array());
  for (const auto& [target, role] : copies.items()) fs::remove(fs::path(widen(expanded(target))), ec);
  for (const auto& f : files) fs::remove(fs::path(widen(expanded(f["path"].get<std::string>()))), ec);
  for (const auto& r : registry) {
    std::string key = r["key"].get<std::string>();
    ASSERT_EQ(key.rfind("HKLM\\", 0), 0u) << key;
    key = key.substr(5);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, widen(key).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &k) !=
        ERROR_SUCCESS) {
      continue;
    }
    RegDeleteValueW(k, widen(r["name"].get<std::string>()).c_str());
    DWORD subkeys = 1, values = 1;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(k);
    if (subkeys == 0 && values == 0) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, widen(key).c_str(), KEY_WOW64_64KEY, 0);
  }
}

void run_and_wait(const std::string& exe) {
  std::wstring cmd = L"\"" + widen(exe) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(code, 0u) << "the scenario's machine could not be set up";
}

struct InstallRun {
  unsigned code = 0;
  std::string raw;
  json line;
};

struct InstallScenarios : ::testing::Test {
  std::string current;

  static void SetUpTestSuite() {
    // The program as installed: the Lenovo module of a scenario lies in its assets folder.
    const std::string built = test_support::corvane_exe();
    const std::string built_assets = built.substr(0, built.find_last_of('\\')) + "\\assets";
    for (const std::string& dir : {APP_DIR, APP_DIR + "\\assets", SIM}) CreateDirectoryW(widen(dir).c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(widen(built).c_str(), widen(APP_DIR + "\\corvane.exe").c_str(), FALSE))
        << built << ": " << GetLastError();
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(widen(built_assets + "\\*").c_str(), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << built_assets;
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::wstring name = found.cFileName;
      CopyFileW((widen(built_assets) + L"\\" + name).c_str(), (widen(APP_DIR + "\\assets\\") + name).c_str(), FALSE);
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }

  void TearDown() override {
    if (!current.empty()) undo_machine(current);
  }

  void use(const std::string& name) {
    if (!current.empty()) undo_machine(current);
    current = name;
    for (const char* f : {"journal.jsonl", "state.json"}) DeleteFileW(widen(SIM + "\\" + f).c_str());
    platform::set_env("FAKEWIN_SCENARIO", scenario_path(name));
    platform::set_env("FAKEWIN_STATE", SIM + "\\state.json");
    platform::set_env("FAKEWIN_JOURNAL", SIM + "\\journal.jsonl");
    platform::set_env("FAKEWIN_TIMING", "");
    platform::set_env("FAKEWIN_HTTP", "http://127.0.0.1:9");
    run_and_wait(own_dir() + "\\install-scenarios\\machine.exe");
  }

  static InstallRun install(const std::vector<std::string>& extra = {}) {
    engine::Command cmd{test_support::test_tool("report_caller"), APP_DIR + "\\corvane.exe", "--install", "--json"};
    cmd.insert(cmd.end(), extra.begin(), extra.end());
    const auto r = engine::_run(cmd, 180);
    InstallRun out;
    out.code = r.returncode;
    out.raw = r.stdout_text;
    out.line = json::parse(r.stdout_text, nullptr, false);
    if (out.line.is_object()) {
      out.line.erase("computer");
      out.line.erase("time");
    }
    return out;
  }

  // The outside programs' calls that install, in the order they came ("windows", "dell",
  // "lenovo IDS", "winget ID", "office"), and Dell's whole call.
  static std::pair<std::vector<std::string>, std::string> installing_calls() {
    std::vector<std::string> calls;
    std::string dell;
    for (const auto& line : test_support::read_lines(SIM + "\\journal.jsonl")) {
      const json c = json::parse(line);
      const std::string tool = c.value("tool", "");
      const auto argv = c.value("argv", std::vector<std::string>{});
      const std::string recogniser = c.value("recogniser", "");
      if (tool == "powershell" && recogniser == "windows-update-install") {
        calls.push_back("windows");
      } else if (tool == "powershell" && recogniser == "lsu-install") {
        std::string ids;
        for (const auto& id : c["values"].value("wanted", json::array())) ids += (ids.empty() ? "" : ",") + id.get<std::string>();
        calls.push_back("lenovo " + ids);
      } else if (tool == "dcu-cli" && !argv.empty() && argv[0] == "/applyUpdates") {
        calls.push_back("dell");
        dell = "dell";
        for (std::size_t i = 1; i < argv.size(); ++i) dell += " " + argv[i];
      } else if (tool == "winget" && argv.size() > 2 && argv[0] == "upgrade" && argv[1] == "--id") {
        calls.push_back("winget " + argv[2]);
      } else if (tool == "officec2rclient") {
        calls.push_back("office");
      }
    }
    return {calls, dell};
  }
};

// One scenario's run: its exit code, the calls that installed in their order (the window's
// order: Windows Update, Dell, Lenovo, winget, Office), Dell's call itself, a line its log must
// hold, and the exact line (computer and time stand as "*").
struct Case {
  const char* scenario;
  unsigned exit_code;
  std::vector<std::string> calls;
  std::string dell_call;
  std::string log_line;
  std::string line;
};

const Case CASES[] = {
    // Everything but Zoom, whose maker allows no winget upgrade; VCRedist asks for a restart; the BIOS on mains power.
    {"dell-laptop", 3010, {"windows", "dell", "winget Mozilla.Firefox", "winget Zoom.Zoom", "winget Microsoft.VCRedist.2015+.x64", "office"}, "dell -reboot=disable -autoSuspendBitLocker=enable", "",
     R"json({"schema":1,"computer":"*","time":"*","version":"1.98","pending":{"windows":3,"programs":3,"pinned":0,"dell":2,"lenovo":0,"office":1},"windows":[{"kb":"5048652","title":"2026-12 Kumulatives Update für Windows 10 Version 22H2 für x64-basierte Systeme (KB5048652)","driver":false}],"programs":[{"id":"Mozilla.Firefox","installed":"132.0.1","available":"133.0"}],"installed":[{"source":"windows","id":"5048652","title":"2026-12 Kumulatives Update für Windows 10 Version 22H2 für x64-basierte Systeme (KB5048652)","result":"Erfolgreich"},{"source":"windows","id":"5049615,5049617","title":"2026-12 Kumulatives Update für .NET Framework 3.5, 4.8 und 4.8.1 für Windows 10 Version 22H2 für x64 (KB5049615, KB50…","result":"Erfolgreich"},{"source":"windows","id":"890830","title":"Windows-Tool zum Entfernen bösartiger Software x64 - v5.130 (KB890830)","result":"Erfolgreich"},{"source":"dell","id":"9WXK7","title":"Dell Latitude 5440 System BIOS","to":"1.14.1","result":"Erfolgreich"},{"source":"dell","id":"4KD2M","title":"Intel Wireless Bluetooth Driver","to":"23.60.0.2","result":"Erfolgreich"},{"source":"programs","id":"Mozilla.Firefox","title":"Mozilla Firefox (x64 de)","from":"132.0.1","to":"133.0","result":"Erfolgreich"},{"source":"programs","id":"Microsoft.VCRedist.2015+.x64","title":"Microsoft Visual C++ 2015-2022 Redistributable (x64)","from":"14.38.33135.0","to":"14.42.34433.0","result":"Erfolgreich (Neustart erforderlich)"},{"source":"office","id":"office","title":"O365ProPlusRetail","from":"16.0.17928.20156","to":"16.0.18227.20162","result":"Erfolgreich angestossen (laeuft im Hintergrund weiter)"}],"failed":[],"skipped":[{"source":"programs","id":"Zoom.Zoom","title":"Zoom Workplace","from":"6.2.5","to":"6.3.0","result":"Erlaubt kein automatisches Update - bitte ueber die vom Hersteller vorgesehene Methode aktualisieren"}],"restart":{"needed":true,"pending_before":false,"state":"pending","time":"","detail":"Neustart erforderlich, wird nicht automatisch ausgefuehrt."},"errors":[],"omitted":4})json"},
    // LSUClient installs the BIOS on mains power and leaves the interactive package.
    {"lenovo-win11", 3010, {"windows", "lenovo n3xuj25w,n3xtg11w", "winget 7zip.7zip"}, "", "",
     R"json({"schema":1,"computer":"*","time":"*","version":"1.98","pending":{"windows":1,"programs":1,"pinned":0,"dell":0,"lenovo":3,"office":0},"windows":[{"kb":"5048685","title":"2026-12 Cumulative Update for Windows 11 Version 23H2 for x64-based Systems (KB5048685)","driver":false}],"programs":[{"id":"7zip.7zip","installed":"23.01","available":"24.09"}],"installed":[{"source":"windows","id":"5048685","title":"2026-12 Cumulative Update for Windows 11 Version 23H2 for x64-based Systems (KB5048685)","result":"Erfolgreich"},{"source":"lenovo","id":"n3xuj25w","title":"ThinkPad BIOS Update (Utility & Bootable CD) for Windows 11","result":"Erfolgreich"},{"source":"lenovo","id":"n3xtg11w","title":"Intel Graphics Driver for Windows 11","result":"Erfolgreich"},{"source":"programs","id":"7zip.7zip","title":"7-Zip 23.01 (x64)","from":"23.01","to":"24.09","result":"Erfolgreich"}],"failed":[],"skipped":[{"source":"lenovo","id":"n3xfw07w","title":"ThinkPad Thunderbolt Firmware Update (interactive)","result":"Nicht unbeaufsichtigt installierbar (Lenovo Vantage/System Update)"}],"restart":{"needed":true,"pending_before":false,"state":"pending","time":"","detail":"Neustart erforderlich, wird nicht automatisch ausgefuehrt."},"errors":[],"omitted":0})json"},
    // The codes the program explains: the cumulative update fails, Dell waits for a restart.
    {"failing-installs", 1, {"windows", "dell", "winget Mozilla.Firefox", "winget Zoom.Zoom", "winget Microsoft.VCRedist.2015+.x64", "office"}, "dell -reboot=disable -autoSuspendBitLocker=enable", "Fehlgeschlagen: [windows] 5048652",
     R"json({"schema":1,"computer":"*","time":"*","version":"1.98","pending":{"windows":3,"programs":3,"pinned":0,"dell":2,"lenovo":0,"office":1},"windows":[],"programs":[],"installed":[{"source":"windows","id":"5049615,5049617","title":"2026-12 Kumulatives Update für .NET Framework 3.5, 4.8 und 4.8.1 für Windows 10 Version 22H2 für x64 (KB5049615, KB50…","result":"Erfolgreich"},{"source":"windows","id":"890830","title":"Windows-Tool zum Entfernen bösartiger Software x64 - v5.130 (KB890830)","result":"Erfolgreich"},{"source":"programs","id":"Zoom.Zoom","title":"Zoom Workplace","from":"6.2.5","to":"6.3.0","result":"Bereits aktuell"},{"source":"programs","id":"Microsoft.VCRedist.2015+.x64","title":"Microsoft Visual C++ 2015-2022 Redistributable (x64)","from":"14.38.33135.0","to":"14.42.34433.0","result":"Erfolgreich (Neustart erforderlich)"},{"source":"office","id":"office","title":"O365ProPlusRetail","from":"16.0.17928.20156","to":"16.0.18227.20162","result":"Erfolgreich angestossen (laeuft im Hintergrund weiter)"}],"failed":[{"source":"windows","id":"5048652","title":"2026-12 Kumulatives Update für Windows 10 Version 22H2 für x64-basierte Systeme (KB5048652)","result":"Fehlgeschlagen","code":"0x800F0922"},{"source":"dell","id":"9WXK7","title":"Dell Latitude 5440 System BIOS","to":"1.14.1","result":"Nicht ausgefuehrt (Neustart ausstehend, Exit-Code 5)","code":"5"},{"source":"dell","id":"4KD2M","title":"Intel Wireless Bluetooth Driver","to":"23.60.0.2","result":"Nicht ausgefuehrt (Neustart ausstehend, Exit-Code 5)","code":"5"},{"source":"programs","id":"Mozilla.Firefox","title":"Mozilla Firefox (x64 de)","from":"132.0.1","to":"133.0","result":"Exit-Code 0x00000643","code":"0x00000643"}],"skipped":[],"restart":{"needed":true,"pending_before":false,"state":"pending","time":"","detail":"Neustart erforderlich, wird nicht automatisch ausgefuehrt."},"errors":[],"omitted":6})json"},
    // Nothing pending: nothing called that installs.
    {"clean-pc", 0, {}, "", "",
     R"json({"schema":1,"computer":"*","time":"*","version":"1.98","pending":{"windows":0,"programs":0,"pinned":0,"dell":0,"lenovo":0,"office":0},"windows":[],"programs":[],"installed":[],"failed":[],"skipped":[],"restart":{"needed":false,"pending_before":false,"state":"none","time":"","detail":"Kein Neustart noetig."},"errors":[],"omitted":0})json"},
    // On battery at 65 %: Dell is told to leave BIOS and firmware, which is listed as skipped.
    {"dell-on-battery", 3010, {"windows", "dell", "winget Mozilla.Firefox", "winget Zoom.Zoom", "winget Microsoft.VCRedist.2015+.x64", "office"}, "dell -reboot=disable -autoSuspendBitLocker=enable -updateType=driver,application,others", "[Dell 9WXK7] Dell Latitude 5440 System BIOS uebersprungen",
     R"json({"schema":1,"computer":"*","time":"*","version":"1.98","pending":{"windows":3,"programs":3,"pinned":0,"dell":2,"lenovo":0,"office":1},"windows":[{"kb":"5048652","title":"2026-12 Kumulatives Update für Windows 10 Version 22H2 für x64-basierte Systeme (KB5048652)","driver":false}],"programs":[],"installed":[{"source":"windows","id":"5048652","title":"2026-12 Kumulatives Update für Windows 10 Version 22H2 für x64-basierte Systeme (KB5048652)","result":"Erfolgreich"},{"source":"windows","id":"5049615,5049617","title":"2026-12 Kumulatives Update für .NET Framework 3.5, 4.8 und 4.8.1 für Windows 10 Version 22H2 für x64 (KB5049615, KB50…","result":"Erfolgreich"},{"source":"windows","id":"890830","title":"Windows-Tool zum Entfernen bösartiger Software x64 - v5.130 (KB890830)","result":"Erfolgreich"},{"source":"dell","id":"4KD2M","title":"Intel Wireless Bluetooth Driver","to":"23.60.0.2","result":"Erfolgreich"},{"source":"programs","id":"Mozilla.Firefox","title":"Mozilla Firefox (x64 de)","from":"132.0.1","to":"133.0","result":"Erfolgreich"},{"source":"programs","id":"Microsoft.VCRedist.2015+.x64","title":"Microsoft Visual C++ 2015-2022 Redistributable (x64)","from":"14.38.33135.0","to":"14.42.34433.0","result":"Erfolgreich (Neustart erforderlich)"},{"source":"office","id":"office","title":"O365ProPlusRetail","from":"16.0.17928.20156","to":"16.0.18227.20162","result":"Erfolgreich angestossen (laeuft im Hintergrund weiter)"}],"failed":[],"skipped":[{"source":"dell","id":"9WXK7","title":"Dell Latitude 5440 System BIOS","to":"1.14.1","result":"BIOS/Firmware nur am Netzteil (Geraet laeuft im Akkubetrieb)."},{"source":"programs","id":"Zoom.Zoom","title":"Zoom Workplace","from":"6.2.5","to":"6.3.0","result":"Erlaubt kein automatisches Update - bitte ueber die vom Hersteller vorgesehene Methode aktualisieren"}],"restart":{"needed":true,"pending_before":false,"state":"pending","time":"","detail":"Neustart erforderlich, wird nicht automatisch ausgefuehrt."},"errors":[],"omitted":5})json"},
    // On a metered link nothing is looked for or installed.
    {"metered-link", 2, {}, "", "Getaktete (volumenabhaengige) Verbindung",
     R"json({"schema":1,"computer":"*","time":"*","version":"1.98","pending":{"windows":0,"programs":0,"pinned":0,"dell":0,"lenovo":0,"office":0},"windows":[],"programs":[],"installed":[],"failed":[],"skipped":[],"restart":{"needed":false,"pending_before":false,"state":"none","time":"","detail":""},"errors":[{"source":"network","code":"metered","message":"Getaktete (volumenabhaengige) Verbindung: es wird nichts installiert (die Richtlinie InstallAllowMetered = 1 kann es erlauben)."}],"omitted":0})json"},
    // A restart already pending is reported, and the Windows updates still go in.
    {"restart-pending", 3010, {"windows", "dell", "winget Mozilla.Firefox", "winget Zoom.Zoom", "winget Microsoft.VCRedist.2015+.x64", "office"}, "dell -reboot=disable -autoSuspendBitLocker=enable", "Ein Neustart steht bereits aus; Windows-Updates werden trotzdem versucht.",
     R"json({"schema":1,"computer":"*","time":"*","version":"1.98","pending":{"windows":3,"programs":3,"pinned":0,"dell":2,"lenovo":0,"office":1},"windows":[{"kb":"5048652","title":"2026-12 Kumulatives Update für Windows 10 Version 22H2 für x64-basierte Systeme (KB5048652)","driver":false}],"programs":[{"id":"Mozilla.Firefox","installed":"132.0.1","available":"133.0"}],"installed":[{"source":"windows","id":"5048652","title":"2026-12 Kumulatives Update für Windows 10 Version 22H2 für x64-basierte Systeme (KB5048652)","result":"Erfolgreich"},{"source":"windows","id":"5049615,5049617","title":"2026-12 Kumulatives Update für .NET Framework 3.5, 4.8 und 4.8.1 für Windows 10 Version 22H2 für x64 (KB5049615, KB50…","result":"Erfolgreich"},{"source":"windows","id":"890830","title":"Windows-Tool zum Entfernen bösartiger Software x64 - v5.130 (KB890830)","result":"Erfolgreich"},{"source":"dell","id":"9WXK7","title":"Dell Latitude 5440 System BIOS","to":"1.14.1","result":"Erfolgreich"},{"source":"dell","id":"4KD2M","title":"Intel Wireless Bluetooth Driver","to":"23.60.0.2","result":"Erfolgreich"},{"source":"programs","id":"Mozilla.Firefox","title":"Mozilla Firefox (x64 de)","from":"132.0.1","to":"133.0","result":"Erfolgreich"},{"source":"programs","id":"Microsoft.VCRedist.2015+.x64","title":"Microsoft Visual C++ 2015-2022 Redistributable (x64)","from":"14.38.33135.0","to":"14.42.34433.0","result":"Erfolgreich (Neustart erforderlich)"},{"source":"office","id":"office","title":"O365ProPlusRetail","from":"16.0.17928.20156","to":"16.0.18227.20162","result":"Erfolgreich angestossen (laeuft im Hintergrund weiter)"}],"failed":[],"skipped":[{"source":"programs","id":"Zoom.Zoom","title":"Zoom Workplace","from":"6.2.5","to":"6.3.0","result":"Erlaubt kein automatisches Update - bitte ueber die vom Hersteller vorgesehene Methode aktualisieren"}],"restart":{"needed":true,"pending_before":true,"state":"pending","time":"","detail":"Neustart erforderlich, wird nicht automatisch ausgefuehrt."},"errors":[],"omitted":4})json"},
    // On battery at 55 %: LSUClient is given the driver only, the BIOS is listed as skipped.
    {"lenovo-on-battery", 3010, {"windows", "lenovo n3xtg11w", "winget 7zip.7zip"}, "",
     "[Lenovo n3xuj25w] ThinkPad BIOS Update (Utility & Bootable CD) for Windows 11 uebersprungen",
     R"json({"schema":1,"computer":"*","time":"*","version":"1.98","pending":{"windows":1,"programs":1,"pinned":0,"dell":0,"lenovo":3,"office":0},"windows":[{"kb":"5048685","title":"2026-12 Cumulative Update for Windows 11 Version 23H2 for x64-based Systems (KB5048685)","driver":false}],"programs":[{"id":"7zip.7zip","installed":"23.01","available":"24.09"}],"installed":[{"source":"windows","id":"5048685","title":"2026-12 Cumulative Update for Windows 11 Version 23H2 for x64-based Systems (KB5048685)","result":"Erfolgreich"},{"source":"lenovo","id":"n3xtg11w","title":"Intel Graphics Driver for Windows 11","result":"Erfolgreich"},{"source":"programs","id":"7zip.7zip","title":"7-Zip 23.01 (x64)","from":"23.01","to":"24.09","result":"Erfolgreich"}],"failed":[],"skipped":[{"source":"lenovo","id":"n3xuj25w","title":"ThinkPad BIOS Update (Utility & Bootable CD) for Windows 11","result":"BIOS/Firmware nur am Netzteil (Geraet laeuft im Akkubetrieb)."},{"source":"lenovo","id":"n3xfw07w","title":"ThinkPad Thunderbolt Firmware Update (interactive)","result":"Nicht unbeaufsichtigt installierbar (Lenovo Vantage/System Update)"}],"restart":{"needed":true,"pending_before":false,"state":"pending","time":"","detail":"Neustart erforderlich, wird nicht automatisch ausgefuehrt."},"errors":[],"omitted":0})json"},
};

std::string with_machine_blanked(std::string raw) {
  const std::string from = "\"computer\":\"", to = "\",\"version\":";
  const auto a = raw.find(from), b = raw.find(to);
  if (a == std::string::npos || b == std::string::npos || b < a) return raw;
  return raw.replace(a, b - a, "\"computer\":\"*\",\"time\":\"*");
}

// The newest file of the runs' log folder.
std::string newest_install_log() {
  const std::string folder = "C:\\ProgramData\\Corvane\\Logs";
  std::string newest;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(folder + "\\install-*.log").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return "";
  do {
    const std::string name = platform::narrow(found.cFileName);
    if (name > newest) newest = name;
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return test_support::read_file(folder + "\\" + newest);
}

TEST_F(InstallScenarios, EachScenariosLineExitCodeAndOrder) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.scenario);
    ASSERT_NO_FATAL_FAILURE(use(c.scenario));
    const std::string log_before = newest_install_log();
    const InstallRun r = install();
    ASSERT_FALSE(r.raw.empty());
    EXPECT_EQ(r.raw.find('\n'), r.raw.size() - 1) << r.raw;
    EXPECT_EQ(with_machine_blanked(r.raw.substr(0, r.raw.size() - 1)), c.line);
    EXPECT_LE(r.raw.size() - 1, 2048u);
    EXPECT_EQ(r.code, c.exit_code) << r.raw;
    const auto [calls, dell] = installing_calls();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(dell, c.dell_call);
    if (!c.log_line.empty()) {
      const std::string log = newest_install_log();
      EXPECT_NE(log, log_before) << "no new log file";
      EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
    // The run's start is gone with the run.
    EXPECT_NE(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvorn\\Corvane\\Install", L"RunningSince", RRF_RT_ANY,
                           nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
  }
}

}  // namespace
