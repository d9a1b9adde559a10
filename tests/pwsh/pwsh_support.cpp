#include "pwsh_support.h"

#include <stdlib.h>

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

void restore_env(const std::string& name, const std::optional<std::string>& previous) {
  // The suite runs natively only (see CMakeLists.txt): POSIX has the unset the platform layer lacks.
  if (previous) {
    platform::set_env(name, *previous);
  } else {
    ::unsetenv(name.c_str());
  }
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value)
    : name_(std::move(name)), previous_(platform::get_env(name_)) {
  platform::set_env(name_, value);
}

Doubles::Doubles(const nlohmann::json& fixture) : fixture_(dir_.file("fixture.json")) {
  for (const char* name : VARIABLES) previous_.emplace_back(name, platform::get_env(name));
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
  for (const auto& [name, value] : previous_) restore_env(name, value);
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

engine::CompletedProcess run_recogniser(engine::Command cmd, const std::string& fixture_path,
                                        nlohmann::json* call) {
  test_support::TempDir state;
  cmd[0] = test_support::join(test_support::fakewin_roles_dir(), "powershell");
  const ScopedEnv scenario("FAKEWIN_SCENARIO", fixture_path);
  const ScopedEnv state_file("FAKEWIN_STATE", state.file("state.json"));
  const ScopedEnv journal("FAKEWIN_JOURNAL", state.file("journal.jsonl"));
  auto result = engine::_run(cmd, 60);
  if (call) {
    *call = nullptr;
    if (std::filesystem::exists(state.file("journal.jsonl"))) {
      const auto lines = test_support::read_lines(state.file("journal.jsonl"));
      if (!lines.empty()) *call = nlohmann::json::parse(lines.back());
    }
  }
  return result;
}

}  // namespace pwsh_test
