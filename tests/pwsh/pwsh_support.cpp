#include "pwsh_support.h"

#include <filesystem>
#include <fstream>

#include "platform/environment.h"

namespace pwsh_test {

namespace {

std::string pwsh_path() {
  const auto set = platform::get_env("CORVANE_PWSH");
  return set && !set->empty() ? *set : std::string(CORVANE_PWSH_DEFAULT);
}

const char* const VARIABLES[] = {"CORVANE_PWSH", "CORVANE_DOUBLES_FIXTURE", "CORVANE_DOUBLES_JOURNAL",
                                 "CORVANE_SYSTEM32", "TEMP", "ProgramData"};

}  // namespace

std::string pwsh_missing() {
  const std::string path = pwsh_path();
  if (std::filesystem::exists(path)) return {};
  return "PowerShell 7 not found at " + path +
         " (scripts/test installs it: dotnet tool install PowerShell --version 7.6.9 "
         "--tool-path build/tools/pwsh; CORVANE_PWSH names another)";
}

bool skip_requested() { return platform::get_env("CORVANE_SKIP_PWSH").value_or("") == "1"; }

std::string lsu_psd1() { return std::string(CORVANE_PWSH_HOME) + "/doubles/LSUClient/LSUClient.psd1"; }

Doubles::Doubles(const nlohmann::json& fixture) : fixture_(dir_.file("fixture.json")) {
  std::ofstream(fixture_, std::ios::binary) << fixture.dump();
  platform::set_env("CORVANE_PWSH", pwsh_path());
  platform::set_env("CORVANE_DOUBLES_FIXTURE", fixture_);
  platform::set_env("CORVANE_DOUBLES_JOURNAL", dir_.file("journal.jsonl"));
  // The program starts powershell and expand from System32: here the stand-in's.
  platform::set_env("CORVANE_SYSTEM32", std::string(CORVANE_PWSH_HOME) + "/bin/System32");
  std::filesystem::create_directories(dir_.file("temp"));
  platform::set_env("TEMP", dir_.file("temp"));
  // Where the program may make folders that only administrators can change.
  std::filesystem::create_directories(dir_.file("ProgramData/Corvane"));
  platform::set_env("ProgramData", dir_.file("ProgramData"));
}

Doubles::~Doubles() {
  for (const char* name : VARIABLES) {
    if (std::string(name) != "CORVANE_PWSH") platform::set_env(name, "");
  }
}

std::vector<nlohmann::json> Doubles::calls(const std::string& call) const {
  std::vector<nlohmann::json> found;
  if (!std::filesystem::exists(dir_.file("journal.jsonl"))) return found;
  for (const auto& line : test_support::read_lines(dir_.file("journal.jsonl"))) {
    auto record = nlohmann::json::parse(line);
    if (call.empty() || record.value("call", "") == call) found.push_back(std::move(record));
  }
  return found;
}

engine::CompletedProcess run_recogniser(engine::Command cmd, const std::string& fixture_path) {
  test_support::TempDir state;
  cmd[0] = test_support::join(test_support::fakewin_roles_dir(), "powershell");
  platform::set_env("FAKEWIN_SCENARIO", fixture_path);
  platform::set_env("FAKEWIN_STATE", state.file("state.json"));
  auto result = engine::_run(cmd, 60);
  platform::set_env("FAKEWIN_SCENARIO", "");
  platform::set_env("FAKEWIN_STATE", "");
  return result;
}

}  // namespace pwsh_test
