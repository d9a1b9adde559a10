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

// Natively the fakewin copies come first on PATH (under Wine they sit where Windows keeps the
// real programs).
void put_fakewin_roles_on_path();

}  // namespace test_support
