// The wait users feel most: "Suchen online" until the complete list, and the silent check, each
// against its slowest single source measured in the same run. The simulated PC takes a real PC's
// times (the scenarios' `timing` sections, FAKEWIN_TIMING=1), so what is measured is the
// program's own scan path (the window's scan function with the engine's sources, and the silent
// check's scans) over real child processes, natively, with the fakewin tools where the program
// looks for them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/report.h"
#include "engine/lenovo.h"
#include "engine/silent_check.h"
#include "engine/vendor_fixture.h"
#include "gui/flow_windows.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "support/fake_pc.h"

namespace {

using json = nlohmann::json;

constexpr const char* WINGET_PACKAGE =
    "WindowsApps/Microsoft.DesktopAppInstaller_1.22.10861.0_x64__8wekyb3d8bbwe/winget.exe";
constexpr const char* OFFICE_KEY = "SOFTWARE\\Microsoft\\Office\\";

json read_scenario(const std::string& name) {
  std::ifstream in(std::string(CORVANE_SCENARIOS_DIR) + "/" + name + ".json");
  return json::parse(in);
}

// One scenario's machine where the native program looks for it: winget and the vendor tools under
// a Program Files of its own, Office's configuration in a registry of its own, LSUClient's module.
struct Machine {
  test_support::TempDir program_files, registry, module;
  test_support::ScopedEnv env;
  std::string psd1;

  explicit Machine(const json& scenario) {
    env.set("ProgramFiles", program_files.path());
    env.set("CORVANE_REGISTRY_DIR", registry.path());
    test_support::install_role("winget", program_files.path(), WINGET_PACKAGE);
    const json machine = scenario.value("machine", json::object());
    const json copies = machine.value("copies", json::object());
    for (const auto& [path, role] : copies.items()) {
      const std::string prefix = "C:\\Program Files\\";
      if (path.rfind(prefix, 0) != 0 || path.find("Common Files") != std::string::npos) continue;
      std::string relative = path.substr(prefix.size());
      std::replace(relative.begin(), relative.end(), '\\', '/');
      test_support::install_role(role.get<std::string>(), program_files.path(), relative);
    }
    const json registry_values = machine.value("registry", json::array());
    for (const auto& value : registry_values) {
      const std::string key = value.value("key", "");
      if (key.rfind(std::string("HKLM\\") + OFFICE_KEY, 0) != 0 || !value.contains("sz")) continue;
      platform::registry_write_string(platform::RegistryRoot::LocalMachine, key.substr(5),
                                      value["name"].get<std::string>(),
                                      value["sz"].get<std::string>());
    }
    psd1 = module.file("LSUClient.psd1");
    std::ofstream(psd1) << "@{}\n";
  }

  // The window's engine, with this machine's module in place of the one beside the program.
  gui::WindowsEngine engine() const {
    gui::WindowsEngine e = gui::real_windows_engine();
    e.lenovo_updates_available = [p = psd1] { return engine::detail::lenovo_updates_available(p); };
    e.lenovo_module_refusal = [] { return std::optional<std::string>(); };
    e.list_lenovo_updates = [p = psd1](const engine::CancelEvent& c) {
      return engine::detail::list_lenovo_updates(p, c);
    };
    return e;
  }
};

template <typename Fn>
double timed_ms(Fn fn) {
  const auto t = bench::clock_type::now();
  fn();
  return bench::ms_since(t);
}

// "Suchen online" on one scenario; false when the goal was missed or the scan did not find what
// each source finds alone (a machine set up wrongly would measure nothing).
bool online_scan(const std::string& name) {
  const json scenario = read_scenario(name);
  Machine machine(scenario);
  test_support::FakePc pc(scenario);
  platform::set_env("FAKEWIN_TIMING", "1");
  const gui::WindowsEngine e = machine.engine();
  const auto cancel = std::make_shared<engine::CancelFlag>();

  // Whether the PC is a Lenovo is asked once per process: each measurement asks it anew, as the
  // first scan after the start does.
  std::size_t rows = 0;
  engine::detail::reset_lenovo_cache();
  const double whole = timed_ms([&] {
    std::optional<double> since;
    std::optional<std::string> version;
    const gui::WindowsScanResult r =
        gui::scan_windows_sources(e, true, cancel, {}, since, version, nullptr);
    rows = r.updates.size() + r.dell.size() + r.lenovo.size() + (r.office_latest ? 1 : 0);
  });

  std::size_t alone = 0;
  double slowest = 0;
  const double windows = timed_ms([&] { alone += e.list_windows_updates(true, cancel, {}).size(); });
  const double dell = timed_ms([&] {
    if (e.dell_command_update_available()) alone += e.list_dell_updates(cancel).size();
  });
  engine::detail::reset_lenovo_cache();
  const double lenovo = timed_ms([&] {
    if (!e.lenovo_updates_available()) return;
    for (const auto& u : e.list_lenovo_updates(cancel)) alone += u.unattended ? 1 : 0;
  });
  const double office = timed_ms([&] {
    if (const auto info = e.office_c2r_info()) alone += e.office_c2r_update_available(*info) ? 1 : 0;
  });
  slowest = std::max({windows, dell, lenovo, office});
  std::printf("  %s alone: Windows Update %.0f ms, Dell %.0f ms, Lenovo %.0f ms, Office %.0f ms\n",
              name.c_str(), windows, dell, lenovo, office);
  const std::string label = "online scan, " + name;
  const bool met = whole <= 1.1 * slowest;
  bench::report(label.c_str(), whole, "ms", slowest, "at most 1.1 of the slowest source", met);
  if (rows != alone || rows == 0) {
    std::printf("  %s: the scan listed %zu rows, the sources alone %zu: the machine is not set up\n",
                name.c_str(), rows, alone);
    return false;
  }
  return met;
}

bool silent_check() {
  const json scenario = read_scenario("dell-laptop");
  Machine machine(scenario);
  test_support::FakePc pc(scenario);
  platform::set_env("FAKEWIN_TIMING", "1");

  std::size_t found = 0;
  const double whole = timed_ms([&] {
    const auto report = engine::run_silent_check_scans({}, {}, {});
    found = report.programs.size() + report.windows.size() + report.errors.size() * 1000;
  });
  std::size_t alone = 0;
  // winget's source is its listing and then its pins, as the check asks them.
  const double winget = timed_ms([&] {
    std::vector<engine::WingetUpgrade> listed = engine::list_winget_upgrades(nullptr);
    try {
      const engine::WingetPins pins = engine::list_winget_pins();
      if (pins.supported) {
        std::erase_if(listed, [&](const engine::WingetUpgrade& u) { return engine::is_pinned(u, pins.pins); });
      }
    } catch (const std::exception&) {
    }
    alone += listed.size();
  });
  const double windows =
      timed_ms([&] { alone += engine::list_windows_updates(false, nullptr, {}).size(); });
  std::printf("  silent check alone: winget %.0f ms, Windows Update %.0f ms\n", winget, windows);
  const double slower = std::max(winget, windows);
  const bool met = whole <= 1.1 * slower;
  bench::report("silent check, dell-laptop", whole, "ms", slower,
                "at most 1.1 of the slower source", met);
  if (found != alone || found == 0) {
    std::printf("  silent check: found %zu, the sources alone %zu: the machine is not set up\n",
                found, alone);
    return false;
  }
  return met;
}

}  // namespace

int main() {
  bool ok = true;
  for (const char* name : {"dell-laptop", "lenovo-win11"}) ok = online_scan(name) && ok;
  ok = silent_check() && ok;
  return ok ? 0 : 1;
}
