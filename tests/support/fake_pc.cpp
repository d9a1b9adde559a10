/*
 * Turns a JSON scenario into files and environment variables, and reads the journal back as parsed
 * JSON. Both constructors call use_fakewin_machine first, so the folder variables have their base
 * values before anything else is changed. The environment belongs to the whole process, so of two
 * FakePc objects alive at once the later one's files are used.
 */
#include "support/fake_pc.h"

#include <filesystem>
#include <fstream>

#include "platform/environment.h"
#include "platform/text.h"

namespace test_support {

FakePc::FakePc(const nlohmann::json& scenario) {
  use_fakewin_machine();
  {
#ifdef _WIN32
    std::ofstream out(std::filesystem::path(platform::widen(dir_.file("scenario.json"))), std::ios::binary);
#else
    std::ofstream out(dir_.file("scenario.json"), std::ios::binary);
#endif
    // The block ends here so that the stream is closed, and the file complete, before a variable
    // names it.
    out << scenario.dump();
  }
  platform::set_env("FAKEWIN_SCENARIO", dir_.file("scenario.json"));
  platform::set_env("FAKEWIN_STATE", dir_.file("state.json"));
  platform::set_env("FAKEWIN_JOURNAL", dir_.file("journal.jsonl"));
  // The scenarios' real-PC times are for scripts/run; a test that wants them sets this itself.
  platform::set_env("FAKEWIN_TIMING", "");
}

FakePc::~FakePc() {
  // FAKEWIN_TIMING is not in the list because the constructor already left it empty.
  for (const char* name : {"FAKEWIN_SCENARIO", "FAKEWIN_STATE", "FAKEWIN_JOURNAL"}) {
    platform::set_env(name, "");
  }
}

std::vector<nlohmann::json> FakePc::journal(const std::string& tool) const {
  std::vector<nlohmann::json> calls;
  // Each line is parsed by itself, and one that is not valid JSON throws. A call without a "tool"
  // shows up only when no filter is given.
  for (const auto& line : read_lines(dir_.file("journal.jsonl"))) {
    auto call = nlohmann::json::parse(line);
    if (tool.empty() || call.value("tool", "") == tool) calls.push_back(std::move(call));
  }
  return calls;
}

void use_fakewin_machine() {
#ifndef _WIN32
  platform::set_env("CORVANE_SYSTEM32", join(join(fakewin_machine_dir(), "Windows"), "System32"));
  if (platform::get_env("ProgramFiles").value_or("").empty()) {
    platform::set_env("ProgramFiles", join(fakewin_machine_dir(), "Program Files"));
  }
  // The program's own work folders go below ProgramData; without this the stand-in's default
  // would be a relative "C:\ProgramData" in the test's working folder.
  if (platform::get_env("ProgramData").value_or("").empty()) {
    const std::string program_data = join(fakewin_machine_dir(), "ProgramData");
    std::filesystem::create_directories(program_data);
    platform::set_env("ProgramData", program_data);
  }
#endif
}

MissingMachineFolder::MissingMachineFolder(Which which)
    : variable_(which == System32 ? "CORVANE_SYSTEM32" : "ProgramFiles") {
  use_fakewin_machine();
  // Read after the call above, so the destructor puts back the folder that call settled on.
  saved_ = platform::get_env(variable_).value_or("");
  if (possible()) platform::set_env(variable_, empty_.path());
}

MissingMachineFolder::~MissingMachineFolder() {
  if (possible()) platform::set_env(variable_, saved_);
}

bool MissingMachineFolder::possible() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

}  // namespace test_support
