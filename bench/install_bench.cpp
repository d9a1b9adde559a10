// The unattended installation's own time on the simulated Dell laptop: `corvane --install --json`
// as a deployment tool starts it, against the simulated tools alone, which is every call the run
// made (its journal) started again in the same order, from the same state, with raw posix_spawn.
// What is left over is the program's own work: its start, the gate, reading and judging the
// tools' answers, the log file, the JSON line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/registry.h"
#include "report.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using bench::clock_type;
using bench::ms_since;
using nlohmann::json;

std::string build_dir() {
  const std::string self = platform::own_executable_path();
  return fs::weakly_canonical(fs::path(self).parent_path() / BUILD_REL).string();
}

// Starts `argv` in `cwd` with the output on /dev/null, waits; the exit status.
int spawn_wait(const std::vector<std::string>& args, const std::string& cwd = "") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The Dell laptop as the native stand-ins read it: its tools where the program looks for them and
// its machine registry values in the stand-in's registry.
struct Machine {
  fs::path root = fs::temp_directory_path() / ("corvane-install-bench-" + std::to_string(getpid()));
  std::string scenario = std::string(CORVANE_SCENARIOS_DIR) + "/dell-laptop.json";

  Machine() {
    const std::string build = build_dir();
    const fs::path roles = fs::path(build) / "tools/fakewin/roles";
    const fs::path machine = fs::path(build) / "tools/fakewin/machine";
    fs::remove_all(root);
    fs::create_directories(root / "ProgramData");
    fs::create_directories(root / "registry");
    fs::copy(machine / "Program Files", root / "Program Files", fs::copy_options::recursive);
    fs::create_directories(root / "Program Files/Dell/CommandUpdate");
    fs::copy_file(roles / "dcu-cli", root / "Program Files/Dell/CommandUpdate/dcu-cli.exe");
    fs::create_directories(root / "Common Files/Microsoft Shared/ClickToRun");
    fs::copy_file(roles / "OfficeC2RClient", root / "Common Files/Microsoft Shared/ClickToRun/OfficeC2RClient.exe");
    platform::set_env("CORVANE_SYSTEM32", (machine / "Windows/System32").string());
    platform::set_env("ProgramFiles", (root / "Program Files").string());
    platform::set_env("CommonProgramFiles", (root / "Common Files").string());
    platform::set_env("ProgramData", (root / "ProgramData").string());
    platform::set_env("CORVANE_REGISTRY_DIR", (root / "registry").string());
    platform::set_env("FAKEWIN_SCENARIO", scenario);
    platform::set_env("FAKEWIN_STATE", (root / "state.json").string());
    platform::set_env("FAKEWIN_JOURNAL", (root / "journal.jsonl").string());
    platform::set_env("FAKEWIN_TIMING", "");
    std::ifstream in(scenario);
    for (const auto& r : json::parse(in)["machine"].value("registry", json::array())) {
      std::string key = r["key"].get<std::string>();
      if (key.rfind("HKLM\\", 0) != 0) continue;
      key = key.substr(5);
      if (r.contains("sz")) {
        platform::registry_write_string(platform::RegistryRoot::LocalMachine, key, r["name"], r["sz"]);
      } else {
        platform::registry_write_dword(platform::RegistryRoot::LocalMachine, key, r["name"], r["dword"]);
      }
    }
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A fresh PC: the tools' state and journal of the last run gone.
  void reset() {
    fs::remove(root / "state.json");
    fs::remove(root / "journal.jsonl");
  }
  std::vector<json> journal() const {
    std::vector<json> calls;
    std::ifstream in(root / "journal.jsonl");
    for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
    return calls;
  }
};

}  // namespace

int main() {
  Machine pc;
  const std::string corvane = build_dir() + "/src/corvane";
  constexpr int RUNS = 7;
  std::vector<double> whole, tools;
  std::size_t calls = 0;
  for (int i = 0; i < RUNS; ++i) {
    pc.reset();
    auto t = clock_type::now();
    const int code = spawn_wait({corvane, "--install", "--json"});
    whole.push_back(ms_since(t));
    const std::vector<json> journal = pc.journal();
    calls = journal.size();
    // A run that stopped early would make a fast figure of nothing: it must reach every source.
    std::vector<std::string> reached;
    for (const json& c : journal) reached.push_back(c.value("tool", ""));
    for (const char* tool : {"powershell", "dcu-cli", "winget", "officec2rclient"}) {
      if (std::find(reached.begin(), reached.end(), tool) == reached.end()) {
        std::printf("install_bench: the run (exit %d) never called %s\n", code, tool);
        return 1;
      }
    }
    // The same calls again, from the same state, without the program between them.
    pc.reset();
    t = clock_type::now();
    for (const json& c : journal) {
      std::vector<std::string> args{c["program"].get<std::string>()};
      for (const auto& a : c["argv"]) {
        args.push_back(a.get<std::string>());
        // Dell's scan writes its report into a folder the program made (and removed after).
        if (args.back().rfind("-report=", 0) == 0) fs::create_directories(args.back().substr(8));
      }
      spawn_wait(args, c.value("cwd", ""));
    }
    tools.push_back(ms_since(t));
  }
  // The own time of each run against its own replay: the load of the moment weighs on both.
  std::vector<double> own_times;
  for (int i = 0; i < RUNS; ++i) own_times.push_back(whole[i] - tools[i]);
  const double value = median(whole), baseline = median(tools), own = median(own_times);
  const bool met = own <= 1000.0;
  bench::report("install, dell-laptop, whole run", value, "ms", baseline, "own time at most 1000 ms", met);
  std::printf("%-34s %10.2f %-6s (%zu calls of the simulated tools, median of %d runs)\n",
              "install, dell-laptop, own time", own, "ms", calls, RUNS);
  return met ? 0 : 1;
}
