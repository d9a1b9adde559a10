// The doubles of the Windows interfaces for one test: the fixture they answer from, the journal of
// the calls they received, and the stand-in System32 folder whose powershell is the real
// PowerShell 7 with the doubles imported first (bin/powershell) and whose expand is a double.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runner.h"
#include "support/test_support.h"

namespace pwsh_test {

// Empty when PowerShell 7 is there; else why not (the test then fails, or is skipped when
// CORVANE_SKIP_PWSH=1).
std::string pwsh_missing();
bool skip_requested();

// The stand-in of LSUClient's manifest.
std::string lsu_psd1();

// The variable's value as it was before, or unset again when it was not set: a test that changes
// the process's environment leaves it as it found it for the tests after it.
void restore_env(const std::string& name, const std::optional<std::string>& previous);

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv() { restore_env(name_, previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

class Doubles {
 public:
  explicit Doubles(const nlohmann::json& fixture);
  Doubles(nlohmann::json::initializer_list_t fixture) : Doubles(nlohmann::json(fixture)) {}
  ~Doubles();
  Doubles(const Doubles&) = delete;
  Doubles& operator=(const Doubles&) = delete;

  // The calls the doubles received, in order; `call` filters by the call's name.
  std::vector<nlohmann::json> calls(const std::string& call = "") const;
  const std::string& fixture_path() const { return fixture_; }
  std::string folder(const std::string& name) const { return dir_.file(name); }

 private:
  test_support::TempDir dir_;
  std::string fixture_;
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// `cmd` (a PowerShell command line of the program's) run by the simulated PC's recogniser instead,
// answering from `fixture_path` as a scenario. `call`, when given, receives the simulated PC's
// journal line of the call: the recogniser's name and the values it read out of the script.
engine::CompletedProcess run_recogniser(engine::Command cmd, const std::string& fixture_path,
                                        nlohmann::json* call = nullptr);

}  // namespace pwsh_test

// Every test of the suite starts here: without PowerShell 7 it fails with the reason, or is
// skipped when CORVANE_SKIP_PWSH=1 asks for it.
#define REQUIRE_PWSH()                                                        \
  do {                                                                       \
    const std::string why = pwsh_test::pwsh_missing();                       \
    if (!why.empty()) {                                                      \
      if (pwsh_test::skip_requested()) GTEST_SKIP() << why;                  \
      FAIL() << why;                                                         \
    }                                                                        \
  } while (0)
