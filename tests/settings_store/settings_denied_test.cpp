// A settings key the user may not read (a policy, a broken ACL, a stand-in file without read
// permission): every getter reports a RegistryError with its German text instead of taking the
// value for missing, so that a later save cannot overwrite a list it never saw, and the stored
// text is still there once access is back.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "settings_store/settings_store.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace s = settings_store;

struct DeniedValue {
  const char* name;
  std::function<void()> save;  // puts a value there
  std::function<void()> read;  // the getter of the program
};

const std::vector<DeniedValue>& denied_values() {
  static const std::vector<DeniedValue> all = {
      {"WingetExcludedIds", [] { s::save_excluded_winget_ids({"Foo.Bar"}); },
       [] { s::get_excluded_winget_ids(); }},
      {"WingetExcludedSources", [] { s::save_excluded_winget_sources({"msstore"}); },
       [] { s::get_excluded_winget_sources(); }},
      {"WingetManualUpdateIds", [] { s::save_manual_update_ids({"a"}); },
       [] { s::get_manual_update_ids(); }},
      {"WindowsExcludedKbs", [] { s::save_excluded_windows_kbs({"5034441"}); },
       [] { s::get_excluded_windows_kbs(); }},
      {"CreateRestorePoint", [] { s::save_create_restore_point(true); },
       [] { s::get_create_restore_point(); }},
      {"DarkMode", [] { s::save_dark_mode(true); }, [] { s::get_dark_mode(); }},
      {"WindowGeometry", [] { s::save_geometry("1200x800+10+10"); }, [] { s::get_saved_geometry(); }},
      {"SkippedUpdateVersion", [] { s::save_skipped_update_version("2.0"); },
       [] { s::get_skipped_update_version(); }},
  };
  return all;
}

std::optional<std::string> raw(const std::string& name) {
  return platform::registry_read_string(platform::RegistryRoot::CurrentUser, s::REG_PATH, name);
}

void expect_denied(const DeniedValue& v) {
  try {
    v.read();
    ADD_FAILURE() << v.name << ": read although access is denied";
  } catch (const platform::RegistryError& e) {
    // Windows adds the system's error number.
    const std::string text = std::string("Der Registrierungswert \"") + v.name + "\" konnte nicht gelesen werden";
    EXPECT_EQ(std::string(e.what()).substr(0, text.size()), text) << e.what();
  }
}

#ifndef _WIN32
// The stand-in keeps each value in a file; access is denied by its mode. root reads any file
// whatever its mode, so as root the reads run under the unprivileged user "nobody" (the test's
// own effective user id is all that changes, and only for the read).
class AsUnprivileged {
 public:
  AsUnprivileged() {
    if (geteuid() == 0) switched_ = seteuid(65534) == 0;
  }
  ~AsUnprivileged() {
    if (switched_) EXPECT_EQ(seteuid(0), 0);
  }
  AsUnprivileged(const AsUnprivileged&) = delete;
  AsUnprivileged& operator=(const AsUnprivileged&) = delete;

 private:
  bool switched_ = false;
};

class SettingsDenied : public testing::TestWithParam<bool> {
 protected:
  SettingsDenied() {
    platform::set_env("CORVANE_REGISTRY_DIR", dir_.path());
    // Only the denied part may stop "nobody": the folders above it are open to everyone.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  }
  ~SettingsDenied() override { platform::set_env("CORVANE_REGISTRY_DIR", ""); }
  fs::path key_folder() const { return fs::path(dir_.path()) / "HKCU" / "Software" / "Halvorn" / "Corvane"; }
  test_support::TempDir dir_;
};

TEST_P(SettingsDenied, EveryGetterReportsTheDenialAndTheValueStays) {
  const bool whole_key = GetParam();
  for (const auto& v : denied_values()) {
    SCOPED_TRACE(v.name);
    v.save();
    const std::optional<std::string> stored = raw(v.name);
    ASSERT_TRUE(stored);
    const fs::path denied = whole_key ? key_folder() : key_folder() / (std::string("value.") + v.name);
    const fs::perms before = fs::status(denied).permissions();
    fs::permissions(denied, fs::perms::none);
    {
      AsUnprivileged unprivileged;
      expect_denied(v);
    }
    fs::permissions(denied, before);
    EXPECT_EQ(raw(v.name), stored);
  }
}

INSTANTIATE_TEST_SUITE_P(SettingsStore, SettingsDenied, testing::Bool(),
                         [](const auto& info) { return info.param ? "WholeKey" : "OneValue"; });
#else
// The real key under Wine: a deny entry for everyone's reading of values, taken away again
// afterwards together with the key's values the test wrote.
constexpr const wchar_t* KEY = L"Software\\Halvorn\\Corvane";

class DenyReading {
 public:
  DenyReading() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, READ_CONTROL | WRITE_DAC, &key) != ERROR_SUCCESS) return;
    PACL old_dacl = nullptr;
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_dacl,
                        nullptr, &saved_) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return;
    }
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = KEY_QUERY_VALUE;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    deny.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    PACL new_dacl = nullptr;
    if (SetEntriesInAclW(1, &deny, old_dacl, &new_dacl) == ERROR_SUCCESS) {
      active_ = SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                new_dacl, nullptr) == ERROR_SUCCESS;
      LocalFree(new_dacl);
    }
    old_dacl_ = old_dacl;
    RegCloseKey(key);
  }
  ~DenyReading() {
    if (active_) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, old_dacl_,
                        nullptr);
        RegCloseKey(key);
      }
    }
    if (saved_) LocalFree(saved_);
  }
  DenyReading(const DenyReading&) = delete;
  DenyReading& operator=(const DenyReading&) = delete;
  bool active() const { return active_; }

 private:
  PSECURITY_DESCRIPTOR saved_ = nullptr;
  PACL old_dacl_ = nullptr;
  bool active_ = false;
};

// Whether a value of the key can still be read: Wine may keep the entry without checking it.
bool wine_checks_the_entry() {
  HKEY key = nullptr;
  const LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, KEY_QUERY_VALUE, &key);
  if (s == ERROR_SUCCESS) RegCloseKey(key);
  return s == ERROR_ACCESS_DENIED;
}

TEST(SettingsDenied, EveryGetterReportsTheDenialAndTheValueStays) {
  // The store's key is the test prefix's own; the values written here are removed afterwards.
  struct Cleanup {
    ~Cleanup() {
      for (const auto& v : denied_values()) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, KEY, platform::widen(v.name).c_str());
      }
    }
  } cleanup;
  for (const auto& v : denied_values()) v.save();
  std::vector<std::optional<std::string>> stored;
  for (const auto& v : denied_values()) stored.push_back(raw(v.name));
  {
    DenyReading deny;
    ASSERT_TRUE(deny.active()) << "the deny entry could not be set";
    if (!wine_checks_the_entry()) {
      GTEST_SKIP() << "Wine keeps the key's deny entry but does not check it when the key is "
                      "opened, so a denied registry read cannot be provoked here";
    }
    for (const auto& v : denied_values()) {
      SCOPED_TRACE(v.name);
      expect_denied(v);
    }
  }
  for (std::size_t i = 0; i < denied_values().size(); ++i) {
    EXPECT_EQ(raw(denied_values()[i].name), stored[i]);
  }
}
#endif

}  // namespace
