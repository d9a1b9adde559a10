// The simulated PC for one test: a scenario file, the state and the journal of the fakewin tools,
// named to them through the environment of this process (and so of every child it starts).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace test_support {

class FakePc {
 public:
  explicit FakePc(const nlohmann::json& scenario);
  // For a scenario written in place, FakePc pc({{"winget", ...}}), which would otherwise be
  // ambiguous with the (deleted) copy.
  FakePc(nlohmann::json::initializer_list_t scenario) : FakePc(nlohmann::json(scenario)) {}
  ~FakePc();
  FakePc(const FakePc&) = delete;
  FakePc& operator=(const FakePc&) = delete;

  // Every call the tools received, in order; `tool` filters ("powershell", "winget", ...).
  std::vector<nlohmann::json> journal(const std::string& tool = "") const;

 private:
  TempDir dir_;
};

// Natively the stand-in's System32 and Program Files point at the fakewin machine of the build
// (the system tools and winget in their places); a Program Files a test has set is kept. Under
// Wine they sit at the prefix's real places, and nothing is done.
void use_fakewin_machine();

// For the scope, the system tools (System32) or winget (Program Files) are missing: the stand-in's
// folder points at an empty one. The Wine prefix's System32 is the one of the whole prefix and
// stays: `possible()` is false there and the test skips.
class MissingMachineFolder {
 public:
  enum Which { System32, ProgramFiles };
  explicit MissingMachineFolder(Which which);
  ~MissingMachineFolder();
  MissingMachineFolder(const MissingMachineFolder&) = delete;
  MissingMachineFolder& operator=(const MissingMachineFolder&) = delete;
  static bool possible();

 private:
  std::string variable_;
  std::string saved_;
  TempDir empty_;
};

}  // namespace test_support
