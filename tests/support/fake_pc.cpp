#include "support/fake_pc.h"

#include <filesystem>
#include <fstream>

#include "platform/environment.h"
#include "platform/text.h"

namespace test_support {

FakePc::FakePc(const nlohmann::json& scenario) {
  put_fakewin_roles_on_path();
  {
#ifdef _WIN32
    std::ofstream out(std::filesystem::path(platform::widen(dir_.file("scenario.json"))), std::ios::binary);
#else
    std::ofstream out(dir_.file("scenario.json"), std::ios::binary);
#endif
    out << scenario.dump();
  }
  platform::set_env("FAKEWIN_SCENARIO", dir_.file("scenario.json"));
  platform::set_env("FAKEWIN_STATE", dir_.file("state.json"));
  platform::set_env("FAKEWIN_JOURNAL", dir_.file("journal.jsonl"));
}

FakePc::~FakePc() {
  for (const char* name : {"FAKEWIN_SCENARIO", "FAKEWIN_STATE", "FAKEWIN_JOURNAL"}) {
    platform::set_env(name, "");
  }
}

std::vector<nlohmann::json> FakePc::journal(const std::string& tool) const {
  std::vector<nlohmann::json> calls;
  for (const auto& line : read_lines(dir_.file("journal.jsonl"))) {
    auto call = nlohmann::json::parse(line);
    if (tool.empty() || call.value("tool", "") == tool) calls.push_back(std::move(call));
  }
  return calls;
}

void put_fakewin_roles_on_path() {
#ifndef _WIN32
  const std::string path = platform::get_env("PATH").value_or("");
  if (path.rfind(fakewin_roles_dir(), 0) != 0) {
    platform::set_env("PATH", fakewin_roles_dir() + ":" + path);
  }
#endif
}

}  // namespace test_support
