// The simulated PC's manufacturer tools where the program looks for them: a copy of a fakewin role
// under a known folder that the test points into a folder of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace test_support {

inline std::filesystem::path utf8_path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// Sets environment variables for the scope, restoring the old values after it.
class ScopedEnv {
 public:
  void set(const std::string& name, const std::string& value) {
    saved_.emplace_back(name, platform::get_env(name));
    platform::set_env(name, value);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) platform::set_env(it->first, it->second.value_or(""));
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points the machine's known folders into folders of the test for the scope. The Windows build
// takes them from the system, which a test cannot move, and parallel tests under Wine would
// otherwise share the prefix's one ProgramData.
class ScopedKnownFolders {
 public:
  void set(platform::KnownFolder folder, const std::string& path) {
    platform::detail::override_known_folder(folder, path);
    set_.push_back(folder);
  }
  ~ScopedKnownFolders() {
    for (const auto folder : set_) platform::detail::override_known_folder(folder, "");
  }

 private:
  std::vector<platform::KnownFolder> set_;
};

// Copies the fakewin role `role` (its file name in the roles folder, without suffix) to
// `folder`\`relative`, making the folders on the way.
inline void install_role(const std::string& role, const std::string& folder, const std::string& relative) {
#ifdef _WIN32
  const std::string source = join(fakewin_roles_dir(), role + ".exe");
#else
  const std::string source = join(fakewin_roles_dir(), role);
#endif
  const std::filesystem::path target = utf8_path(folder) / utf8_path(relative);
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(utf8_path(source), target,
                             std::filesystem::copy_options::overwrite_existing);
}

// A machine folder (Program Files, Common Files, their x86 twins) for a test to put programs in, with
// the files below it that the test owns (`relative`, "/" between folders) gone before and after.
// Natively the stand-in's variable points at a fresh folder for the scope. Under Wine it is the
// prefix's real folder, the system's own answer, which the program can no longer be pointed
// away from: the tests that use it share one resource lock.
class MachineFolder {
 public:
  MachineFolder(platform::KnownFolder which, const char* variable, std::vector<std::string> relative)
      : relative_(std::move(relative)) {
#ifdef _WIN32
    (void)variable;
    path_ = platform::known_folder(which);
#else
    (void)which;
    path_ = dir_.path();
    env_.set(variable, path_);
#endif
    remove_owned();
  }
  ~MachineFolder() { remove_owned(); }
  MachineFolder(const MachineFolder&) = delete;
  MachineFolder& operator=(const MachineFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  void remove_owned() const {
    for (const std::string& r : relative_) {
      std::error_code ec;
      std::filesystem::remove(utf8_path(path_) / utf8_path(r), ec);
    }
  }
  TempDir dir_;
  ScopedEnv env_;
  std::string path_;
  std::vector<std::string> relative_;
};

// The names in `folder` that begin with `prefix`.
inline std::vector<std::string> entries_with_prefix(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(utf8_path(folder), ec)) {
    const auto name = e.path().filename().u8string();
    const std::string text(name.begin(), name.end());
    if (text.rfind(prefix, 0) == 0) found.push_back(text);
  }
  return found;
}

}  // namespace test_support
