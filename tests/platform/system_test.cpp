// Registry values and known folders, against the real registry under Wine and the file-based
// stand-in natively.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/environment.h"
#include "platform/registry.h"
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

TEST(KnownFolders, FromTheEnvironmentElseTheStandardPath) {
  const auto saved = platform::get_env("ProgramData");
  platform::set_env("ProgramData", "D:\\Daten");
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::ProgramData), "D:\\Daten");
  platform::set_env("ProgramData", "");
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::ProgramData), "C:\\ProgramData");
  platform::set_env("ProgramData", saved.value_or(""));
  EXPECT_FALSE(platform::known_folder(platform::KnownFolder::Temp).empty());
}

}  // namespace
