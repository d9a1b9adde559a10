// Registry values and known folders, against the real registry under Wine and the file-based
// stand-in natively.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#endif

#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

using platform::RegistryRoot;

class Registry : public testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    platform::set_env("CORVANE_REGISTRY_DIR", dir_.path());
#endif
  }
  // A key of its own per test binary run, so that runs never see each other's values.
  const std::string key_ = "Software\\Halvorn\\CorvaneTest\\" + unique_name();
  static std::string unique_name() {
    static int serial = 0;
    return std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
           std::to_string(serial++);
  }
  test_support::TempDir dir_;
};

TEST_F(Registry, WrittenTextReadsBackUnchanged) {
  for (const std::string value : {"", "plain", "Grüße € \U0001F600", "line\r\nbreak", "a;b|c\\d"}) {
    platform::registry_write_string(RegistryRoot::CurrentUser, key_, "Value", value);
    EXPECT_EQ(platform::registry_read_string(RegistryRoot::CurrentUser, key_, "Value"), value);
  }
}

TEST_F(Registry, MissingKeyOrValueHasNoValue) {
  EXPECT_EQ(platform::registry_read_string(RegistryRoot::CurrentUser, key_ + "\\Nope", "Value"),
            std::nullopt);
  platform::registry_write_string(RegistryRoot::CurrentUser, key_, "Other", "x");
  EXPECT_EQ(platform::registry_read_string(RegistryRoot::CurrentUser, key_, "Value"), std::nullopt);
}

TEST_F(Registry, NamesCannotLeaveTheirKey) {
  // A value name with separators and dots is one name, not a path.
  platform::registry_write_string(RegistryRoot::CurrentUser, key_, "..\\..\\evil/../x", "v");
  EXPECT_EQ(platform::registry_read_string(RegistryRoot::CurrentUser, key_, "..\\..\\evil/../x"), "v");
  EXPECT_EQ(platform::registry_read_string(RegistryRoot::CurrentUser, key_, "x"), std::nullopt);
}

// The variables a user can set for the elevated program (HKCU\Environment) and what each would
// redirect if it were read.
struct Redirect {
  platform::KnownFolder folder;
  const char* variable;
  const char* standard;  // the stand-in's answer when the variable is not set
};
const Redirect kRedirects[] = {
    {platform::KnownFolder::SystemRoot, "SystemRoot", "C:\\Windows"},
    {platform::KnownFolder::ProgramFiles, "ProgramFiles", "C:\\Program Files"},
    {platform::KnownFolder::ProgramFilesX86, "ProgramFiles(x86)", "C:\\Program Files (x86)"},
    {platform::KnownFolder::CommonProgramFiles, "CommonProgramFiles", "C:\\Program Files\\Common Files"},
    {platform::KnownFolder::CommonProgramFilesX86, "CommonProgramFiles(x86)",
     "C:\\Program Files (x86)\\Common Files"},
    {platform::KnownFolder::ProgramData, "ProgramData", "C:\\ProgramData"},
    {platform::KnownFolder::SystemDrive, "SystemDrive", "C:"},
    {platform::KnownFolder::Profile, "USERPROFILE", ""},
};

class ScopedVariables {
 public:
  void set(const std::string& name, const std::string& value) {
    saved_.emplace_back(name, platform::get_env(name));
    platform::set_env(name, value);
  }
  ~ScopedVariables() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) platform::set_env(it->first, it->second.value_or(""));
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

#ifdef _WIN32
std::string system_answer(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) result = platform::narrow(path);
  CoTaskMemFree(path);
  return result;
}

// The machine's folders are the system's, whatever the environment says.
TEST(KnownFolders, TheEnvironmentRedirectsNoMachineFolder) {
  std::vector<std::string> before;
  for (const auto& r : kRedirects) before.push_back(platform::known_folder(r.folder));
  const std::string system32 = platform::known_folder(platform::KnownFolder::System32);
  ScopedVariables env;
  for (const auto& r : kRedirects) env.set(r.variable, "D:\\Boese");
  env.set("windir", "D:\\Boese");
  for (std::size_t i = 0; i < std::size(kRedirects); ++i) {
    EXPECT_EQ(platform::known_folder(kRedirects[i].folder), before[i]) << kRedirects[i].variable;
  }
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::System32), system32);

  wchar_t buffer[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  EXPECT_EQ(system32, platform::narrow(std::wstring_view(buffer, n)));
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::SystemRoot), system_answer(FOLDERID_Windows));
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::ProgramFiles), system_answer(FOLDERID_ProgramFiles));
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::ProgramFilesX86),
            system_answer(FOLDERID_ProgramFilesX86));
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::CommonProgramFilesX86),
            system_answer(FOLDERID_ProgramFilesCommonX86));
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::ProgramData), system_answer(FOLDERID_ProgramData));
  // A 64-bit program's Program Files is the native one, not the x86 twin.
  EXPECT_NE(platform::known_folder(platform::KnownFolder::ProgramFiles),
            platform::known_folder(platform::KnownFolder::ProgramFilesX86));
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::SystemDrive),
            platform::known_folder(platform::KnownFolder::SystemRoot).substr(0, 2));
  EXPECT_FALSE(platform::known_folder(platform::KnownFolder::Temp).empty());
}
#else
// The stand-in's system is its environment: the variable, else the standard path.
TEST(KnownFolders, StandInFromTheEnvironmentElseTheStandardPath) {
  ScopedVariables env;
  for (const auto& r : kRedirects) {
    env.set(r.variable, "/sandbox/x");
    EXPECT_EQ(platform::known_folder(r.folder), "/sandbox/x") << r.variable;
    platform::set_env(r.variable, "");
    EXPECT_EQ(platform::known_folder(r.folder), r.standard) << r.variable;
  }
  env.set("SystemRoot", "/sandbox/Windows");
  env.set("CORVANE_SYSTEM32", "");
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::System32), "/sandbox/Windows/System32");
  env.set("CORVANE_SYSTEM32", "/sandbox/sys32");
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::System32), "/sandbox/sys32");
  EXPECT_FALSE(platform::known_folder(platform::KnownFolder::Temp).empty());
}
#endif

// This machine and its Wine are x64 (an x64 process under Wine reports the machine Wine runs on).
TEST(NativeArchitecture, IsTheMachinesOwn) {
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_EQ(platform::native_architecture(), platform::Architecture::X64);
#elif defined(__aarch64__)
  EXPECT_EQ(platform::native_architecture(), platform::Architecture::Arm64);
#endif
}

}  // namespace
